#pragma once
// Keys and OpenSSL counterparts for the SM2 tests: our EC_KEY on a given group, the same key as an
// OpenSSL SM2 EVP_PKEY, OpenSSL's SM2 operations, and a scripted scalar source.
#include <memory>
#include <string>
#include <vector>

#include <openssl/ec.h>
#include <openssl/evp.h>

namespace sm2test {

using Bytes = std::vector<unsigned char>;

struct Deleter {
    void operator()(EC_KEY* k) const { EC_KEY_free(k); }
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Key = std::unique_ptr<EC_KEY, Deleter>;
using Group = std::unique_ptr<EC_GROUP, Deleter>;
using Point = std::unique_ptr<EC_POINT, Deleter>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter>;
using Bn = std::unique_ptr<BIGNUM, Deleter>;

Bytes hex(const std::string& text); // spaces are ignored
std::string hexOf(const unsigned char* data, size_t len);
inline std::string hexOf(const Bytes& b) {
    return hexOf(b.data(), b.size());
}
Bn bn(const std::string& hexText);

// A prime-field group from hex parameters with cofactor 1.
Group curve(const char* p, const char* a, const char* b, const char* gx, const char* gy, const char* n);
// The example curve of GB/T 32918 (Fp-256).
Group exampleCurve();

// A key on the group with the given private scalar (hex), or a random one.
Key keyWith(const EC_GROUP* group, const std::string& privateHex);
Key randomKey(const EC_GROUP* group);
// Public half only.
Key publicOnly(const EC_KEY* key);

// The same key pair as an OpenSSL SM2 key.
PKey openSslKey(const EC_KEY* key);

Bytes openSslEncrypt(EVP_PKEY* key, const Bytes& plain);
// Empty when OpenSSL refuses.
bool openSslDecrypt(EVP_PKEY* key, const Bytes& der, Bytes& plain);
Bytes openSslSign(EVP_PKEY* key, const std::string& id, const Bytes& message);
int openSslVerify(EVP_PKEY* key, const std::string& id, const Bytes& message, const Bytes& sig);

// Scalars handed out in order to the SM2 modules on this thread while the object lives.
class ScriptedScalars {
public:
    explicit ScriptedScalars(std::vector<std::string> hexScalars);
    ~ScriptedScalars();
    size_t used() const { return next_; }

private:
    static int source(BIGNUM* k, const BIGNUM* order, void* arg);
    std::vector<std::string> scalars_;
    size_t next_ = 0;
};

} // namespace sm2test
