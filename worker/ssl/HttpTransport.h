// The HTTP transport that an RsaSSL configures: TLS trust anchors and client certificates, the
// proxy, keep-alive and connection settings, and a connection cache shared by every request sent
// over it. Requests take one consistent copy of the TLS settings when they start, so changes made
// while requests run only reach connections made afterwards.
#pragma once

#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <openssl/x509.h>

#include "worker/base/Error.h"

namespace worker::ssl {

class HttpTransport {
public:
    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Adds every certificate of the PEM text to the root pool (once each); true when one was added.
    bool appendCerts(std::string_view pem);
    // From now on only certificates added with appendCerts are trusted.
    void clearRootCAs();
    // Parses a certificate chain and its private key and appends the pair to the client certificates.
    Error loadKeyPair(std::string_view certPem, std::string_view keyPem);
    void clearCerts();
    void disableKeepAlive();
    bool keepAlive() const;
    // The fixed proxy of every request ("" for none); the process environment is never consulted.
    void setProxy(std::string url);
    std::string proxy() const;

    // The TLS settings as one request sees them, and one client certificate chain with its key.
    struct TlsSnapshot;
    struct ClientPair;
    // Applies this transport to an easy handle; hold keeps the TLS copy alive for the request.
    void prepare(CURL* easy, std::shared_ptr<const TlsSnapshot>& hold);

    // Connections open at once to one host (scheme, host and port), and idle connections kept in all.
    static constexpr size_t kConnectionsPerHost = 100;
    static constexpr long kIdleConnections = 200;

    // One of the connections a host may have open at once, held for the length of one exchange.
    class HostSlot {
    public:
        HostSlot() = default;
        HostSlot(HttpTransport* owner, std::string host) : owner_(owner), host_(std::move(host)) {}
        HostSlot(HostSlot&& other) noexcept : owner_(other.owner_), host_(std::move(other.host_)) {
            other.owner_ = nullptr;
        }
        HostSlot& operator=(HostSlot&&) = delete;
        ~HostSlot();

    private:
        HttpTransport* owner_ = nullptr;
        std::string host_;
    };
    // Takes a slot for the URL's host; requests beyond the limit wait until one is handed back.
    HostSlot acquireHost(const std::string& url);
    // The per-host limit; only tests lower it.
    void setConnectionsPerHost(size_t limit);

private:
    std::shared_ptr<const TlsSnapshot> snapshotLocked();

    mutable std::mutex mutex_;
    bool systemRoots_ = true;
    std::vector<std::shared_ptr<X509>> anchors_;
    std::vector<std::shared_ptr<ClientPair>> pairs_; // client certificate chains with their keys
    std::shared_ptr<const TlsSnapshot> snapshot_;    // rebuilt after a change
    bool keepAlive_ = true;
    std::string proxy_;

    std::mutex hostsMutex_;
    std::condition_variable hostFreed_;
    std::map<std::string, size_t> hostsInUse_;
    size_t perHost_ = kConnectionsPerHost;

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
};

} // namespace worker::ssl
