#pragma once
// A loader for requests that a session hands to code of its own instead of the network. A session asks its
// configuration's protocol classes first, in order; the first that accepts a request loads it and reports
// through its client. The platform here registers none.

#include "platform/foundation/Error.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/URLRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class URLProtocol {
public:
    // Where a protocol reports; calls after finish or fail are ignored. Any thread.
    class Client {
    public:
        virtual ~Client() = default;
        virtual void didReceiveResponse(const HTTPURLResponse& response) = 0;
        virtual void didLoadData(std::vector<uint8_t> data) = 0;
        virtual void didFinishLoading() = 0;
        virtual void didFailWithError(const Error& error) = 0;
    };

    // A protocol class: whether it loads a request, and how to make a loader for one.
    struct Class {
        std::function<bool(const URLRequest&)> canInit;
        std::function<std::unique_ptr<URLProtocol>(std::shared_ptr<URLRequest>, std::shared_ptr<Client>)> make;
    };

    virtual ~URLProtocol() = default;
    virtual void startLoading() = 0;
    // The task was cancelled or timed out: stop and report nothing more.
    virtual void stopLoading() = 0;
};

} // namespace platform
