// Certificates made in memory for TLS tests: a CA, a server certificate for 127.0.0.1 and
// localhost, and a client certificate. Nothing is checked in; every run makes its own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zevtest {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

enum class KeyType {
    EcP256,  // fast to make; the default for transport tests
    Rsa2048, // where a test needs an RSA key (envelopes, pinning by RSA public key)
    Rsa4096  // where a pin is a 4096-bit RSA modulus (slow to make: a second or so)
};

struct CertOptions {
    std::string commonName;
    std::vector<std::string> dnsNames;    // subjectAltName DNS entries
    std::vector<std::string> ipAddresses; // subjectAltName IP entries, dotted IPv4
    bool isCA = false;
    bool clientAuth = false;             // extendedKeyUsage clientAuth instead of serverAuth
    long notBeforeOffsetSeconds = -3600; // relative to now
    long notAfterOffsetSeconds = 3600L * 24 * 30;
    KeyType keyType = KeyType::EcP256;
};

struct KeyAndCert {
    PKeyPtr key;
    X509Ptr cert;

    std::string certPem() const;
    std::string keyPem() const;
    // Extra references for APIs that take ownership (cpp-httplib, OpenSSL stores).
    X509* certRef() const;
    EVP_PKEY* keyRef() const;
};

PKeyPtr makeKey(KeyType type);
// Makes a certificate signed by issuer, or self-signed when issuer is null.
KeyAndCert makeCertificate(const CertOptions& options, const KeyAndCert* issuer);

// How a TestPki is made: validity relative to now (for all three certificates) and the server's key.
struct PkiOptions {
    long notBeforeOffsetSeconds = -3600;
    long notAfterOffsetSeconds = 3600L * 24 * 30;
    KeyType serverKeyType = KeyType::EcP256;
};

// The usual set: one CA that signs a server and a client certificate.
class TestPki {
public:
    TestPki();
    explicit TestPki(const PkiOptions& options);

    const KeyAndCert& ca() const { return ca_; }
    const KeyAndCert& server() const { return server_; }
    const KeyAndCert& client() const { return client_; }

    // A new store holding the CA; the caller owns it (or hands it to an API that takes it).
    X509_STORE* newCaStore() const;
    // Writes ca.pem, server.pem, server-key.pem, client.pem and client-key.pem into dir.
    void writePemFiles(const std::filesystem::path& dir) const;

private:
    KeyAndCert ca_;
    KeyAndCert server_;
    KeyAndCert client_;
};

} // namespace zevtest
