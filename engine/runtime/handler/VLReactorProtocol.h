#pragma once
// The handler of reactor pages, registered by a host under "VLReactorProtocol". No such handler is part
// of this system; without one a page asking for "USE_REACTOR" logs "There is no reactor handler".

#include "engine/runtime/handler/VLNamedProtocols.h"
#include "platform/foundation/Value.h"

#include <string>

class VLReactorProtocol {
public:
    static constexpr const char* kProtocolName = VLReactorProtocolName;

    virtual ~VLReactorProtocol() = default;
    virtual void registerJSContext(const std::string& instanceId) = 0;
    virtual void unregisterJSContext(const std::string& instanceId) = 0;
    virtual void render(const std::string& instanceId, const std::string& source, const platform::Value& data) = 0;
};
