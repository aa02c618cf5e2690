/*
 * Holds the process-wide slot for the style converter and the fallback converter its factory
 * builds. The fallback keeps no state and answers unusable input with a default instead of an
 * error: length 0, visibility 0, gradient type 3 or a nil colour.
 */
#include "engine/runtime/base/VLConvertInterface.h"

#include "engine/runtime/base/VLSlot.h"

#include <string_view>

namespace {

VLSlot<VLConvertInterface>& slot() {
    static platform::Immortal<VLSlot<VLConvertInterface>> instance(
        [] { return std::static_pointer_cast<VLConvertInterface>(std::make_shared<VLPlainConvert>()); });
    return instance.get();
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: with a shorter text the unsigned subtraction would wrap round
    // and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::shared_ptr<VLConvertInterface> VLConvertInterface::shared() {
    return slot().shared();
}

void VLConvertInterface::setShared(std::shared_ptr<VLConvertInterface> object) {
    slot().setShared(std::move(object));
}

void VLConvertInterface::resetForTesting() {
    slot().resetForTesting();
}

double VLPlainConvert::CGFloat(const platform::Value& value) {
    if (value.isNumber()) {
        return value.doubleValue();
    }
    if (!value.isString()) {
        return 0;
    }
    std::string_view text = value.string();
    // The safe-area form needs a root view, which only the components' converter has.
    if (text.starts_with("env(safe-area-inset-")) {
        return 0;
    }
    // One trailing unit is cut from the view, so "12px" is read as "12"; the string inside the
    // value stays unchanged.
    if (endsWith(text, "px") || endsWith(text, "vl")) {
        text.remove_suffix(2);
    }
    return platform::Value(text).doubleValue();
}

int64_t VLPlainConvert::NSInteger(const platform::Value& value) {
    return value.integerValue();
}

int VLPlainConvert::VLVisibility(const platform::Value& value) {
    return value.isString() && value.string() == "hidden" ? 1 : 0;
}

int VLPlainConvert::gradientType(const platform::Value& value) {
    if (!value.isString()) {
        return 3;
    }
    static constexpr std::pair<std::string_view, int> kTypes[] = {
        {"totop", 0}, {"tobottom", 1}, {"toleft", 2}, {"toright", 3}, {"totopleft", 4}, {"tobottomright", 5},
    };
    // Names match exactly, case included: "totopleft" gives 4, while "ToTopLeft" matches nothing
    // and falls through to 3, the same answer as "toright".
    for (const auto& [name, type] : kTypes) {
        if (value.string() == name) {
            return type;
        }
    }
    return 3;
}

platform::Value VLPlainConvert::UIColor(const platform::Value&) {
    return platform::Value();
}
