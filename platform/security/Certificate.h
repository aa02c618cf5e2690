#pragma once
// An X.509 certificate read from DER or PEM, with the facts the system reads of it: the subject summary
// (the common name), the public key's type and size, and an RSA key's modulus as upper-case hexadecimal.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct x509_st X509;

namespace platform {

class Certificate {
public:
    enum class KeyType {
        RSA,   // an RSA public key; the modulus is readable
        EC,    // an elliptic-curve public key
        Other, // any other kind (Ed25519, DSA, ...)
    };

    // The certificate in DER bytes; null when they hold no certificate or carry bytes after it.
    static std::shared_ptr<Certificate> fromDER(const std::vector<uint8_t>& der);
    // The first certificate of a PEM text; null when there is none.
    static std::shared_ptr<Certificate> fromPEM(std::string_view pem);
    // Every certificate of a PEM text in order (a chain as servers send it); empty when one is malformed.
    static std::vector<std::shared_ptr<Certificate>> chainFromPEM(std::string_view pem);
    // Takes a reference of its own on `certificate`; null for null.
    static std::shared_ptr<Certificate> fromX509(X509* certificate);

    ~Certificate();
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    std::vector<uint8_t> derData() const;
    // The subject's common name, as the platform's summary gives it; the whole subject line when it has
    // none.
    std::string subjectSummary() const;
    KeyType keyType() const;
    // The public key's size in bits (0 when unreadable).
    int keyBits() const;
    // The RSA modulus as upper-case hexadecimal without separators; "" for a key that is not RSA.
    std::string rsaModulusHex() const;

    // The OpenSSL handle, owned by this object.
    X509* x509() const { return x509_; }

    // Same DER bytes.
    bool operator==(const Certificate& other) const;

    struct Key {
        explicit Key() = default;
    };
    Certificate(Key, X509* owned);

private:
    X509* x509_;
};

} // namespace platform
