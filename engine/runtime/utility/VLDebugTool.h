#pragma once
// The engine's debug switches, the replacement page-bundle and framework scripts, and, in debug mode, a
// cache of registered script services that an engine restart registers again. The switches and texts
// are read on the bridge thread and written elsewhere, so they are atomics or guarded.
//
// A replacement script replaces the code of every page (or the framework itself), so one is fetched and
// used only while debug mode is on.

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

class VLDebugTool {
public:
    static VLDebugTool& sharedInstance();

    static void setDebug(bool on);
    static bool isDebug();
    static void setDevToolDebug(bool on);
    static bool isDevToolDebug();
    static void setRemoteTracing(bool on);
    static bool isRemoteTracing();

    // The replacement scripts (none until one is fetched).
    static std::optional<std::string> getReplacedBundleJS();
    static std::optional<std::string> getReplacedJSFramework();
    // Stores a fetched replacement: "jsframework" the framework script, any other key the page bundle.
    static void storeReplacedScript(const std::string& key, std::optional<std::string> script);
    // In debug mode, fetch a replacement page bundle or framework script (getData with "bundlejs" or
    // "jsframework"); otherwise nothing is fetched.
    static void setReplacedBundleJS(const std::optional<platform::URL>& url);
    static void setReplacedJSFramework(const std::optional<platform::URL>& url);
    // Fetches the script: a file URL on a background queue ("File read error at url: %@" when it gives no
    // text), any other through the resource loader (a status other than 200 and failures are silent).
    // Then stores it under the key; a framework script that arrived restarts the engine with it.
    static void getData(const platform::URL& url, const std::string& key);

    // In debug mode, keeps {"name", "script", "options"} under the name and answers true; otherwise
    // changes nothing and answers false.
    static bool cacheJsService(const std::string& name, const std::string& script, const platform::Value& options);
    static bool removeCacheJsService(const std::string& name);
    // An immutable copy of the cache.
    static platform::Value jsServiceCache();

    static void resetForTesting();
};
