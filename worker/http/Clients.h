// The worker's process-wide TLS transports and HTTP clients: which client is bound to which
// transport, how the registry and the central configuration add trust anchors and client
// certificates to them, the HTTP proxy, the keep-alive switch and the time-outs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/http/CookieJar.h"
#include "worker/http/HttpClient.h"
#include "worker/json/JsonDocument.h"
#include "worker/registry/RegistryOwner.h"
#include "worker/retry/Client.h"
#include "worker/ssl/Transport.h"

namespace worker {

class Environ;

class Clients {
public:
    // The process's set.
    static Clients& Get();
    // A fresh set: clients without transports, default time-outs, no proxy. Only for tests.
    static void ResetForTest();

    // Clients (overall time-outs 60 s, the central fetch 16 s; the host-map clients hand redirect
    // answers back, the others follow them).
    HttpClient RSAClient{std::chrono::seconds(60), true};
    HttpClient RSAClientHostMap{std::chrono::seconds(60), false};
    HttpClient GMClient{std::chrono::seconds(60), true};
    HttpClient GMClientHostMap{std::chrono::seconds(60), false};
    // The HTTP client inside netClient.
    std::shared_ptr<HttpClient> netHttpClient = std::make_shared<HttpClient>(std::chrono::seconds(60), true);
    HttpClient netClient1{std::chrono::seconds(16), true};
    // The retrying client of the downloads: at most two attempts, 1 s apart (or a 429's Retry-After).
    retry::Client netClient = makeNetClient(netHttpClient);

    std::shared_ptr<ssl::Transport> transactionRSA() const;
    std::shared_ptr<ssl::Transport> transactionGM() const;
    std::shared_ptr<ssl::Transport> resourceNet() const;
    std::shared_ptr<ssl::Transport> netTransport1() const;

    // Each registry load: a fresh resourceNet; a fresh transaction transport of kind "GM" or "RSA"
    // with the kind's members of the registry data applied.
    void newResourceTransport();
    void newTransactionTransport(const std::string& kind, const Bytes& data);
    // Binds the four transaction clients and netClient's HTTP client to the current transports.
    void setClientTransport();
    // Applies the trust anchors and client certificates of kind ("GM", else "RSA") from a
    // configuration document; members of kind "RSA" also reach resourceNet.
    void refreshCertsAndCA(const Bytes& data, const std::string& kind);
    // Runs build (which makes the central-fetch transport) on the first call of the process only.
    void buildNetClient1Once(const std::function<void()>& build);
    // Builds the central-fetch transport from the registry data and binds netClient1 to it.
    void initNetClient1(const Bytes& data, const std::string& serverKey, const std::string& clientKey);
    // The environment's "httpProxy" as the fixed proxy of every transport (later ones included).
    void setHttpProxy(Environ& environment);
    // Keep-alive off for transactionRSA and the central-fetch transport (environment "connection" empty).
    void disableKeepAlive();
    // The registry's time-out for the five shared clients (netClient1 keeps its own).
    void setTimeout(std::chrono::seconds timeout);

    // Use Get() for the process's set.
    Clients();

    // The jar with the public-suffix list, shared by the host-map clients, netClient and netClient1.
    std::shared_ptr<CookieJar> netCookiejar = std::make_shared<CookieJar>(true);

private:
    static retry::Client makeNetClient(std::shared_ptr<HttpClient> http);

    mutable std::mutex mutex_;
    std::shared_ptr<ssl::Transport> transactionRSA_;
    std::shared_ptr<ssl::Transport> transactionGM_;
    std::shared_ptr<ssl::Transport> resourceNet_;
    std::shared_ptr<ssl::Transport> netTransport1_;
    std::string proxy_;
    bool keepAliveOff_ = false;
    std::mutex buildMutex_;
    bool netClient1Built_ = false;
};

// The two halves of refreshCertsAndCA, on one transport.
void bindCA(const JsonDocument& data, const std::string& key, ssl::Transport& transport);
void bindCerts(const JsonDocument& data, const std::string& key, ssl::Transport& transport);

// The registry's transport steps carried out on the process's clients.
class ClientTransports : public RegistryTransports {
public:
    void newResourceTransport() override;
    void newTransactionTransport(const std::string& kind, const Bytes& registryData) override;
    void setClientTransport() override;
    void initNetClient1(const Bytes& registryData, const std::string& serverKey, const std::string& clientKey) override;
};

} // namespace worker
