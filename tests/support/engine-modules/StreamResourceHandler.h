#pragma once
// A resource-request handler for the stream tests that answers in process, on the main queue, from
// answers scripted per URL: a response (status, header fields) followed by the body in the given chunks,
// or a failure. Unscripted URLs get a 404 without body. It records every request it was handed.

#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "platform/foundation/Error.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VLResourceRequest;

namespace emtest {

class StreamResourceHandler : public VLResourceRequestHandler {
public:
    struct Answer {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        // Each is one data report.
        std::vector<std::string> chunks;
        // When set, the request fails with it instead.
        std::optional<platform::Error> error;
    };

    // Makes one and registers it as the engine's resource handler.
    static std::shared_ptr<StreamResourceHandler> install();

    void answer(const std::string& url, Answer answer);
    std::vector<std::shared_ptr<VLResourceRequest>> requests() const;

    void sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                     const std::shared_ptr<VLResourceRequestDelegate>& delegate) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::shared_ptr<VLResourceRequest>> requests_;
};

} // namespace emtest
