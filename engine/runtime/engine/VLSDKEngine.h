#pragma once
// The class-operation facade through which a host registers what pages may use. This part holds the
// handler forwarders, the custom environment merged into the environment of page scripts, and the
// engine's version; start-up and the module and component registrations join it later.

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <type_traits>

class VLSDKInstance;

class VLSDKEngine {
public:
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
