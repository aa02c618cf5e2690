#pragma once
// One quantity a CSS transition animates: where it starts, where it ends and the step between them.
// Colours carry their four RGBA components (each 0 to 1); every other quantity carries one number.

#include <string>
#include <vector>

class VLTransitionInfo {
public:
    VLTransitionInfo() = default;
    // A number quantity from `from` to `to`.
    VLTransitionInfo(std::string propertyName, double from, double to);
    // A colour quantity between two RGBA component lists.
    VLTransitionInfo(std::string propertyName, std::vector<double> from, std::vector<double> to);

    const std::vector<double>& fromValue() const { return fromValue_; }
    const std::vector<double>& toValue() const { return toValue_; }
    // to minus from, per component.
    const std::vector<double>& perValue() const { return perValue_; }
    const std::string& propertyName() const { return propertyName_; }
    bool isColor() const { return fromValue_.size() == 4; }

    // The value at progress p: from + p × step, per component.
    double valueAt(double progress, size_t component = 0) const;

private:
    std::vector<double> fromValue_;
    std::vector<double> toValue_;
    std::vector<double> perValue_;
    std::string propertyName_;
};
