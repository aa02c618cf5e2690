/*
 * Turns font-face rules into entries of the font storage and gets the font files onto the device.
 * addRule() takes the URL out of the source, lets a rewriter change it and records it under the
 * family. It then announces a cached file at once or hands over to loadFont(), whose completion
 * fills in the entry later. The page is read from the instance field during addRule(), so
 * setInstance() has to come first. The mutex covers the fields only for as long as it takes to
 * copy or replace them; the entries are changed outside it.
 */
#include "engine/component/rules/VLRuleManager.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/NotificationCenter.h"

#include <atomic>

namespace {

using platform::Value;

// Atomic because callers on several threads may fill the slot at once. An empty slot means that
// the next sharedInstance() makes a manager.
std::atomic<std::shared_ptr<VLRuleManager>>& sharedSlot() {
    static platform::Immortal<std::atomic<std::shared_ptr<VLRuleManager>>> slot;
    return slot.get();
}

// The URL of a font source: from just after the first "url('" to the first "')" after it. A format hint
// or a second url('…') part after the first URL stays outside it.
std::optional<std::string> fontURLText(const std::string& source) {
    // For "url('a.ttf') format('x')" the result is "a.ttf". A source without single quotes,
    // without the closing part or with nothing between the quotes gives none.
    static constexpr std::string_view kOpen = "url('";
    const size_t open = source.find(kOpen);
    if (open == std::string::npos) {
        return std::nullopt;
    }
    const size_t start = open + kOpen.size();
    const size_t close = source.find("')", start);
    if (close == std::string::npos || close == start) {
        return std::nullopt;
    }
    return source.substr(start, close - start);
}

// A dictionary of another class comes back as null, which callers treat as no entry.
std::shared_ptr<VLThreadSafeMutableDictionary> entryOf(const Value& value) {
    return std::dynamic_pointer_cast<VLThreadSafeMutableDictionary>(value.asDictionary());
}

void postReady(const std::string& instanceId, const std::string& family, const std::string& path) {
    platform::NotificationCenter::defaultCenter().post(
        VLRuleManager::kIconfontReadyNotification, Value(),
        Value::dictionary({{"instanceId", instanceId}, {"fontFamily", family}, {"filePath", path}}));
}

} // namespace

std::shared_ptr<VLRuleManager> VLRuleManager::sharedInstance() {
    if (auto manager = sharedSlot().load()) {
        return manager;
    }
    auto made = std::make_shared<VLRuleManager>();
    std::shared_ptr<VLRuleManager> expected;
    // Callers racing here may each build a manager, but only one exchange succeeds. The others
    // drop theirs and return the winner, which the failed exchange wrote into `expected`.
    return sharedSlot().compare_exchange_strong(expected, made) ? made : expected;
}

VLRuleManager::VLRuleManager() : fontStorage_(VLThreadSafeMutableDictionary::create()) {}

std::shared_ptr<VLSDKInstance> VLRuleManager::instance() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return instance_.lock();
}

void VLRuleManager::setInstance(const std::shared_ptr<VLSDKInstance>& instance) {
    std::lock_guard<std::mutex> guard(mutex_);
    instance_ = instance;
}

std::shared_ptr<VLThreadSafeMutableDictionary> VLRuleManager::fontStorage() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return fontStorage_;
}

void VLRuleManager::setFontStorage(std::shared_ptr<VLThreadSafeMutableDictionary> storage) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A null storage becomes an empty one, so callers can use fontStorage() without a null check.
    fontStorage_ = storage ? std::move(storage) : VLThreadSafeMutableDictionary::create();
}

void VLRuleManager::setFontLoader(FontLoader loader) {
    std::lock_guard<std::mutex> guard(mutex_);
    loader_ = std::move(loader);
}

