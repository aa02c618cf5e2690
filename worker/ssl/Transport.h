// The worker's TLS transport interface: trust anchors, client certificates and keep-alive of one
// HTTP transport. Both TLS kinds of the configuration ("RSA" and "GM") run on it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "worker/base/Error.h"
#include "worker/ssl/HttpTransport.h"

namespace worker::ssl {

class Transport {
public:
    virtual ~Transport() = default;
    virtual bool AppendCerts(std::string_view pem) = 0;
    virtual void ClearCerts() = 0;
    virtual void ClearRootCAs() = 0;
    virtual void DisableKeepAlive() = 0;
    virtual Error LoadKeyPair(std::string_view certPem, std::string_view keyPem) = 0;
    virtual std::string TLSType() const = 0;
    // The configured HTTP transport, to bind to a client.
    virtual std::shared_ptr<HttpTransport> HTTPTransport() const = 0;
};

} // namespace worker::ssl
