#pragma once
// A value written out with everything that tells two values apart: kinds (an integer is not a double,
// -0.0 is not 0.0), every double to the last bit, text bytes, member order and whether each container
// is mutable. Two values convert the same exactly when their texts are equal.

#include "platform/foundation/Value.h"

#include <string>

namespace vltest {

std::string exactText(const platform::Value& value);

} // namespace vltest
