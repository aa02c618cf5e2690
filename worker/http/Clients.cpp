/*
 * Builds the TLS transports of the process and points the shared HTTP clients at them. A registry
 * load makes new transports, fills them with trust anchors and client certificates from JSON data,
 * and then setClientTransport hands them to the clients. The resource transport has to be made
 * before the RSA transaction transport, because refreshCertsAndCA writes RSA members to whichever
 * resource transport is current. Transport pointers, proxy and keep-alive switch share one mutex,
 * so settings are remembered for transports made later as well as applied to those in place.
 * ClientTransports forwards the registry's steps to the same set.
 */
#include "worker/http/Clients.h"

#include "worker/env/Environ.h"
#include "worker/log/Log.h"
#include "worker/rules/Rules.h"
#include "worker/ssl/RsaSSL.h"

namespace worker {
namespace {

std::unique_ptr<Clients>& instance() {
    static std::unique_ptr<Clients> clients;
    return clients;
}

// The configuration holds only the Base64 body, so the PEM marker lines are added here; the body
// goes in unchanged, without rewrapping.
std::string pemBlock(std::string_view type, std::string_view base64) {
    std::string pem = "-----BEGIN " + std::string(type) + "-----\n";
    pem += base64;
    pem += "\n-----END " + std::string(type) + "-----\n";
    return pem;
}

// The "bindca" switch: JSON true or the text "true".
bool bindsOnlyConfiguredAnchors(const JsonValue& server) {
    JsonValue flag = server.get("bindca");
    return (flag.type() == JsonType::Boolean && flag.getBool()) || (flag.isString() && flag.getString() == "true");
}

bool validProxyUrl(const std::string& value, std::string& error) {
    size_t scheme = value.find("://");
    if (scheme == std::string::npos || scheme == 0) {
        error = "missing scheme";
        return false;
    }
    for (char c : value) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            error = "invalid character in URL";
            return false;
        }
    }
    if (scheme + 3 >= value.size()) {
        error = "missing host";
        return false;
    }
    return true;
}

} // namespace

Clients& Clients::Get() {
    auto& clients = instance();
    static std::once_flag once;
    std::call_once(once, [&] {
        if (!clients) {
            clients = std::make_unique<Clients>();
        }
    });
    return *clients;
}

// Get() comes first to use up its once-flag. Replacing the set destroys the old one, so references
// taken from earlier Get() calls must not be used afterwards.
void Clients::ResetForTest() {
    Get();
    instance() = std::make_unique<Clients>();
}

// RSAClient and GMClient are left without a jar. netClient needs no entry of its own, because it
// wraps netHttpClient.
Clients::Clients() {
    for (HttpClient* c : {&RSAClientHostMap, &GMClientHostMap, netHttpClient.get(), &netClient1}) {
        c->setCookieJar(netCookiejar);
    }
}

// The HTTP client is shared, not copied, so a later setTransport or setTimeout on netHttpClient
// also takes effect for the retrying client. This also means netHttpClient must stay declared
// before netClient in the class.
retry::Client Clients::makeNetClient(std::shared_ptr<HttpClient> http) {
    retry::Client c;
    c.HTTPClient = std::move(http);
    c.RetryMax = 1;
    c.RetryWaitMin = std::chrono::seconds(1);
    c.RetryWaitMax = std::chrono::seconds(30);
    c.CheckRetry = retry::ResourceRetryPolicy;
    c.Backoff = retry::DefaultBackoff;
    return c;
}

// Returns a shared pointer copied under the lock, so the caller's transport stays alive when a
// later load replaces the member. The three getters below work the same way.
std::shared_ptr<ssl::Transport> Clients::transactionRSA() const {
    std::lock_guard lock(mutex_);
    return transactionRSA_;
}

std::shared_ptr<ssl::Transport> Clients::transactionGM() const {
    std::lock_guard lock(mutex_);
    return transactionGM_;
}

std::shared_ptr<ssl::Transport> Clients::resourceNet() const {
    std::lock_guard lock(mutex_);
    return resourceNet_;
}

std::shared_ptr<ssl::Transport> Clients::netTransport1() const {
    std::lock_guard lock(mutex_);
    return netTransport1_;
}

