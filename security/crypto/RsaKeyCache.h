#pragma once
// The RSA public keys a caller keeps across its enciphering calls. While a Scope of a cache is open on a
// thread, the library's import of a modulus text the cache holds gives the kept key instead of parsing
// the text again, and a key parsed meanwhile is kept with its text. A key is only used for the exact
// text it was made from, so a changed text is parsed (and its failure reported) at once. Public keys
// only: nothing secret is kept.
#include <cstddef>
#include <string>

#include <openssl/evp.h>

namespace pelk {

class RsaKeyCache {
public:
    RsaKeyCache() = default;
    ~RsaKeyCache();
    RsaKeyCache(const RsaKeyCache&) = delete;
    RsaKeyCache& operator=(const RsaKeyCache&) = delete;

    // Makes the cache the one the thread's imports use until the scope ends (scopes nest).
    class Scope {
    public:
        explicit Scope(RsaKeyCache& cache);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        RsaKeyCache* previous_;
    };

    // The key kept for exactly this text by the thread's open cache, as a new reference; null when none.
    static EVP_PKEY* keptKey(const char* modulusText);
    // Keeps a new reference to the key made from the text in the thread's open cache, if there is one.
    static void keep(const char* modulusText, EVP_PKEY* key);

private:
    // The envelope key and the platform key: what one request uses at most.
    static constexpr size_t kMostKept = 2;
    struct Entry {
        std::string text;
        EVP_PKEY* key = nullptr;
    };
    Entry entries_[kMostKept];
    // The entry a new text replaces: the one not used last.
    size_t next_ = 0;
};

} // namespace pelk
