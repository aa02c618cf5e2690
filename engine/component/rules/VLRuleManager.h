#pragma once
// The style rules pages declare; only font faces so far. Each "fontFace" rule names a family and a
// source URL: a file URL is used where it is, a remote font is looked for in the download cache
// ("vldownload" under the engine's cache folder, named by the MD5 of its URL) and otherwise downloaded
// there. One entry per family: "src", "tempSrc" (the remote URL) and "localSrc" (the file on this device),
// read by the runtime's font lookup. Notifications announce fonts that became ready.

#include "engine/runtime/base/VLRuleManagerInterface.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VLSDKInstance;

class VLRuleManager : public VLRuleManagerInterface, public std::enable_shared_from_this<VLRuleManager> {
public:
    static constexpr const char* kFontFaceRule = "fontFace";
    static constexpr const char* kIconfontReadyNotification = "VL_ICONFONT_READY_NOTIFICATION";
    static constexpr const char* kIconfontDownloadFinishNotification = "VL_ICONFONT_DOWNLOAD_FINISH_NOTIFICATION";

    // Fetches a font: answers the font's file URL, or none and an error (`getIconfont:completion:`).
    using FontLoaderCompletion =
        std::function<void(const std::optional<platform::URL>& fileURL, const platform::Error& error)>;
    using FontLoader = std::function<void(const platform::URL& url, FontLoaderCompletion completion)>;

    static std::shared_ptr<VLRuleManager> sharedInstance();
    VLRuleManager();

    // "fontFace" only: {"fontFamily": family, "src": "url('…')"}.
    void addRule(const std::string& type, const platform::Value& rule);
    // "fontFace": the rule's family, or every family when the rule names none.
    void removeRule(const std::string& type, const platform::Value& rule) override;
    // "fontFace": the font storage (family -> entry); nil for other types.
    platform::Value getRule(const std::string& type) override;

    // The page whose rule is added next (weak); set just before each addRule.
    std::shared_ptr<VLSDKInstance> instance() const;
    void setInstance(const std::shared_ptr<VLSDKInstance>& instance);
    std::shared_ptr<VLThreadSafeMutableDictionary> fontStorage() const;
    void setFontStorage(std::shared_ptr<VLThreadSafeMutableDictionary> storage);

    // The loader of fonts not yet on the device; the engine's utility loader unless replaced.
    void setFontLoader(FontLoader loader);

    // Installs the shared manager in the runtime's slot.
    static void installIntoRuntime();
    // A fresh shared manager; for tests.
    static void resetForTesting();

private:
    void loadFont(const platform::URL& url, const std::string& family, const std::string& instanceId);

    mutable std::mutex mutex_; // guards the three fields below, never held while calling out
    std::weak_ptr<VLSDKInstance> instance_;
    std::shared_ptr<VLThreadSafeMutableDictionary> fontStorage_;
    FontLoader loader_;
};
