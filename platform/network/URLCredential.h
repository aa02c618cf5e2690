#pragma once
// The answer to a server-trust challenge that accepts the server: a credential for one particular trust.
// A session accepts it only for the trust it was made for.

#include "platform/security/ServerTrust.h"

#include <memory>

namespace platform {

class URLCredential {
public:
    static std::shared_ptr<URLCredential> forTrust(std::shared_ptr<ServerTrust> trust) {
        return trust ? std::make_shared<URLCredential>(Key(), std::move(trust)) : nullptr;
    }

    const std::shared_ptr<ServerTrust>& serverTrust() const { return trust_; }

    struct Key {
        explicit Key() = default;
    };
    URLCredential(Key, std::shared_ptr<ServerTrust> trust) : trust_(std::move(trust)) {}

private:
    std::shared_ptr<ServerTrust> trust_;
};

} // namespace platform
