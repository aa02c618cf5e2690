#pragma once
// Layout values as the render core keeps them and the components read them: not a number means "not
// set" (an undefined length or factor), never zero. The component base and the scrolling containers
// test layout values with this one helper.

#include <cmath>

// True for an undefined layout value (not a number).
inline bool flexIsUndefined(float value) {
    return std::isnan(value);
}
