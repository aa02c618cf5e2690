#pragma once
// Shared helpers of the SM2 modules: error entries, the scalar source and its lengthening, field
// sizes and the Z value. Not part of the exported surface.
#include <cstddef>

#include <openssl/bn.h>
#include <openssl/ec.h>

namespace zev::sm2 {

enum class Module { Dsa, Dh, Ed };

void raiseError(Module module, int reason, const char* func);

// Draws a scalar uniformly from [1, order - 1]; 0 when the random source fails.
int drawScalar(BIGNUM* k, const BIGNUM* order);

// A source of scalars that replaces the random one on the calling thread (known-answer tests);
// null restores the random source. Returns 1 with k set, 0 for failure.
using ScalarSource = int (*)(BIGNUM* k, const BIGNUM* order, void* arg);
void setScalarSourceForThread(ScalarSource source, void* arg);

// out = k + n, or k + 2n when k + n is not longer than n, so every secret multiplication runs
// over a scalar one bit longer than the order.
int lengthenScalar(BIGNUM* out, const BIGNUM* k, const BIGNUM* order);

// Octets of one field element: ceil(degree / 8).
int fieldBytes(const EC_GROUP* group);

// Z = SM3(ENTL || id || a || b || xG || yG || xP || yP) for a prime-field group; 1 or -1.
int computeZ(const unsigned char* id, size_t idLen, const EC_GROUP* group, const EC_POINT* point, unsigned char z[32]);

// Fills outLen bytes with SM3(z || counter) for counters 1, 2, ... (big-endian).
void sm3Kdf(const unsigned char* z, size_t zLen, unsigned char* out, size_t outLen);

} // namespace zev::sm2
