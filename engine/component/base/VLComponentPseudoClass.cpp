// The pseudo-class half of VLComponent: style entries whose key holds ":" (such as "color:active") are kept
// apart from the plain styles on every style update and forgotten by reset keys (component thread); the
// entries of a state are looked up, applied through the component manager while the state lasts and the
// ordinary styles put back when it ends (main thread).
#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLStyleRecord.h"

#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"

#include <algorithm>
#include <typeinfo>

namespace {

// Hands the styles to the component manager on the component thread while the page is still valid.
void applyOnComponentThread(const std::weak_ptr<VLComponent>& weak, const platform::Value& styles) {
    VLPerformBlockOnComponentThread([weak, styles] {
        auto component = weak.lock();
        auto instance = component ? component->vellInstance() : nullptr;
        auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
        if (!manager || !manager->isValid()) {
            return;
        }
        manager->updatePseudoClassStyles(styles, component->ref());
        manager->startComponentTasks();
    });
}

} // namespace

platform::Value VLComponent::parseStyles(const platform::Value& styles) {
    auto dictionary = styles.asDictionary();
    if (!dictionary) {
        return platform::Value::dictionary().copy();
    }
    // A typed record whose keys are all known holds no pseudo-class key (no known key has a ":"): it
    // becomes the snapshot without a walk, and stays a record so that its readers keep their indexed reads.
    const VLStyleRecord* record =
        typeid(*dictionary) == typeid(VLStyleRecord) ? static_cast<const VLStyleRecord*>(dictionary.get()) : nullptr;
    if (record != nullptr && !record->hasOtherKeys()) {
        return record->isMutable() ? platform::Value(std::static_pointer_cast<platform::Dictionary>(
                                         std::make_shared<VLStyleRecord>(*record, false)))
                                   : styles;
    }
    std::vector<std::pair<std::string, platform::Value>> entries = dictionary->allEntries();
    // Styles without a pseudo-class key (most of them) become the snapshot as they stand, in one step.
    if (std::none_of(entries.begin(), entries.end(),
                     [](const auto& entry) { return entry.first.find(':') != std::string::npos; })) {
        if (record != nullptr) {
            return VLStyleRecord::make(std::move(entries), false);
        }
        return platform::Value(platform::makeDictionary(std::move(entries), false));
    }
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    platform::Value plain = platform::Value::dictionary();
    platform::Value pseudo;
    for (const auto& [key, value] : entries) {
        if (key.find(':') == std::string::npos) {
            plain.asDictionary()->setObject(value, key);
            continue;
        }
        // The map is replaced, not changed: snapshots handed out earlier stay as they were.
        if (!pseudo) {
            const platform::Value& current = rare().pseudoClassStyles_;
            pseudo = current.isDictionary() ? current.mutableCopy() : platform::Value::dictionary();
        }
        pseudo.asDictionary()->setObject(value, key);
        if (key.find("active") != std::string::npos) {
            isListenPseudoTouch_ = true;
        }
    }
    if (pseudo) {
        rareForWriting().pseudoClassStyles_ = pseudo.copy();
    }
    return plain.copy();
}

void VLComponent::resetPseudoClassStyles(const std::vector<std::string>& keys) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    if (const platform::Value& current = rare().pseudoClassStyles_; current.isDictionary()) {
        platform::Value next;
        for (const auto& key : keys) {
            if (key.find(':') == std::string::npos || !current[key]) {
                continue;
            }
            if (!next) {
                next = current.mutableCopy();
            }
            next.asDictionary()->removeObjectForKey(key);
        }
        if (next) {
            rareForWriting().pseudoClassStyles_ = next.copy();
        }
    }
    if (const platform::Value& current = rare().pseudoClassStyles_; !current.isDictionary() || current.count() == 0) {
        isListenPseudoTouch_ = false;
    }
}

std::string VLComponent::getPseudoKey(const std::string& key) {
    const size_t colon = key.find(':');
    return colon == std::string::npos ? key : key.substr(0, colon);
}

platform::Value VLComponent::getPseudoClassStyles(const std::string& pseudoClass, unsigned level) const {
    platform::Value result = platform::Value::dictionary();
    const platform::Value entries = pseudoClassStyles();
    if (auto dictionary = entries.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            if (key.find(pseudoClass) != std::string::npos && VLUtility::getSubStringNumber(key, ":") == level) {
                result.asDictionary()->setObject(value, getPseudoKey(key));
            }
        }
    }
    return result.copy();
}

platform::Value VLComponent::getPseudoClassStyles(const std::string& pseudoClass) const {
    platform::Value result = getPseudoClassStyles(pseudoClass, 1).mutableCopy();
    // An entry naming this state and another wins over one naming this state alone.
    if (auto second = getPseudoClassStyles(pseudoClass, 2).asDictionary()) {
        for (const auto& [key, value] : second->allEntries()) {
            result.asDictionary()->setObject(value, key);
        }
    }
    return result.copy();
}

platform::Value VLComponent::getPseudoClassStylesByKeys(const std::vector<std::string>& pseudoClasses) const {
    platform::Value result = platform::Value::dictionary();
    const platform::Value entries = pseudoClassStyles();
    auto dictionary = entries.asDictionary();
    if (pseudoClasses.empty() || !dictionary || dictionary->count() == 0) {
        return result.copy();
    }
    for (const auto& [key, value] : dictionary->allEntries()) {
        if (VLUtility::getSubStringNumber(key, ":") != pseudoClasses.size()) {
            continue;
        }
        const bool all = std::all_of(pseudoClasses.begin(), pseudoClasses.end(),
                                     [&](const std::string& name) { return key.find(name) != std::string::npos; });
        if (all) {
            result.asDictionary()->setObject(value, getPseudoKey(key));
        }
    }
    return result.copy();
}

void VLComponent::updatePseudoClassStyles(const platform::Value& styles) {
    platform::Value plain = platform::Value::dictionary();
    if (auto dictionary = styles.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            plain.asDictionary()->setObject(value, getPseudoKey(key));
        }
    }
    if (plain.count() == 0) {
        return;
    }
    const platform::Value sent = plain.copy();
    applyOnComponentThread(weak_from_this(), sent);
    const platform::Value& applied = rare().updatedPseudoClassStyles_;
    platform::Value updated = applied.isDictionary() ? applied.mutableCopy() : platform::Value::dictionary();
    for (const auto& [key, value] : sent.asDictionary()->allEntries()) {
        updated.asDictionary()->setObject(value, key);
    }
    rareForWriting().updatedPseudoClassStyles_ = updated.copy();
}

void VLComponent::recoveryPseudoStyles(const platform::Value& styles) {
    platform::Value restored = styles.isDictionary() ? styles.mutableCopy() : platform::Value::dictionary();
    if (auto updated = rare().updatedPseudoClassStyles_.asDictionary()) {
        for (const auto& key : updated->allKeys()) {
            // A property only a state had set goes back to its default.
            if (!restored[key] && !key.empty()) {
                restored.asDictionary()->setObject("", key);
            }
        }
    }
    applyOnComponentThread(weak_from_this(), restored.copy());
}
