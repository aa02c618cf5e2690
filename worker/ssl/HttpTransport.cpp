/*
 * Prepares curl handles that share one connection pool and one set of TLS settings, and lets
 * callers limit the exchanges running to a host. Changes to certificates and roots are made under
 * mutex_ and drop the cached snapshot; prepare builds or reuses a snapshot and points the handle
 * at it. When a TLS connection opens, curl's context callback installs that snapshot's trust store
 * and, if there are client pairs, a callback that picks one during the handshake. Host counting is
 * separate, under hostsMutex_: acquireHost waits for a place, and destroying the returned HostSlot
 * frees it.
 */
#include "worker/ssl/HttpTransport.h"

#include <algorithm>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "platform/foundation/SystemTrustStore.h"

namespace worker::ssl {
namespace {

// Takes over the caller's reference; X509_free drops it with the last copy of the pointer.
std::shared_ptr<X509> own(X509* x) {
    return std::shared_ptr<X509>(x, X509_free);
}

// Returns the oldest queued error and empties the rest of this thread's queue, so that a later
// OpenSSL call is not blamed for them.
std::string opensslReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "unknown error";
    }
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

std::vector<std::shared_ptr<X509>> parseCertificates(std::string_view pem) {
    std::vector<std::shared_ptr<X509>> out;
    // The BIO reads pem in place without copying it, so pem has to stay valid until the loop ends.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) {
        return out;
    }
    // Reading stops at the first failure, and the certificates read before it are kept. Text
    // without any certificate gives an empty list.
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        out.push_back(own(x));
    }
    ERR_clear_error(); // the end of the text reads as an error
    return out;
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The index is reserved once for the process and used for every context. OpenSSL runs the callback
// when a context is freed; ptr is null for a context that was given no settings, and then nothing
// is deleted.
int snapshotIndex() {
    static int index =
        SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, [](void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
            // The connection's context owned one reference to the TLS settings it was made with.
            std::unique_ptr<std::shared_ptr<const HttpTransport::TlsSnapshot>> held(
                static_cast<std::shared_ptr<const HttpTransport::TlsSnapshot>*>(ptr));
        });
    return index;
}

} // namespace

struct HttpTransport::ClientPair {
    std::shared_ptr<X509> leaf;
    std::vector<std::shared_ptr<X509>> chain;
    std::shared_ptr<EVP_PKEY> key;
};

// The settings are filled in before the snapshot is published as const and stay fixed after that.
// Only the store is made later, which is why it is mutable and guarded by made_. Connections on
// several threads can thus share one snapshot without mutex_.
struct HttpTransport::TlsSnapshot {
    bool systemRoots = true;
    std::vector<std::shared_ptr<X509>> anchors;
    std::vector<std::shared_ptr<ClientPair>> pairs;

    // The roots these settings trust, made when the first TLS connection needs them: plain http never
    // reads the system's roots, and the process reads them once for every transport.
    X509_STORE* trustStore() const {
        std::call_once(made_, [this] {
            // Three cases: system roots alone use the process-wide store; system roots with added
            // anchors need an extensible copy, so the additions stay out of the shared one;
            // without system roots the store starts empty and trusts the anchors alone.
            if (systemRoots && anchors.empty()) {
                store_ = platform::SystemTrustStore::shared();
                return;
            }
            store_ = systemRoots ? platform::SystemTrustStore::extensibleCopy() : X509_STORE_new();
            for (const auto& anchor : anchors) {
                if (store_ != nullptr) {
                    X509_STORE_add_cert(store_, anchor.get());
                }
            }
            // Errors left in the queue could be taken for a failure of the handshake that follows.
            ERR_clear_error();
        });
        return store_;
    }
    // Drops the one reference this snapshot holds, whichever branch made the store. A store that
    // was never made is null, which X509_STORE_free accepts.
    ~TlsSnapshot() { X509_STORE_free(store_); }

private:
    mutable std::once_flag made_;
    mutable X509_STORE* store_ = nullptr;
};

