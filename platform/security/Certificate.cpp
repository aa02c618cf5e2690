/*
 * Wraps one OpenSSL X509 handle in an object that owns exactly one reference to it. The factories
 * parse or borrow a handle and pass that reference to the constructor, and the destructor gives it
 * back. The readers then work on the handle without changing which one is held. Failures come back
 * as null, empty, zero or Other rather than as exceptions, and the parsing and key-reading paths
 * clear OpenSSL's per-thread error queue so that a later call does not find a stale error.
 */
#include "platform/security/Certificate.h"

#include <climits>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace platform {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// The BIO reads the caller's bytes in place, so the text must outlive it. OpenSSL takes the length
// as an int and reads a negative one as "use strlen", hence the size check before the cast.
std::unique_ptr<BIO, BioFree> memoryBio(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return nullptr;
    }
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

} // namespace

// Takes over the caller's reference without adding one; a caller that wants to keep its own must
// call X509_up_ref first, as fromX509 does.
Certificate::Certificate(Key, X509* owned) : x509_(owned) {}

Certificate::~Certificate() {
    X509_free(x509_);
}

std::shared_ptr<Certificate> Certificate::fromDER(const std::vector<uint8_t>& der) {
    if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) {
        return nullptr;
    }
    // d2i_X509 moves this pointer past what it parsed, so comparing it with the end of the buffer
    // reveals trailing bytes.
    const unsigned char* cursor = der.data();
    X509* parsed = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (parsed == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    if (cursor != der.data() + der.size()) {
        // Bytes after the certificate: not one certificate.
        X509_free(parsed);
        return nullptr;
    }
    return std::make_shared<Certificate>(Key(), parsed);
}

std::shared_ptr<Certificate> Certificate::fromPEM(std::string_view pem) {
    auto bio = memoryBio(pem);
    if (!bio) {
        return nullptr;
    }
    X509* parsed = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    ERR_clear_error();
    return parsed ? std::make_shared<Certificate>(Key(), parsed) : nullptr;
}

std::vector<std::shared_ptr<Certificate>> Certificate::chainFromPEM(std::string_view pem) {
    std::vector<std::shared_ptr<Certificate>> chain;
    auto bio = memoryBio(pem);
    if (!bio) {
        return chain;
    }
    for (;;) {
        X509* parsed = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (parsed == nullptr) {
            // The reason must be read before the queue is cleared. With two good blocks and a
            // broken third the result is empty, not two certificates, so a caller never takes a
            // partial chain for a whole one. A text without certificates gives an empty result
            // too.
            unsigned long reason = ERR_peek_last_error();
            ERR_clear_error();
            // The end of the text reads as "no start line"; anything else is a malformed block.
            if (ERR_GET_REASON(reason) != PEM_R_NO_START_LINE) {
                chain.clear();
            }
            return chain;
        }
        chain.push_back(std::make_shared<Certificate>(Key(), parsed));
    }
}

std::shared_ptr<Certificate> Certificate::fromX509(X509* certificate) {
    if (certificate == nullptr) {
        return nullptr;
    }
    // The caller keeps its own reference; this one is released by the destructor.
    X509_up_ref(certificate);
    return std::make_shared<Certificate>(Key(), certificate);
}

std::vector<uint8_t> Certificate::derData() const {
    // The first call, with no output buffer, only measures. The second writes and advances its
    // pointer, which is why it gets a separate cursor.
    int length = i2d_X509(x509_, nullptr);
    if (length <= 0) {
        return {};
    }
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* cursor = der.data();
    i2d_X509(x509_, &cursor);
    return der;
}

std::string Certificate::subjectSummary() const {
    X509_NAME* subject = X509_get_subject_name(x509_);
    if (subject == nullptr) {
        return {};
    }
    // The most specific common name is the last one.
    int index = -1;
    // Each search starts after the previous hit. With common names at entries 2 and 4, next runs
    // 2, 4, -1 and index ends at 4; it stays -1 when there is none.
    for (int next = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); next >= 0;
         next = X509_NAME_get_index_by_NID(subject, NID_commonName, next)) {
        index = next;
    }
    if (index >= 0) {
        ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        // OpenSSL allocates the UTF-8 copy, so it is freed once the string holds the bytes. A
        // negative length means the conversion failed, and the whole subject line is used instead.
        int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length >= 0) {
            std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
            OPENSSL_free(utf8);
            return name;
        }
        ERR_clear_error();
    }
    // A subject line too long for the buffer is cut to fit, with its terminator.
    char line[512];
    X509_NAME_oneline(subject, line, sizeof line);
    return line;
}

Certificate::KeyType Certificate::keyType() const {
    // The get0 form lends the key: it belongs to the certificate and must not be freed here.
    EVP_PKEY* key = X509_get0_pubkey(x509_);
    if (key == nullptr) {
        ERR_clear_error();
        return KeyType::Other;
    }
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        return KeyType::RSA;
    case EVP_PKEY_EC:
        return KeyType::EC;
    default:
        return KeyType::Other;
    }
}

int Certificate::keyBits() const {
    EVP_PKEY* key = X509_get0_pubkey(x509_);
    if (key == nullptr) {
        ERR_clear_error();
        return 0;
    }
    return EVP_PKEY_get_bits(key);
}

std::string Certificate::rsaModulusHex() const {
    EVP_PKEY* key = X509_get0_pubkey(x509_);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        ERR_clear_error();
        return {};
    }
    // Starting from null makes OpenSSL allocate the number, which is then ours to free. The hex
    // text is a second OpenSSL allocation, copied into a std::string before its release.
    BIGNUM* modulus = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) != 1 || modulus == nullptr) {
        ERR_clear_error();
        return {};
    }
    char* hex = BN_bn2hex(modulus);
    BN_free(modulus);
    if (hex == nullptr) {
        return {};
    }
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

bool Certificate::operator==(const Certificate& other) const {
    return X509_cmp(x509_, other.x509_) == 0;
}

} // namespace platform
