/*
 * Turns colour texts into opaque handles that carry the text itself, so a test can tell which
 * colour reached a place by reading the handle back.
 */
#include "tests/support/engine-runtime/FakeConvert.h"

#include <memory>

namespace vltest {

namespace {

struct FakeColor {
    std::string text;
};

} // namespace

platform::Value FakeConvert::UIColor(const platform::Value& value) {
    if (!value.isString()) {
        return platform::Value();
    }
    const std::string& text = value.string();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        asked_.push_back(text);
    }
    // Just the prefix is checked: "#zz" still gives a handle, while "red" gives an empty value
    // although it was already added to the asked list.
    if (text.starts_with("#") || text.starts_with("rgb(") || text.starts_with("rgba(")) {
        return platform::Value::handle(std::make_shared<FakeColor>(FakeColor{text}), "Color");
    }
    return platform::Value();
}

std::string FakeConvert::colorText(const platform::Value& color) {
    auto fake = color.asHandle<FakeColor>();
    return fake ? fake->text : std::string();
}

std::vector<std::string> FakeConvert::askedColors() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return asked_;
}

} // namespace vltest
