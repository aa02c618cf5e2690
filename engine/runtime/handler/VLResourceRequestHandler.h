#pragma once
// The handler that fetches every resource the engine loads (bundles, scripts, fonts, stream requests):
// the engine registers its URL-session handler at start-up and the container replaces it.

#include "engine/runtime/handler/VLRuntimeTypes.h"

#include <memory>

class VLResourceRequestHandler {
public:
    static constexpr const char* kProtocolName = "VLResourceRequestHandler";
    enum class Operation { CancelRequest };

    virtual ~VLResourceRequestHandler() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    // Starts the request; the delegate (the loader) hears of data, response, completion and failure.
    virtual void sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                             const std::shared_ptr<VLResourceRequestDelegate>& delegate) = 0;
    // Optional: cancels the request.
    virtual void cancelRequest(const std::shared_ptr<VLResourceRequest>& request) { (void)request; }
};
