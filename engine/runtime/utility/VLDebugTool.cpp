/*
 * Holds the debug switches, two replacement scripts and the script-service cache in one shared
 * state. A replacement request passes the debug check, then getData reads a file on a background
 * queue or asks the resource loader. Both routes end in completeFetch, which stores the text and
 * may restart the engine with it.
 */
#include "engine/runtime/utility/VLDebugTool.h"

#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/PercentEncoding.h"

#include <atomic>
#include <mutex>

namespace {

struct DebugState {
    std::atomic<bool> debug{false};
    std::atomic<bool> devToolDebug{false};
    std::atomic<bool> remoteTracing{false};
    std::mutex mutex; // guards the fields below
    std::optional<std::string> bundleJS;
    std::optional<std::string> jsFramework;
    platform::Value services = platform::Value::dictionary();
};

DebugState& state() {
    static platform::Immortal<DebugState> instance;
    return instance.get();
}

} // namespace

VLDebugTool& VLDebugTool::sharedInstance() {
    static VLDebugTool instance;
    return instance;
}

void VLDebugTool::setDebug(bool on) {
    state().debug.store(on);
}
bool VLDebugTool::isDebug() {
    return state().debug.load();
}
void VLDebugTool::setDevToolDebug(bool on) {
    state().devToolDebug.store(on);
}
bool VLDebugTool::isDevToolDebug() {
    return state().devToolDebug.load();
}
void VLDebugTool::setRemoteTracing(bool on) {
    state().remoteTracing.store(on);
}
bool VLDebugTool::isRemoteTracing() {
    return state().remoteTracing.load();
}

std::optional<std::string> VLDebugTool::getReplacedBundleJS() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().bundleJS;
}

std::optional<std::string> VLDebugTool::getReplacedJSFramework() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().jsFramework;
}

// Storing no script empties the slot, so the getter then reports no replacement.
void VLDebugTool::storeReplacedScript(const std::string& key, std::optional<std::string> script) {
    std::lock_guard<std::mutex> guard(state().mutex);
    (key == "jsframework" ? state().jsFramework : state().bundleJS) = std::move(script);
}

namespace {

// The text is stored before the restart, and storeReplacedScript has released the mutex by then,
// so code run by the restart can call getReplacedJSFramework without deadlock.
void completeFetch(const std::string& key, const std::optional<std::string>& text) {
    VLDebugTool::storeReplacedScript(key, text);
    // A framework that did not arrive would leave every page without one: only real text restarts.
    if (key == "jsframework" && text && !text->empty()) {
        VLSDKEngine::restartWithScript(text);
    }
}

// Failures and statuses other than 200 are silent: the earlier replacement stays.
void fetchWithLoader(const platform::URL& url, const std::string& key) {
    auto request = VLResourceRequest::requestWithURL(url, 0, "");
    request->setReferrer(std::nullopt);
    request->setUserAgent(VLUtility::userAgent());
    auto loader = VLResourceLoader::make(request);
    // The loader keeps itself alive only through its handler's task; the block holds it until it ends.
    auto holder = std::make_shared<std::shared_ptr<VLResourceLoader>>(loader);
    loader->setOnFinished(
        [key, holder](const VLResourceLoader::Response& response, const VLResourceLoader::Data& data) {
            // The callback owns holder, holder owns the loader, and the loader owns the callback;
            // emptying holder breaks that ring. The failure callback shares the same holder and
            // does likewise.
            holder->reset();
            // Only a response that is present can be turned away; with none, the data is taken as
            // it is.
            if (response && response->statusCode() != 200) {
                return;
            }
            // Stays empty when there is no data or the bytes are not valid UTF-8; completeFetch
            // then clears the earlier replacement but does not restart the engine.
            std::optional<std::string> text;
            if (data) {
                std::string bytes(data->begin(), data->end());
                if (platform::isValidUTF8(bytes)) {
                    text = std::move(bytes);
                }
            }
            completeFetch(key, text);
        });
    loader->setOnFailed([holder](const platform::Error&) { holder->reset(); });
    loader->start();
}

} // namespace

void VLDebugTool::setReplacedBundleJS(const std::optional<platform::URL>& url) {
    if (url && isDebug()) {
        getData(*url, "bundlejs");
    }
}

void VLDebugTool::setReplacedJSFramework(const std::optional<platform::URL>& url) {
    if (url && isDebug()) {
        getData(*url, "jsframework");
    }
}

void VLDebugTool::getData(const platform::URL& url, const std::string& key) {
    if (url.isFileURL()) {
        // Reading a file may block, so it leaves the calling thread; url and key are captured by
        // copy because the block can outlive this call.
        platform::DispatchQueue::global()->async([url, key] {
            std::optional<std::string> text = VLUtility::stringWithContentsOfFile(url.path());
            if (!text || text->empty()) {
                VL_LOG_ERROR("File read error at url: %@", url.absoluteString());
            }
            // Also reached when the read gave no text, which clears the stored replacement,
            // whereas a failed download leaves it.
            completeFetch(key, text);
        });
        return;
    }
    fetchWithLoader(url, key);
}

bool VLDebugTool::cacheJsService(const std::string& name, const std::string& script, const platform::Value& options) {
    if (!isDebug()) {
        return false;
    }
    platform::Value entry = platform::Value::dictionary({{"name", name}, {"script", script}});
    // Without options the entry has no "options" key at all, rather than a nil one.
    if (!options.isNil()) {
        entry.asDictionary()->setObject(options, "options");
    }
    // Declared before guard and so destroyed after it: the hold on the replaced entry is let go
    // only once the mutex is released.
    platform::Value replaced;
    std::lock_guard<std::mutex> guard(state().mutex);
    replaced = state().services[name];
    state().services.asDictionary()->setObject(entry, name);
    return true;
}

// True says that debug mode was on, not that an entry was there: an unknown name also answers
// true.
bool VLDebugTool::removeCacheJsService(const std::string& name) {
    if (!isDebug()) {
        return false;
    }
    platform::Value removed;
    std::lock_guard<std::mutex> guard(state().mutex);
    removed = state().services[name];
    state().services.asDictionary()->removeObjectForKey(name);
    return true;
}

platform::Value VLDebugTool::jsServiceCache() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().services.copy();
}

void VLDebugTool::resetForTesting() {
    setDebug(false);
    setDevToolDebug(false);
    setRemoteTracing(false);
    // Keeps the old cache until guard has unlocked, so its entries are not torn down under the
    // lock.
    platform::Value old;
    std::lock_guard<std::mutex> guard(state().mutex);
    state().bundleJS.reset();
    state().jsFramework.reset();
    old = state().services;
    state().services = platform::Value::dictionary();
}
