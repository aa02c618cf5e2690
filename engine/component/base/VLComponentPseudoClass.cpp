// The pseudo-class half of VLComponent that every style update runs: style entries whose key holds ":"
// (such as "color:active") are kept apart from the plain styles, and reset keys forget them.
#include "engine/component/base/VLComponent.h"

platform::Value VLComponent::parseStyles(const platform::Value& styles) {
    platform::Value plain = platform::Value::dictionary();
    auto dictionary = styles.asDictionary();
    if (!dictionary) {
        return plain.copy();
    }
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    platform::Value pseudo;
    for (const auto& [key, value] : dictionary->allEntries()) {
        if (key.find(':') == std::string::npos) {
            plain.asDictionary()->setObject(value, key);
            continue;
        }
        // The map is replaced, not changed: snapshots handed out earlier stay as they were.
        if (!pseudo) {
            pseudo =
                pseudoClassStyles_.isDictionary() ? pseudoClassStyles_.mutableCopy() : platform::Value::dictionary();
        }
        pseudo.asDictionary()->setObject(value, key);
        if (key.find("active") != std::string::npos) {
            isListenPseudoTouch_ = true;
        }
    }
    if (pseudo) {
        pseudoClassStyles_ = pseudo.copy();
    }
    return plain.copy();
}

void VLComponent::resetPseudoClassStyles(const std::vector<std::string>& keys) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    if (pseudoClassStyles_.isDictionary()) {
        platform::Value next;
        for (const auto& key : keys) {
            if (key.find(':') == std::string::npos || !pseudoClassStyles_[key]) {
                continue;
            }
            if (!next) {
                next = pseudoClassStyles_.mutableCopy();
            }
            next.asDictionary()->removeObjectForKey(key);
        }
        if (next) {
            pseudoClassStyles_ = next.copy();
        }
    }
    if (!pseudoClassStyles_.isDictionary() || pseudoClassStyles_.count() == 0) {
        isListenPseudoTouch_ = false;
    }
}
