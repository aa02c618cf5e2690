// The envelope and platform key slots and the hex-parameter curve builder.
#include "security/crypto/KeySlots.h"

#include <cstdlib>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include "security/crypto/CryptoInternal.h"

namespace {

// The library's own NUL-terminated copy of a key text, or none.
struct Slot {
    // Null means the slot is empty. A stored text is never empty, because fill refuses one.
    char* text = nullptr;

    void clear() {
        if (text != nullptr) {
            // OPENSSL_cleanse is used because a plain memset just before free may be optimised
            // away.
            OPENSSL_cleanse(text, std::strlen(text));
            std::free(text);
            // Marks the slot empty, so a second clear does nothing and the getters stop handing
            // out freed memory.
            text = nullptr;
        }
    }

    int fill(const char* value) {
        if (value == nullptr) {
            return 0;
        }
        // The old text goes before the new one is measured, so an empty value or a failed
        // allocation leaves the slot empty. The value must therefore not point into the slot's own
        // text.
        clear();
        size_t len = std::strlen(value);
        if (len == 0) {
            return 0;
        }
        text = static_cast<char*>(std::malloc(len + 1));
        if (text == nullptr) {
            return 0;
        }
        std::memcpy(text, value, len + 1);
        return 1;
    }
};

Slot envelopeSlot;
Slot platformSlot;

} // namespace

namespace pelk {
// Lends the slot's own memory: the pointer is valid until the slot is next filled or finalize
// runs, and the caller must not free it.
const char* envelopeKey() {
    return envelopeSlot.text;
}
const char* platformKey() {
    return platformSlot.text;
}
} // namespace pelk

extern "C" {

int initializeWithEnvelopPublicKey(const char* text) {
    return envelopeSlot.fill(text);
}

int initializeWithPlatformPublicKey(const char* text) {
    return platformSlot.fill(text);
}

int finalize(void) {
    platformSlot.clear();
    // Read before the slot is cleared, since afterwards it would always be 0.
    int hadEnvelope = envelopeSlot.text != nullptr ? 1 : 0;
    envelopeSlot.clear();
    return hadEnvelope;
}

int getDegree(void) {
    return 83;
}

EC_GROUP* getUDFCurve(const char* p, const char* a, const char* b, const char* gx, const char* gy, const char* n) {
    const char* texts[6] = {p, a, b, gx, gy, n};
    // Null entries make BN_hex2bn allocate the numbers and let the cleanup loop run after a parse
    // that stopped halfway.
    BIGNUM* bn[6] = {};
    EC_GROUP* group = nullptr;
    EC_POINT* g = nullptr;
    BN_CTX* ctx = BN_CTX_new();
    bool ok = ctx != nullptr;
    for (int i = 0; i < 6 && ok; ++i) {
        ok = texts[i] != nullptr && BN_hex2bn(&bn[i], texts[i]) > 0;
    }
    ok = ok && BN_check_prime(bn[0], ctx, nullptr) == 1;
    if (ok) {
        group = EC_GROUP_new_curve_GFp(bn[0], bn[1], bn[2], ctx);
        g = group == nullptr ? nullptr : EC_POINT_new(group);
        ok = g != nullptr && EC_POINT_set_affine_coordinates(group, g, bn[3], bn[4], ctx) == 1 &&
             EC_POINT_is_on_curve(group, g, ctx) == 1 && EC_GROUP_set_generator(group, g, bn[5], BN_value_one()) == 1;
    }
    // The group is released only on failure; on success it passes to the caller. The generator
    // point is freed either way, because the group keeps its own copy.
    if (!ok) {
        EC_GROUP_free(group);
        group = nullptr;
    }
    EC_POINT_free(g);
    for (BIGNUM* v : bn) {
        BN_free(v);
    }
    BN_CTX_free(ctx);
    return group;
}
}
