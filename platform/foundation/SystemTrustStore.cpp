#include "platform/foundation/SystemTrustStore.h"

#include <atomic>
#include <mutex>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

namespace platform {

namespace {

std::atomic<size_t> gLoads{0};

// Never freed: TLS connections of threads that run until the process ends hold references to it.
X509_STORE* loadedStore() {
    static X509_STORE* store = [] {
        X509_STORE* made = X509_STORE_new();
        if (made != nullptr && X509_STORE_set_default_paths(made) != 1) {
            // System roots that cannot be read leave an empty pool: nothing is trusted by them.
            ERR_clear_error();
        }
        gLoads.fetch_add(1);
        return made;
    }();
    return store;
}

} // namespace

X509_STORE* SystemTrustStore::shared() {
    X509_STORE* store = loadedStore();
    if (store != nullptr) {
        X509_STORE_up_ref(store);
    }
    return store;
}

X509_STORE* SystemTrustStore::extensibleCopy() {
    X509_STORE* copy = X509_STORE_new();
    X509_STORE* system = loadedStore();
    if (copy == nullptr || system == nullptr) {
        return copy;
    }
    // The certificates are shared by reference; only the list that holds them is the copy's own. The
    // folder is searched by the copy itself, as the shared store searches it, only when a chain needs it.
    STACK_OF(X509)* certificates = X509_STORE_get1_all_certs(system);
    for (int i = 0; certificates != nullptr && i < sk_X509_num(certificates); ++i) {
        X509_STORE_add_cert(copy, sk_X509_value(certificates, i));
    }
    sk_X509_pop_free(certificates, X509_free);
    X509_LOOKUP* folder = X509_STORE_add_lookup(copy, X509_LOOKUP_hash_dir());
    if (folder != nullptr) {
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    }
    ERR_clear_error();
    return copy;
}

size_t SystemTrustStore::loadCount() {
    return gLoads.load();
}

} // namespace platform
