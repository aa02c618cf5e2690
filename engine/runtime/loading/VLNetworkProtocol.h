#pragma once
// The old network handler that hosts may still register under the name "VLNetworkProtocol"; the loader
// uses it only when no VLResourceRequestHandler is registered, with a warning.

#include "engine/runtime/handler/VLNamedProtocols.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/HTTPURLResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class VLResourceRequest;

class VLNetworkProtocol {
public:
    static constexpr const char* kProtocolName = VLNetworkProtocolName;
    using SendingData = std::function<void(uint64_t bytesSent, uint64_t totalBytesToBeSent)>;
    using ResponseBlock = std::function<void(std::shared_ptr<const platform::HTTPURLResponse>)>;
    using ReceiveData = std::function<void(const std::vector<uint8_t>&)>;
    // The whole body and the error (none on success).
    using Completion = std::function<void(std::shared_ptr<const std::vector<uint8_t>>, const platform::Error&)>;

    virtual ~VLNetworkProtocol() = default;
    virtual void sendRequest(const std::shared_ptr<VLResourceRequest>& request, SendingData sendingData,
                             ResponseBlock response, ReceiveData receiveData, Completion completion) = 0;
};
