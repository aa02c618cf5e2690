// RsaSSL: the one transport type of the worker. A new one trusts the platform's roots, verifies
// every server, offers no client certificate, speaks HTTP/1.1 and keeps connections alive.
#pragma once

#include <memory>

#include "worker/ssl/Transport.h"

namespace worker::ssl {

class RsaSSL : public Transport {
public:
    RsaSSL();

    bool AppendCerts(std::string_view pem) override;
    void ClearCerts() override;
    void ClearRootCAs() override;
    void DisableKeepAlive() override;
    // On failure nothing changes; the error reads "Mutual Auth/2-Way SSL: Failed to parse load X509
    // key pair: " and the reason.
    Error LoadKeyPair(std::string_view certPem, std::string_view keyPem) override;
    // "RSA" for every RsaSSL, also the one serving kind "GM".
    std::string TLSType() const override { return "RSA"; }
    std::shared_ptr<HttpTransport> HTTPTransport() const override { return t; }

    std::shared_ptr<HttpTransport> t;
};

std::shared_ptr<RsaSSL> NewRsaSSL();

} // namespace worker::ssl