namespace {

// Offers the first client certificate whose chain names an issuer the server asked for (any, when
// the server named none); offers nothing when none fits.
int chooseClientCert(SSL* ssl, void* arg) {
    const auto* snap = static_cast<const HttpTransport::TlsSnapshot*>(arg);
    STACK_OF(X509_NAME)* cas = SSL_get_client_CA_list(ssl);
    int named = cas == nullptr ? 0 : sk_X509_NAME_num(cas);
    auto issuedByNamed = [&](X509* x) {
        X509_NAME* issuer = X509_get_issuer_name(x);
        for (int i = 0; i < named; ++i) {
            if (X509_NAME_cmp(sk_X509_NAME_value(cas, i), issuer) == 0) {
                return true;
            }
        }
        return false;
    };
    const HttpTransport::ClientPair* chosen = nullptr;
    for (const auto& pair : snap->pairs) {
        bool fits = named == 0 || issuedByNamed(pair->leaf.get());
        for (const auto& c : pair->chain) {
            fits = fits || issuedByNamed(c.get());
        }
        if (fits) {
            chosen = pair.get();
            break;
        }
    }
    if (chosen == nullptr) {
        return 1;
    }
    if (SSL_use_certificate(ssl, chosen->leaf.get()) != 1 || SSL_use_PrivateKey(ssl, chosen->key.get()) != 1) {
        ERR_clear_error();
        return 1;
    }
    for (const auto& c : chosen->chain) {
        // The add1 form takes its own reference, so the pair in the snapshot keeps its
        // certificates for other connections.
        SSL_add1_chain_cert(ssl, c.get());
    }
    return 1;
}

} // namespace

HttpTransport::HttpTransport() {
    // curl's global setup has to come before any other curl call, including the share handle made
    // next.
    globalInit();
    share_ = curl_share_init();
    // curl_share_setopt is variadic, so the unary plus is needed to pass the lambda as a plain
    // function pointer. curl names the kind of data, and each kind has its own mutex in
    // shareLocks_.
    curl_share_setopt(
        share_, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
            static_cast<HttpTransport*>(user)->shareLocks_[static_cast<size_t>(data)].lock();
        });
    curl_share_setopt(
        share_, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
            static_cast<HttpTransport*>(user)->shareLocks_[static_cast<size_t>(data)].unlock();
        });
    // The lock callbacks get this pointer back, so the transport must stay at one address for as
    // long as the share is in use.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

HttpTransport::~HttpTransport() {
    // curl refuses to free a share that is still attached to a handle, so handles set up by
    // prepare have to be cleaned up before the transport goes.
    curl_share_cleanup(share_);
}

namespace {

// "scheme://host:port" of a URL, with the scheme's default port filled in; the URL itself when curl
// cannot parse it (the exchange then fails on its own).
std::string hostKeyOf(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return url;
    }
    std::string key;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text != nullptr) {
            key += (key.empty() ? "" : part == CURLUPART_HOST ? "://" : ":") + std::string(text);
        }
        curl_free(text);
    }
    return key;
}

} // namespace

HttpTransport::HostSlot::~HostSlot() {
    // A slot without an owner holds no place, so there is nothing to give back.
    if (owner_ == nullptr) {
        return;
    }
    {
        std::lock_guard lock(owner_->hostsMutex_);
        auto it = owner_->hostsInUse_.find(host_);
        if (it != owner_->hostsInUse_.end() && --it->second == 0) {
            // Dropping the entry at zero keeps the map to hosts in use instead of every host ever
            // contacted.
            owner_->hostsInUse_.erase(it);
        }
    }
    // All waiters are woken because they share one condition variable but may wait for different
    // hosts; waking a single one could pick a thread whose host is still full.
    owner_->hostFreed_.notify_all();
}

// Blocks without a time limit until the host has a free place. With perHost_ at 2, a third call
// for the same host waits until one of the first two slots is destroyed, so a thread that holds
// slots while asking for more can block itself.
HttpTransport::HostSlot HttpTransport::acquireHost(const std::string& url) {
    std::string key = hostKeyOf(url);
    std::unique_lock lock(hostsMutex_);
    hostFreed_.wait(lock, [&] {
        auto it = hostsInUse_.find(key);
        return it == hostsInUse_.end() || it->second < perHost_;
    });
    ++hostsInUse_[key];
    return HostSlot(this, key);
}

void HttpTransport::setConnectionsPerHost(size_t limit) {
    {
        std::lock_guard lock(hostsMutex_);
        // Zero would leave every acquireHost waiting, so it becomes 1. After lowering the limit,
        // slots already given stay valid and new ones wait until the count falls below it.
        perHost_ = limit == 0 ? 1 : limit;
    }
    hostFreed_.notify_all();
}

// The result tells whether the text held a certificate, not whether one was added: a certificate
// already among the anchors is skipped and still gives true.
bool HttpTransport::appendCerts(std::string_view pem) {
    auto certs = parseCertificates(pem);
    std::lock_guard lock(mutex_);
    for (const auto& cert : certs) {
        bool held = std::any_of(anchors_.begin(), anchors_.end(),
                                [&](const std::shared_ptr<X509>& a) { return X509_cmp(a.get(), cert.get()) == 0; });
        if (!held) {
            anchors_.push_back(cert);
        }
    }
    // The next prepare builds new settings; handles already prepared keep the snapshot they hold.
    snapshot_.reset();
    return !certs.empty();
}

void HttpTransport::clearRootCAs() {
    std::lock_guard lock(mutex_);
    systemRoots_ = false;
    anchors_.clear();
    snapshot_.reset();
}

