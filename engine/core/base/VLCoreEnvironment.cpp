/*
 * Keeps one process-wide set of values that setters fill and the core reads back. Nothing here
 * locks, so the setters belong before other threads start reading.
 */
#include "engine/core/base/VLCoreEnvironment.h"

#include <cstdlib>

namespace VellCore {

namespace {

bool parseWholeNumber(const std::string& text, float& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use: "375.5" is consumed whole, while "375px"
    // stops after three characters and is refused with out untouched.
    if (end != text.c_str() + text.size()) {
        return false;
    }
    out = static_cast<float>(value);
    return true;
}

} // namespace

VLCoreEnvironment& VLCoreEnvironment::getInstance() {
    static VLCoreEnvironment instance;
    return instance;
}

bool VLCoreEnvironment::SetPlatform(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    // An unknown name is stored as well; only the result tells the caller that it is neither
    // platform.
    platform_ = name;
    return IsAndroid() || IsIOS();
}

bool VLCoreEnvironment::SetDeviceWidth(const std::string& text) {
    return parseWholeNumber(text, deviceWidth_);
}

bool VLCoreEnvironment::SetDeviceHeight(const std::string& text) {
    return parseWholeNumber(text, deviceHeight_);
}

void VLCoreEnvironment::SetDeviceWidthAndHeight(float width, float height) {
    deviceWidth_ = width;
    deviceHeight_ = height;
}

void VLCoreEnvironment::AddOption(const std::string& key, const std::string& value) {
    options_.emplace(key, value);
    if (key == "switchInteractionLog") {
        // Follows the value passed in, not the one stored: adding "true" and then "false" leaves
        // "true" in the map and the switch off.
        interactionLog_ = value == "true";
    }
}

// Overwrites an existing value and leaves the interaction-log switch alone.
void VLCoreEnvironment::PutOption(const std::string& key, const std::string& value) {
    options_[key] = value;
}

std::string VLCoreEnvironment::GetOption(const std::string& key) const {
    const auto found = options_.find(key);
    // An absent key and a key stored with an empty value look the same to the caller.
    return found == options_.end() ? std::string() : found->second;
}

// Assigns in place, so references obtained from getInstance stay valid.
void VLCoreEnvironment::resetForTesting() {
    *this = VLCoreEnvironment();
}

} // namespace VellCore
