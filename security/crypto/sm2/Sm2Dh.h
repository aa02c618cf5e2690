#pragma once
// SM2 key agreement (GB/T 32918.3, without the optional confirmation hashes), module SM2DH, with
// its SM3 key-derivation function and the module's method table.
#include <cstddef>

#include <openssl/ec.h>

extern "C" {

// A key-derivation function: fills *outLen bytes of out from z and returns out.
typedef void* (*SM2DH_KDF)(const void* z, size_t zLen, void* out, size_t* outLen);

typedef struct sm2dh_method_st {
    const char* name;
    int (*compute_key)(int initiator, void* out, size_t outLen, const unsigned char* peerId, size_t peerIdLen,
                       const EC_POINT* peerPublic, const EC_POINT* peerEphemeral, const unsigned char* ownId,
                       size_t ownIdLen, EC_KEY* ownKey, EC_KEY* ownEphemeralKey, SM2DH_KDF kdf);
    int flags;
    char* app_data;
} SM2DH_METHOD;

extern const char SM2DH_version[];

const SM2DH_METHOD* SM2DH_OpenSSL(void);
void SM2DH_set_default_method(const SM2DH_METHOD* method);
const SM2DH_METHOD* SM2DH_get_default_method(void);

// The shared key: with a kdf, outLen derived bytes; without one, the first bytes of
// xU || yU || ZA || ZB. Returns the number of bytes written, or -1.
int SM2DH_compute_key(int initiator, void* out, size_t outLen, const unsigned char* peerId, size_t peerIdLen,
                      const EC_POINT* peerPublic, const EC_POINT* peerEphemeral, const unsigned char* ownId,
                      size_t ownIdLen, EC_KEY* ownKey, EC_KEY* ownEphemeralKey, SM2DH_KDF kdf);

// SM3 KDF: SM3(z || counter) for counters 1, 2, ... (32-bit big-endian) until *outLen bytes.
void* SM2DH_SM3KDF(const void* z, size_t zLen, void* out, size_t* outLen);
}