void Clients::newResourceTransport() {
    auto t = ssl::NewRsaSSL();
    std::lock_guard lock(mutex_);
    // The proxy is set before the transport is published, under the lock setHttpProxy also takes,
    // so a proxy change cannot slip in between.
    t->t->setProxy(proxy_);
    resourceNet_ = std::move(t);
}

void Clients::newTransactionTransport(const std::string& kind, const Bytes& data) {
    auto t = ssl::NewRsaSSL();
    {
        std::lock_guard lock(mutex_);
        t->t->setProxy(proxy_);
        if (kind == "GM") {
            transactionGM_ = t;
        } else {
            if (keepAliveOff_) {
                t->DisableKeepAlive();
            }
            transactionRSA_ = t;
        }
    }
    // Runs after the lock is released: refreshCertsAndCA calls getters that take mutex_ again, and
    // a std::mutex locked twice by one thread would deadlock.
    refreshCertsAndCA(data, kind);
}

// New transports reach the clients only through this call; until then the clients keep their
// earlier binding. A transport not yet made is passed on as null.
void Clients::setClientTransport() {
    std::shared_ptr<ssl::Transport> rsa = transactionRSA();
    std::shared_ptr<ssl::Transport> gm = transactionGM();
    std::shared_ptr<ssl::Transport> resource = resourceNet();
    RSAClient.setTransport(rsa ? rsa->HTTPTransport() : nullptr);
    RSAClientHostMap.setTransport(rsa ? rsa->HTTPTransport() : nullptr);
    GMClient.setTransport(gm ? gm->HTTPTransport() : nullptr);
    GMClientHostMap.setTransport(gm ? gm->HTTPTransport() : nullptr);
    netHttpClient->setTransport(resource ? resource->HTTPTransport() : nullptr);
}

void Clients::refreshCertsAndCA(const Bytes& bytes, const std::string& kind) {
    bool gm = kind == "GM";
    std::shared_ptr<ssl::Transport> transport = gm ? transactionGM() : transactionRSA();
    std::shared_ptr<ssl::Transport> resource = resourceNet();
    std::string serverKey = gm ? "GM_tls_server" : "tls_server";
    std::string clientKey = gm ? "GM_tls_client" : "tls_client";
    JsonDocument data = JsonDocument::parse(ByteToStr(bytes));
    // Members of the resource transport's own kind ("RSA") reach it as well.
    bool alsoResource = resource && !gm && resource->TLSType() == "RSA";
    // An absent member leaves the transport's anchors as they are, and a transport that does not
    // exist yet is skipped.
    if (data.find({serverKey}).exists()) {
        if (transport) {
            bindCA(data, serverKey, *transport);
        }
        if (alsoResource) {
            bindCA(data, serverKey, *resource);
        }
    }
    if (data.find({clientKey}).exists()) {
        if (transport) {
            bindCerts(data, clientKey, *transport);
        }
        if (alsoResource) {
            bindCerts(data, clientKey, *resource);
        }
    }
}

void Clients::buildNetClient1Once(const std::function<void()>& build) {
    // Held while building, so a concurrent first fetch waits for the transport instead of racing it.
    std::lock_guard lock(buildMutex_);
    if (netClient1Built_) {
        return;
    }
    // Set before building, so a build that throws is not tried again. The separate build mutex
    // lets build call functions that take mutex_, such as initNetClient1, but build must not call
    // this function again.
    netClient1Built_ = true;
    build();
}

// Certificates and anchors are loaded while the transport is still local; only then is it
// published with the current proxy and keep-alive setting, and bound to netClient1.
void Clients::initNetClient1(const Bytes& bytes, const std::string& serverKey, const std::string& clientKey) {
    auto t = ssl::NewRsaSSL();
    JsonDocument data = JsonDocument::parse(ByteToStr(bytes));
    bindCerts(data, clientKey, *t);
    if (data.find({serverKey}).exists()) {
        bindCA(data, serverKey, *t);
    }
    {
        std::lock_guard lock(mutex_);
        t->t->setProxy(proxy_);
        if (keepAliveOff_) {
            t->DisableKeepAlive();
        }
        netTransport1_ = t;
    }
    netClient1.setTransport(t->HTTPTransport());
}

