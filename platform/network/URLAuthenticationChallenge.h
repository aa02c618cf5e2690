#pragma once
// A server-trust challenge: the server's host and port, the authentication method and the trust the
// server presented. A session's delegate answers it with one of the dispositions.

#include "platform/security/ServerTrust.h"

#include <memory>
#include <string>

namespace platform {

class URLAuthenticationChallenge {
public:
    static constexpr const char* kServerTrustMethod = "NSURLAuthenticationMethodServerTrust";

    enum class Disposition {
        UseCredential,                 // accept the server with the credential given (for this trust only)
        PerformDefaultHandling,        // evaluate the trust against the session's anchors
        CancelAuthenticationChallenge, // the task fails as cancelled
        RejectProtectionSpace,         // the task fails: the protection space is refused
    };

    URLAuthenticationChallenge(std::string host, int port, std::shared_ptr<ServerTrust> trust)
        : host_(std::move(host)), port_(port), trust_(std::move(trust)) {}

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    std::string authenticationMethod() const { return kServerTrustMethod; }
    const std::shared_ptr<ServerTrust>& serverTrust() const { return trust_; }

private:
    std::string host_;
    int port_;
    std::shared_ptr<ServerTrust> trust_;
};

} // namespace platform
