/*
 * Passes each trust, certificate and keep-alive call on to one HttpTransport that the object
 * creates for itself and hands out, so a change made here also reaches clients already bound to
 * it.
 */
#include "worker/ssl/RsaSSL.h"

#include "worker/base/Format.h"

namespace worker::ssl {

RsaSSL::RsaSSL() : t(std::make_shared<HttpTransport>()) {}

bool RsaSSL::AppendCerts(std::string_view pem) {
    return t->appendCerts(pem);
}

void RsaSSL::ClearCerts() {
    t->clearCerts();
}

void RsaSSL::ClearRootCAs() {
    t->clearRootCAs();
}

void RsaSSL::DisableKeepAlive() {
    t->disableKeepAlive();
}

Error RsaSSL::LoadKeyPair(std::string_view certPem, std::string_view keyPem) {
    Error err = t->loadKeyPair(certPem, keyPem);
    // Error tests true when it holds a failure.
    if (err) {
        return Errorf("Mutual Auth/2-Way SSL: Failed to parse load X509 key pair: %v", err);
    }
    return {};
}

std::shared_ptr<RsaSSL> NewRsaSSL() {
    return std::make_shared<RsaSSL>();
}

} // namespace worker::ssl
