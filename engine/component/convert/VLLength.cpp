/*
 * Builds lengths in float or integer form, each factory leaving the other form's field at 0, and
 * reads the matching field when resolving.
 */
#include "engine/component/convert/VLLength.h"

VLLength VLLength::lengthWithFloat(float value, Type type) {
    VLLength length;
    length.floatValue_ = value;
    length.isFloat_ = true;
    length.type_ = type;
    return length;
}

VLLength VLLength::lengthWithInt(int32_t value, Type type) {
    VLLength length;
    length.intValue_ = value;
    length.isFloat_ = false;
    length.type_ = type;
    return length;
}

float VLLength::valueForMaximum(float maximum) const {
    const float value = isFloat_ ? floatValue_ : static_cast<float>(intValue_);
    switch (type_) {
    case kAuto:
        return maximum;
    case kPercent:
        // The result is not clamped: 150 percent of 200 gives 300.
        return value * maximum / 100;
    case kFixed:
        return value;
    default:
        return 0;
    }
}

bool VLLength::isEqualToLength(const VLLength& other) const {
    // Float 10 and integer 10 differ, and a NaN length is unequal even to itself.
    return type_ == other.type_ && isFloat_ == other.isFloat_ && floatValue_ == other.floatValue_ &&
           intValue_ == other.intValue_;
}