void VLRuleManager::addRule(const std::string& type, const Value& rule) {
    if (type != kFontFaceRule) {
        return;
    }
    const Value source = rule["src"];
    const Value familyValue = rule["fontFamily"];
    if (!source.isString() || familyValue.isNil() || VLUtility::isBlankString(source)) {
        return;
    }
    std::optional<std::string> sourceText = VLConvert::NSString(source);
    if (!sourceText) {
        VL_LOG_ERROR("%@ is illegal for font src", source);
        return;
    }
    std::optional<std::string> urlText = fontURLText(*sourceText);
    if (!urlText) {
        VL_LOG_WARN("font url is not specified");
        return;
    }
    std::shared_ptr<VLSDKInstance> page = instance();
    // A rewriter that answers none drops the rule before anything is stored; with no rewriter the
    // URL stays as written.
    if (auto rewriter = VLSDKEngine::handlerForProtocol<VLURLRewriteProtocol>()) {
        std::optional<std::string> rewritten = rewriter->rewriteURL(*urlText, 3, page);
        if (!rewritten) {
            return;
        }
        urlText = std::move(rewritten);
    }
    const std::string family = familyValue.stringValue();
    std::shared_ptr<VLThreadSafeMutableDictionary> storage = fontStorage();
    std::shared_ptr<VLThreadSafeMutableDictionary> entry = entryOf(storage->objectForKey(family));
    if (entry) {
        // The comparison uses the rewritten URL, so the same source counts as new when the
        // rewriter now answers something else.
        const Value known = entry->objectForKey("tempSrc");
        if (known.isString() && known.string() == *urlText) {
            return; // the same font is known already
        }
    } else {
        entry = VLThreadSafeMutableDictionary::create();
    }
    // Parsed before the first write, so a text that makes no URL leaves the storage as it was.
    std::optional<platform::URL> url = platform::URL::make(*urlText);
    if (!url) {
        return;
    }
    entry->setObject(*urlText, url->isFileURL() ? "src" : "tempSrc");
    // Stored before the load starts, because the completion looks the entry up by family and may
    // run before loadFont() returns.
    storage->setObject(Value(std::static_pointer_cast<platform::Dictionary>(entry)), family);

    const std::string instanceId = page ? page->instanceId() : std::string();
    const std::string cachePath =
        VLUtility::cacheDirectory() + "/vldownload/" + VLUtility::md5(url->absoluteString()).value_or("");
    // A font found in the cache posts only the ready notification; the download one belongs to the
    // completion in loadFont().
    if (platform::FileManager::fileExists(cachePath)) {
        entry->setObject(platform::URL::fileURL(cachePath).absoluteString(), "localSrc");
        postReady(instanceId, family, cachePath);
        return;
    }
    loadFont(*url, family, instanceId);
}

void VLRuleManager::loadFont(const platform::URL& url, const std::string& family, const std::string& instanceId) {
    FontLoader loader;
    {
        // The loader is copied out and called without the lock. One that completes at once calls
        // fontStorage(), which takes the same mutex and would deadlock if it were still held.
        std::lock_guard<std::mutex> guard(mutex_);
        loader = loader_;
    }
    if (!loader) {
        loader = [](const platform::URL& fontURL, FontLoaderCompletion completion) {
            VLUtility::getIconfont(fontURL, std::move(completion));
        };
    }
    // Weak, so a pending download does not keep the manager alive; if it is gone by then, the
    // result is dropped without a notification.
    std::weak_ptr<VLRuleManager> weakSelf = weak_from_this();
    loader(url,
           [weakSelf, family, instanceId](const std::optional<platform::URL>& fileURL, const platform::Error& error) {
               auto self = weakSelf.lock();
               if (!self) {
                   return;
               }
               if (!fileURL || error) {
                   VL_LOG_ERROR("load font failed %@", error ? Value(error.description()) : Value());
                   return;
               }
               // Looked up afresh because the rule may have been removed during the download.
               // Nothing is recorded then, but both notifications still go out.
               if (auto entry = entryOf(self->fontStorage()->objectForKey(family))) {
                   const Value remote = entry->objectForKey("tempSrc");
                   // A remote URL becomes "src" only now that its file has arrived. A file URL has
                   // no "tempSrc" of its own, and its "src" was set by addRule().
                   if (!remote.isNil()) {
                       entry->setObject(remote, "src");
                   }
                   entry->setObject(fileURL->absoluteString(), "localSrc");
               }
               platform::NotificationCenter::defaultCenter().post(kIconfontDownloadFinishNotification, Value(),
                                                                  Value::dictionary({{"fontFamily", family}}));
               postReady(instanceId, family, fileURL->path());
           });
}

void VLRuleManager::removeRule(const std::string& type, const Value& rule) {
    if (type != kFontFaceRule) {
        return;
    }
    const Value family = rule["fontFamily"];
    if (family.isNil()) {
        fontStorage()->removeAllObjects();
    } else {
        fontStorage()->removeObjectForKey(family.stringValue());
    }
}

Value VLRuleManager::getRule(const std::string& type) {
    if (type != kFontFaceRule) {
        return Value();
    }
    return Value(std::static_pointer_cast<platform::Dictionary>(fontStorage()));
}

void VLRuleManager::installIntoRuntime() {
    VLRuleManagerInterface::setShared(sharedInstance());
}

void VLRuleManager::resetForTesting() {
    // Only this slot is emptied: the next sharedInstance() makes the new manager, and putting it
    // in the runtime's slot is left to installIntoRuntime().
    sharedSlot().store(nullptr);
}
