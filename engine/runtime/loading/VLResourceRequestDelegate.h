#pragma once
// What a resource handler reports about one request, in this order: body bytes sent, the response, data
// chunks, then finish or failure; metrics are only logged. The loader is the delegate of its requests.

#include "platform/foundation/Error.h"
#include "platform/foundation/HTTPURLResponse.h"

#include <cstdint>
#include <memory>
#include <vector>

class VLResourceRequest;

class VLResourceRequestDelegate {
public:
    virtual ~VLResourceRequestDelegate() = default;

    // Bytes sent in this step, and the body's whole size.
    virtual void requestDidSendData(const std::shared_ptr<VLResourceRequest>& request, uint64_t bytesSent,
                                    uint64_t totalBytesToBeSent) = 0;
    virtual void requestDidReceiveResponse(const std::shared_ptr<VLResourceRequest>& request,
                                           std::shared_ptr<const platform::HTTPURLResponse> response) = 0;
    virtual void requestDidReceiveData(const std::shared_ptr<VLResourceRequest>& request,
                                       const std::vector<uint8_t>& data) = 0;
    virtual void requestDidFinishLoading(const std::shared_ptr<VLResourceRequest>& request) = 0;
    virtual void requestDidFailWithError(const std::shared_ptr<VLResourceRequest>& request,
                                         const platform::Error& error) = 0;
    virtual void requestDidFinishCollectingMetrics(const std::shared_ptr<VLResourceRequest>& request) = 0;
};
