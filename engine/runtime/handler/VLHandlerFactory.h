#pragma once
// The handler registry: one object per protocol, keyed by the protocol's exact name; a later registration
// replaces the earlier. Handlers are stored as platform::Value handles of their protocol type, so the typed
// look-up answers the object as that protocol, and handlers of protocols known only by name can be kept.

#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

class VLHandlerFactory {
public:
    // Stores the handler (a handle) under the protocol's name; nil or an empty name is ignored.
    static void registerHandler(const platform::Value& handler, const std::string& protocolName);
    // Registers a handler as protocol P (named by P::kProtocolName). P is written out at the call.
    template <typename P> static void registerHandler(std::type_identity_t<std::shared_ptr<P>> handler) {
        if (handler) {
            registerHandler(platform::Value::handle<P>(std::move(handler), P::kProtocolName), P::kProtocolName);
        }
    }

    // The handle registered under the name, or nil. The name is only looked up, never copied.
    static platform::Value handlerForProtocol(std::string_view protocolName);
    // The handler registered as P, or null.
    template <typename P> static std::shared_ptr<P> handlerForProtocol() {
        return handlerForProtocol(P::kProtocolName).template asHandle<P>();
    }

    // The registry's dictionary itself (protocol name -> handler handle).
    static std::shared_ptr<VLThreadSafeMutableDictionary> handlerConfigs();

    // Empties the registry.
    static void resetForTesting();
};
