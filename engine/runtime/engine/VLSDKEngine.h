#pragma once
// The class-operation facade through which a host starts the page engine and registers what pages may
// use: start-up with the framework script and the default components, modules and handlers, module and
// component registrations announced to the script side, extension calls, script services, handlers, the
// custom environment merged into the environment of page scripts, unloading and restarting the engine.

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Size.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

class VLClassObject;
class VLSDKInstance;

class VLSDKEngine {
public:
    static constexpr const char* kFrameworkName = "vell-main-jsfm";

    // Start-up, once per process: the framework script "vell-main-jsfm.js" from the engine's bundle, else
    // the main bundle (below system 13 dark-scheme support is switched off first).
    static void initSDKEnvironment();
    // The start-up body with the script, once per process: the defaults are registered and the framework
    // runs; a missing or empty script is reported (-9000, -1002) and nothing is registered. Later calls
    // do nothing.
    static void initSDKEnvironment(const std::optional<std::string>& script);
    // Older spellings.
    static void initSDKEnviroment() { initSDKEnvironment(); }
    static void initSDKEnviroment(const std::optional<std::string>& script) { initSDKEnvironment(script); }
    // The framework script's text from the engine's bundle, else the main bundle; none when neither has it.
    static std::optional<std::string> mainScriptFramework();

    // The default components, base types, modules and handlers, once per process. A class not registered
    // (by name, among the VLClassObjects) is skipped.
    static void registerDefaults();

    // Registers and announces to the script side; a null name or class does nothing.
    static void registerModule(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz);
    // With the properties {"append": "tree"}.
    static void registerComponent(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz);
    // Properties nil: the method map with "type" is announced; otherwise the properties merged with it.
    static void registerComponent(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz,
                                  const platform::Value& properties);
    static void registerExtendCallNative(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz);

    // Script services, from text or from a script URL.
    static void registerService(const std::string& name, const std::string& script, const platform::Value& options,
                                std::function<void(bool)> completion = nullptr);
    static void registerServiceWithScriptUrl(const std::string& name, const std::optional<platform::URL>& url,
                                             const platform::Value& options,
                                             std::function<void(bool)> completion = nullptr);
    static void unregisterService(const std::string& name);

    // Destroys every page, unloads the bridge manager and empties the component registry.
    static void unload();
    // Rebuilds the engine with the current registrations (snapshots), then runs the framework script and
    // registers the cached script services again. restart reads the framework script itself.
    static void restart();
    static void restartWithScript(const std::optional<std::string>& script);

    // The debug-server connections (no debug server is part of the engine).
    static void connectDebugServer(const std::string& url);
    static void connectDevToolServer(const std::string& url);

    // The device size the core lays pages out for.
    static void setGlobalDeviceSize(const platform::Size& size);
    static platform::Size getGlobalDeviceSize();

    template <typename P> static void registerHandler(std::type_identity_t<std::shared_ptr<P>> handler) {
        VLHandlerFactory::registerHandler<P>(std::move(handler));
    }
    static void registerHandler(const platform::Value& handler, const std::string& protocolName) {
        VLHandlerFactory::registerHandler(handler, protocolName);
    }
    template <typename P> static std::shared_ptr<P> handlerForProtocol() {
        return VLHandlerFactory::handlerForProtocol<P>();
    }
    static platform::Value handlerForProtocol(const std::string& protocolName) {
        return VLHandlerFactory::handlerForProtocol(protocolName);
    }

    // Keeps an immutable copy of the dictionary (nil clears it); later changes of the caller's dictionary
    // do not reach the engine.
    static void setCustomEnvironment(const platform::Value& environment);
    // A copy of the kept dictionary, or nil until one is set.
    static platform::Value customEnvironment();

    // The most recently created live page instance; the bridge manager's instance stack fills it, and
    // until it exists there is none.
    static std::shared_ptr<VLSDKInstance> topInstance();

    // "1.0.0"
    static std::string SDKEngineVersion();

    static void resetForTesting();
};