Error HttpTransport::loadKeyPair(std::string_view certPem, std::string_view keyPem) {
    auto pair = std::make_shared<ClientPair>();
    auto certs = parseCertificates(certPem);
    if (certs.empty()) {
        return Error::New("tls: failed to find any PEM data in certificate input");
    }
    // The order of the text counts: the first certificate must be the one that belongs to the key,
    // and the rest are sent as its chain.
    pair->leaf = certs.front();
    pair->chain.assign(certs.begin() + 1, certs.end());
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())),
                                                  BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (key == nullptr) {
        ERR_clear_error();
        return Error::New("tls: failed to find any PEM data in key input");
    }
    pair->key = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
    if (X509_check_private_key(pair->leaf.get(), key) != 1) {
        // Called for its side effect of emptying the error queue; the reason itself is not used.
        opensslReason();
        return Error::New("tls: private key does not match public key");
    }
    // Parsing and checking are done before the lock is taken, so a bad pair changes nothing and
    // slow work does not hold up other threads.
    std::lock_guard lock(mutex_);
    pairs_.push_back(std::move(pair));
    snapshot_.reset();
    return {};
}

void HttpTransport::clearCerts() {
    std::lock_guard lock(mutex_);
    pairs_.clear();
    snapshot_.reset();
}

void HttpTransport::disableKeepAlive() {
    std::lock_guard lock(mutex_);
    keepAlive_ = false;
}

bool HttpTransport::keepAlive() const {
    std::lock_guard lock(mutex_);
    return keepAlive_;
}

void HttpTransport::setProxy(std::string url) {
    std::lock_guard lock(mutex_);
    proxy_ = std::move(url);
}

std::string HttpTransport::proxy() const {
    std::lock_guard lock(mutex_);
    return proxy_;
}

// The caller holds mutex_. Handles prepared between two changes share one snapshot, and with it
// one trust store.
std::shared_ptr<const HttpTransport::TlsSnapshot> HttpTransport::snapshotLocked() {
    if (!snapshot_) {
        auto snap = std::make_shared<TlsSnapshot>();
        snap->systemRoots = systemRoots_;
        snap->anchors = anchors_;
        snap->pairs = pairs_;
        snapshot_ = std::move(snap);
    }
    return snapshot_;
}

// curl is given the address of hold, not a copy, so the caller must keep that variable in place
// and alive until the handle's transfer is over.
void HttpTransport::prepare(CURL* easy, std::shared_ptr<const TlsSnapshot>& hold) {
    bool keepAlive = true;
    std::string proxy;
    {
        // One lock covers all three reads, so a handle does not mix settings from before and after
        // a change.
        std::lock_guard lock(mutex_);
        hold = snapshotLocked();
        keepAlive = keepAlive_;
        proxy = proxy_;
    }
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kIdleConnections);
    // Keeps curl from using signals for timeouts, which is unsuitable in a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The roots come from the snapshot's store, installed into each new connection's context.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &hold);
    curl_easy_setopt(
        easy, CURLOPT_SSL_CTX_FUNCTION, +[](CURL*, void* sslctx, void* parm) -> CURLcode {
            auto* ctx = static_cast<SSL_CTX*>(sslctx);
            const auto& snap = *static_cast<std::shared_ptr<const TlsSnapshot>*>(parm);
            X509_STORE* store = snap->trustStore();
            // Failing here ends the connection attempt instead of continuing without the
            // snapshot's roots.
            if (store == nullptr) {
                return CURLE_OUT_OF_MEMORY;
            }
            // SSL_CTX_set_cert_store takes over one reference. Without this extra one, freeing the
            // context would also use up the snapshot's reference.
            X509_STORE_up_ref(store);
            SSL_CTX_set_cert_store(ctx, store);
            if (!snap->pairs.empty()) {
                // The context gets its own reference to the snapshot because a pooled connection
                // can outlive hold, while the certificate callback receives just a raw pointer.
                auto held = std::make_unique<std::shared_ptr<const TlsSnapshot>>(snap);
                SSL_CTX_set_ex_data(ctx, snapshotIndex(), held.get());
                SSL_CTX_set_cert_cb(ctx, chooseClientCert, const_cast<TlsSnapshot*>(held->get()));
                // From here the context's free callback deletes the reference; keeping it in held
                // as well would delete it twice.
                held.release();
            }
            return CURLE_OK;
        });
    // An empty proxy text switches proxies off, including the process environment's variables.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    // No bypass list: an explicit empty one also keeps curl from reading "no_proxy".
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 3L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 3L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 200L);
    if (!keepAlive) {
        // Both are needed: the first closes the connection after this transfer, the second keeps
        // the transfer from picking up one already in the pool.
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    }
}

} // namespace worker::ssl
