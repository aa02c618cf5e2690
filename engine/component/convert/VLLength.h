#pragma once
// A length of a style with its kind (fixed, percent, auto, normal), as VLConvert reads it; a percent
// length resolves against a maximum.

#include <cstdint>

class VLLength {
public:
    enum Type : uint64_t {
        kFixed = 0,
        kPercent = 1,
        kAuto = 2,
        kNormal = 3,
    };

    static VLLength lengthWithFloat(float value, Type type);
    static VLLength lengthWithInt(int32_t value, Type type);

    // Auto gives the maximum, percent value × maximum / 100, fixed the value, normal 0.
    float valueForMaximum(float maximum) const;
    int32_t intValue() const { return intValue_; }
    float floatValue() const { return floatValue_; }
    // The same type, the same form and equal values.
    bool isEqualToLength(const VLLength& other) const;
    bool isFixed() const { return type_ == kFixed; }
    bool isPercent() const { return type_ == kPercent; }
    bool isAuto() const { return type_ == kAuto; }
    bool isNormal() const { return type_ == kNormal; }
    bool isFloat() const { return isFloat_; }
    Type type() const { return type_; }

private:
    float floatValue_ = 0;
    int32_t intValue_ = 0;
    bool isFloat_ = false;
    Type type_ = kFixed;
};
