/*
 * Keeps parsed RSA keys for reuse in a two-entry store, chosen by a thread-local pointer that the
 * innermost open Scope sets and its end restores. With no Scope open, lookups give null and
 * insertions do nothing. Each filled entry owns one reference, dropped on replacement or
 * destruction.
 */
#include "security/crypto/RsaKeyCache.h"

namespace pelk {

namespace {

thread_local RsaKeyCache* current = nullptr;

} // namespace

RsaKeyCache::~RsaKeyCache() {
    for (Entry& entry : entries_) {
        EVP_PKEY_free(entry.key);
    }
}

RsaKeyCache::Scope::Scope(RsaKeyCache& cache) : previous_(current) {
    current = &cache;
}

RsaKeyCache::Scope::~Scope() {
    current = previous_;
}

EVP_PKEY* RsaKeyCache::keptKey(const char* modulusText) {
    RsaKeyCache* cache = current;
    if (cache == nullptr || modulusText == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < kMostKept; ++i) {
        Entry& entry = cache->entries_[i];
        if (entry.key != nullptr && entry.text == modulusText && EVP_PKEY_up_ref(entry.key) == 1) {
            // A hit on entry 0 sets next_ to 1, so the key just used survives the next insertion.
            cache->next_ = (i + 1) % kMostKept;
            return entry.key;
        }
    }
    return nullptr;
}

void RsaKeyCache::keep(const char* modulusText, EVP_PKEY* key) {
    RsaKeyCache* cache = current;
    if (cache == nullptr || modulusText == nullptr || key == nullptr || EVP_PKEY_up_ref(key) != 1) {
        return;
    }
    Entry& entry = cache->entries_[cache->next_];
    EVP_PKEY_free(entry.key);
    entry.text = modulusText;
    entry.key = key;
    cache->next_ = (cache->next_ + 1) % kMostKept;
}

} // namespace pelk
