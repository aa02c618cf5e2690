/*
 * Decides whether a server's certificate chain is trusted for a host, using OpenSSL's verifier. A
 * trust copies the process-wide default anchors when it is made, and setAnchorCertificates can
 * replace them for that trust alone. evaluate() picks a store from those anchors or the system,
 * offers the remaining certificates as helpers for building the path, sets purpose, time and host,
 * and runs the check. The chain and host never change after construction; the anchors are guarded
 * by the object's mutex_ and the defaults by a separate global one.
 */
#include "platform/security/ServerTrust.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/SystemTrustStore.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace platform {

namespace {

std::mutex gDefaultsMutex;

// Returns a reference to the shared value, so callers hold gDefaultsMutex for as long as they use
// it.
std::optional<ServerTrust::Certificates>& defaultAnchors() {
    static Immortal<std::optional<ServerTrust::Certificates>> anchors;
    return anchors.get();
}

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};
// Frees the stack but not the certificates in it, which belong to the Certificate objects.
// sk_X509_pop_free would release references that this code never took.
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

// The system's store is read once per process and shared: verifying with a store only reads it.
X509_STORE* systemStore() {
    static X509_STORE* store = SystemTrustStore::shared();
    return store;
}

// The buffer fits an IPv6 address, the larger of the two; the parsed bytes are not used. inet_pton
// returns 1 only for a well-formed address.
bool isIpAddress(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

// The defaults are copied at this moment, so changing them later does not affect a trust that
// already exists.
ServerTrust::ServerTrust(Key, Certificates chain, std::string host)
    : chain_(std::move(chain)), host_(std::move(host)), anchors_(defaultAnchorCertificates()) {}

std::shared_ptr<ServerTrust> ServerTrust::make(Certificates chain, std::string host) {
    // Lets leaf() and evaluate() use the entries without null checks. If the first entry was null,
    // the next one becomes the leaf.
    std::erase(chain, nullptr);
    return std::make_shared<ServerTrust>(Key(), std::move(chain), std::move(host));
}

std::shared_ptr<Certificate> ServerTrust::leaf() const {
    return chain_.empty() ? nullptr : chain_.front();
}

void ServerTrust::setAnchorCertificates(std::optional<Certificates> anchors) {
    std::lock_guard<std::mutex> guard(mutex_);
    anchors_ = std::move(anchors);
}

std::optional<ServerTrust::Certificates> ServerTrust::anchorCertificates() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return anchors_;
}

void ServerTrust::setDefaultAnchorCertificates(std::optional<Certificates> anchors) {
    std::lock_guard<std::mutex> guard(gDefaultsMutex);
    defaultAnchors() = std::move(anchors);
}

std::optional<ServerTrust::Certificates> ServerTrust::defaultAnchorCertificates() {
    std::lock_guard<std::mutex> guard(gDefaultsMutex);
    return defaultAnchors();
}

bool ServerTrust::evaluate(std::string* failure) const {
    // Every refusal goes through here, so the error queue is cleared and the result is false
    // whether or not the caller wants the reason.
    auto fail = [failure](std::string why) {
        if (failure) {
            *failure = std::move(why);
        }
        ERR_clear_error();
        return false;
    };
    if (chain_.empty()) {
        return fail("the server sent no certificate");
    }
    if (host_.empty()) {
        return fail("no host to check the certificate against");
    }

    // One copy serves the whole evaluation: a concurrent setAnchorCertificates cannot change it
    // midway, and its shared pointers keep the anchors alive.
    std::optional<Certificates> anchors = anchorCertificates();
    StorePtr ownStore;
    X509_STORE* store = nullptr;
    // An empty list differs from no list: it builds an empty store, so no chain can reach an
    // anchor, while no list means the system's store.
    if (anchors) {
        ownStore.reset(X509_STORE_new());
        if (!ownStore) {
            return fail("out of memory");
        }
        for (const auto& anchor : *anchors) {
            if (anchor) {
                X509_STORE_add_cert(ownStore.get(), anchor->x509());
            }
        }
        store = ownStore.get();
    } else {
        store = systemStore();
        if (store == nullptr) {
            return fail("no system certificate store");
        }
    }

    // Declared before ctx, as ownStore is, so both outlive it: the context borrows them and is
    // destroyed first.
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    if (!untrusted) {
        return fail("out of memory");
    }
    // Starts at 1 because the leaf is passed on its own. These certificates may link the leaf to
    // an anchor but are not anchors themselves.
    for (size_t i = 1; i < chain_.size(); ++i) {
        sk_X509_push(untrusted.get(), chain_[i]->x509());
    }
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, chain_.front()->x509(), untrusted.get()) != 1) {
        return fail("cannot set up the evaluation");
    }
    // Borrowed from ctx and not freed here. The settings below must be in place before
    // X509_verify_cert runs.
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // Validity is judged at the platform clock's wall time, so virtual time decides expiry in tests.
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(Clock::current()->wallMicros() / 1000000));
    if (anchors) {
        // A set anchor is trusted as it is, even when it is not a self-signed root.
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    }
    // Addresses and names are matched against different kinds of entry in the certificate, so the
    // host must go to the matching setter.
    if (isIpAddress(host_)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) != 1) {
            return fail("bad IP address");
        }
    } else {
        // Refuses a wildcard that covers part of a label, such as "w*", while a label that is just
        // "*" may still match.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, host_.c_str(), host_.size()) != 1) {
            return fail("bad host name");
        }
    }
    // Only 1 means trusted; 0 and negative results both refuse. The context holds the cause, which
    // becomes the reason text.
    if (X509_verify_cert(ctx.get()) != 1) {
        int code = X509_STORE_CTX_get_error(ctx.get());
        return fail(X509_verify_cert_error_string(code));
    }
    return true;
}

} // namespace platform
