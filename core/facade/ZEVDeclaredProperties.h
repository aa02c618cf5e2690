#pragma once
// An object whose class declares its own properties: names in declaration order, each read through its
// getter. The facade's entityToDictionary reads objects through it (inherited properties are not part of
// a class's own declaration).

#include "platform/foundation/Value.h"

#include <string>
#include <utility>
#include <vector>

class ZEVDeclaredProperties {
public:
    virtual ~ZEVDeclaredProperties() = default;
    // Name and current value of each property the object's own class declares; nil for a value of none.
    virtual std::vector<std::pair<std::string, platform::Value>> declaredProperties() const = 0;
};
