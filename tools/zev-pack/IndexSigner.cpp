/*
 * Signs the canonical form of an index with a PEM private key and returns the signature in Base64.
 * The algorithm name is checked first, then the key against it, and only then is anything signed.
 * SM2 needs a key context prepared by hand; RSA uses the one that OpenSSL makes.
 */
#include "tools/zev-pack/IndexSigner.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "worker/base/Codec.h"
#include "worker/repo/IndexSignature.h"

namespace zevpack {

worker::Result<std::string> signIndex(const std::string& salg, const std::string& privateKeyPem,
                                      const std::string& indexJson) {
    const bool sm2 = salg == "sm2-sm3";
    if (!sm2 && salg != "rsa-sha256") {
        return {{}, worker::Error::New("unsupported signature algorithm " + salg)};
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(privateKeyPem.data(), int(privateKeyPem.size())),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) {
        return {{}, worker::Error::New("the signing key is not a PEM private key")};
    }
    // Refuses a mismatch both ways: an SM2 key under "rsa-sha256" and any other key under
    // "sm2-sm3".
    if (sm2 != (EVP_PKEY_is_a(key.get(), "SM2") == 1)) {
        return {{}, worker::Error::New("the signing key does not fit " + salg)};
    }
    // The signature covers these bytes, not indexJson as given, so a verifier has to canonicalize
    // the same way.
    std::string canonical = worker::CanonicalJson(indexJson);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(nullptr, EVP_PKEY_CTX_free);
    if (sm2) {
        pctx.reset(EVP_PKEY_CTX_new(key.get(), nullptr));
        // SM2 hashes this signer ID ahead of the message, so it is set before signing starts and
        // the verifier must use the same 16 bytes.
        EVP_PKEY_CTX_set1_id(pctx.get(), "1234567812345678", 16);
        // The digest context does not take ownership; pctx still frees the key context.
        EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
    }
    size_t length = 0;
    auto data = reinterpret_cast<const unsigned char*>(canonical.data());
    if (EVP_DigestSignInit(md.get(), nullptr, sm2 ? EVP_sm3() : EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &length, data, canonical.size()) != 1) {
        return {{}, worker::Error::New("signing the index failed")};
    }
    std::string signature(length, '\0');
    if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data, canonical.size()) !=
        1) {
        return {{}, worker::Error::New("signing the index failed")};
    }
    // The first call gave only an upper bound; a DER-encoded SM2 signature can come out shorter,
    // and the spare zero bytes must not be encoded.
    signature.resize(length);
    return {worker::Base64StdEncode(signature), {}};
}

} // namespace zevpack
