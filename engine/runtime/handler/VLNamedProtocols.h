#pragma once
// Protocols the engine looks up by name only: no such protocol is part of this system, but a host may
// register a handler under the name (the reactor pages' handler; the old network handler).

inline constexpr const char* VLReactorProtocolName = "VLReactorProtocol";
inline constexpr const char* VLNetworkProtocolName = "VLNetworkProtocol";

#include "platform/foundation/Value.h"

#include <string>

// What the engine calls on a handler registered under VLReactorProtocolName (kept as a handle of this
// type): events and script callbacks of reactor pages, and the pages' own contexts and renders.
class VLReactorHandler {
public:
    static constexpr const char* kProtocolName = VLReactorProtocolName;
    virtual ~VLReactorHandler() = default;
    virtual void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& event,
                           const platform::Value& args, const platform::Value& domChanges) = 0;
    virtual void invokeCallBack(const std::string& instanceId, const std::string& function,
                                const platform::Value& args) = 0;
    virtual void registerJSContext(const std::string& instanceId) { (void)instanceId; }
    virtual void unregisterJSContext(const std::string& instanceId) { (void)instanceId; }
    virtual void render(const std::string& instanceId, const std::string& source, const platform::Value& data) {
        (void)instanceId, (void)source, (void)data;
    }
};