// An empty or malformed value leaves the proxy set earlier in force.
void Clients::setHttpProxy(Environ& environment) {
    std::string value = environment.GetEnv("httpProxy");
    if (value.empty()) {
        return;
    }
    std::string error;
    if (!validProxyUrl(value, error)) {
        SW_TRACE("Failed to resolve httpProxy:", value, error);
        return;
    }
    std::lock_guard lock(mutex_);
    // Kept for transports made later; the loop below covers those that exist now.
    proxy_ = value;
    for (const auto& t : {transactionRSA_, transactionGM_, resourceNet_, netTransport1_}) {
        if (t) {
            t->HTTPTransport()->setProxy(value);
        }
    }
    SW_TRACEF("Successfully obtain httpProxy: %s and set it at client", value);
}

void Clients::disableKeepAlive() {
    std::lock_guard lock(mutex_);
    keepAliveOff_ = true;
    for (const auto& t : {transactionRSA_, netTransport1_}) {
        if (t) {
            t->DisableKeepAlive();
        }
    }
}

void Clients::setTimeout(std::chrono::seconds timeout) {
    for (HttpClient* c : {netHttpClient.get(), &RSAClientHostMap, &GMClientHostMap, &RSAClient, &GMClient}) {
        c->setTimeout(timeout);
    }
}

void bindCA(const JsonDocument& data, const std::string& key, ssl::Transport& transport) {
    JsonValue server = data.find({key});
    if (bindsOnlyConfiguredAnchors(server)) {
        // Must come before the loop, or it would drop the configured anchors too. With the switch
        // on and an empty "ca" list, no anchor is added back.
        transport.ClearRootCAs();
    }
    for (const JsonValue& ca : server.get("ca").elements()) {
        // The text is taken as written: escapes are not decoded, so it must be one Base64 line.
        if (!transport.AppendCerts(pemBlock("CERTIFICATE", ca.rawString()))) {
            SW_TRACEF("Custom CA: Failed to parse CA certificate. %s for %s\n", key, transport.TLSType());
        }
    }
}

// Entries are handled one by one: one with a missing or non-text member, or a pair that fails to
// load, is logged and the rest still load.
void bindCerts(const JsonDocument& data, const std::string& key, ssl::Transport& transport) {
    // The PEM label names the key encoding: PKCS#8 for "PRIVATE KEY", PKCS#1 for "RSA PRIVATE
    // KEY". Every key name other than "GM_tls_client" takes the RSA label, whatever name
    // initNetClient1 is given.
    const char* keyType = key == "GM_tls_client" ? "PRIVATE KEY" : "RSA PRIVATE KEY";
    for (const JsonValue& entry : data.find({key, "certs"}).elements()) {
        JsonValue cert = entry.get("cert");
        if (!cert.isString()) {
            SW_TRACE("Mutual Auth/2-Way SSL: Failed to parse client certificate:",
                     stringMemberError(cert.exists(), cert.raw()));
            continue;
        }
        JsonValue privateKey = entry.get("key");
        if (!privateKey.isString()) {
            SW_TRACE("Mutual Auth/2-Way SSL: Failed to parse client private key:",
                     stringMemberError(privateKey.exists(), privateKey.raw()));
            continue;
        }
        Error err =
            transport.LoadKeyPair(pemBlock("CERTIFICATE", cert.getString()), pemBlock(keyType, privateKey.getString()));
        if (err) {
            SW_TRACE(err);
        }
    }
}

// These overrides fetch the set on each call instead of keeping a reference, so they still work
// after ResetForTest has replaced it.
void ClientTransports::newResourceTransport() {
    Clients::Get().newResourceTransport();
}

void ClientTransports::newTransactionTransport(const std::string& kind, const Bytes& registryData) {
    Clients::Get().newTransactionTransport(kind, registryData);
}

void ClientTransports::setClientTransport() {
    Clients::Get().setClientTransport();
}

void ClientTransports::initNetClient1(const Bytes& registryData, const std::string& serverKey,
                                      const std::string& clientKey) {
    Clients::Get().initNetClient1(registryData, serverKey, clientKey);
}

} // namespace worker
