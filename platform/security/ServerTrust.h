#pragma once
// The trust a TLS server asks for: its certificate chain (leaf first), the host it was reached as, and the
// anchors to evaluate against (the system's store unless set). evaluate() fails closed: the chain must lead
// to an anchor, the leaf must name the host (or IP address), be valid at the clock's wall time, and allow
// server authentication.

#include "platform/security/Certificate.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ServerTrust {
public:
    using Certificates = std::vector<std::shared_ptr<Certificate>>;

    static std::shared_ptr<ServerTrust> make(Certificates chain, std::string host);

    const Certificates& certificates() const { return chain_; }
    size_t certificateCount() const { return chain_.size(); }
    // The leaf (the first certificate), or null for an empty chain.
    std::shared_ptr<Certificate> leaf() const;
    const std::string& host() const { return host_; }

    // The certificates trusted as anchors; none restores the system's store.
    void setAnchorCertificates(std::optional<Certificates> anchors);
    std::optional<Certificates> anchorCertificates() const;

    // Whether the chain is trusted for the host; when it is not and `failure` is given, why.
    bool evaluate(std::string* failure = nullptr) const;

    // The anchors a trust starts with when none are set: the system store (none), unless a test sets its
    // own for the whole process.
    static void setDefaultAnchorCertificates(std::optional<Certificates> anchors);
    static std::optional<Certificates> defaultAnchorCertificates();

    struct Key {
        explicit Key() = default;
    };
    ServerTrust(Key, Certificates chain, std::string host);

private:
    const Certificates chain_;
    const std::string host_;
    mutable std::mutex mutex_;
    std::optional<Certificates> anchors_;
};

} // namespace platform
