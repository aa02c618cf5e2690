/*
 * Serves a font-face table that the test fills and the runtime may prune, logging the removals on
 * the way.
 */
#include "tests/support/engine-runtime/FakeRuleManager.h"

namespace vltest {

void FakeRuleManager::addFontFace(const std::string& family, const std::string& localSrc) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Adding a family again replaces its earlier source.
    fontFaces_.asDictionary()->setObject(platform::Value::dictionary({{"localSrc", localSrc}}), family);
}

platform::Value FakeRuleManager::getRule(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Hands out a copy, so families added or removed later do not change a result already
    // returned.
    return name == "fontFace" ? fontFaces_.copy() : platform::Value();
}

void FakeRuleManager::removeRule(const std::string& name, const platform::Value& rule) {
    if (name != "fontFace") {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    platform::Value family = rule["fontFamily"];
    removed_.push_back(family.isString() ? family.string() : std::string());
    // A rule without a text "fontFamily" clears the whole table, and is logged as an empty string.
    if (family.isString()) {
        fontFaces_.asDictionary()->removeObjectForKey(family.string());
    } else {
        fontFaces_.asDictionary()->removeAllObjects();
    }
}

std::vector<std::string> FakeRuleManager::removedFamilies() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return removed_;
}

} // namespace vltest
