/*
 * Generates a small certificate authority in memory, with a server and a client certificate signed
 * by it, so tests need no stored keys. TestPki fills in the options for each of the three and
 * makeCertificate builds and signs them; the CA comes first because the other two need its name
 * and key. The results are handed out as PEM text, extra references, a trust store or files.
 * OpenSSL failures passed to check become exceptions carrying the library's error text.
 */
#include "tests/support/TestCertificates.h"

#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace zevtest {
namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what +
                                 " failed: " + ERR_error_string(ERR_get_error(), nullptr));
    }
}

// Takes over the BIO. The text is copied before the free because data points into the BIO's own
// memory.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // -1 appends at the end. The certificate stores its own copy, so ext is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

} // namespace

std::string KeyAndCert::certPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    return bioText(bio);
}

std::string KeyAndCert::keyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio);
}

// Adds a reference for the caller, who must release it with X509_free; the certificate then
// outlives this object if need be.
X509* KeyAndCert::certRef() const {
    X509_up_ref(cert.get());
    return cert.get();
}

EVP_PKEY* KeyAndCert::keyRef() const {
    EVP_PKEY_up_ref(key.get());
    return key.get();
}

PKeyPtr makeKey(KeyType type) {
    EVP_PKEY* key = type == KeyType::Rsa2048   ? EVP_RSA_gen(2048)
                    : type == KeyType::Rsa4096 ? EVP_RSA_gen(4096)
                                               : EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return PKeyPtr(key);
}

// Without an issuer the certificate names itself as issuer and is signed with its own key, which
// is how the CA is made.
KeyAndCert makeCertificate(const CertOptions& options, const KeyAndCert* issuer) {
    KeyAndCert made{makeKey(options.keyType), X509Ptr(X509_new())};
    X509* cert = made.cert.get();
    // Versions count from zero, so 2 means X.509 v3, the version that allows the extensions added
    // below.
    check(X509_set_version(cert, 2) == 1, "version");

    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the serial positive within 16 bytes: a first byte of 0xff becomes
    // 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(cert));
    BN_free(serialNumber);

    // Both offsets count in seconds from now, so a negative end gives a certificate that has
    // already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), options.notBeforeOffsetSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), options.notAfterOffsetSeconds);
    X509_set_pubkey(cert, made.key.get());

    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("ZEVCore tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(options.commonName.c_str()), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));

    if (options.isCA) {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert, issuerCert, NID_ext_key_usage, options.clientAuth ? "clientAuth" : "serverAuth");
    }
    std::string san;
    for (const auto& dns : options.dnsNames) {
        san += (san.empty() ? "" : ",") + std::string("DNS:") + dns;
    }
    for (const auto& ip : options.ipAddresses) {
        san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    }
    if (!san.empty()) {
        addExtension(cert, issuerCert, NID_subject_alt_name, san);
    }
    // "hash" derives the identifier from the public key, so the key must already be set on the
    // certificate.
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");

    EVP_PKEY* signer = issuer ? issuer->key.get() : made.key.get();
    // Signing comes last because the signature covers the names, dates, key and extensions; a
    // later change would make it invalid.
    check(X509_sign(cert, signer, EVP_sha256()) > 0, "signing");
    return made;
}

TestPki::TestPki() : TestPki(PkiOptions()) {}

TestPki::TestPki(const PkiOptions& options) {
    CertOptions ca;
    ca.commonName = "ZEVCore Test CA";
    ca.isCA = true;
    ca.notBeforeOffsetSeconds = options.notBeforeOffsetSeconds;
    ca.notAfterOffsetSeconds = options.notAfterOffsetSeconds;
    ca_ = makeCertificate(ca, nullptr);

    CertOptions server;
    server.commonName = "127.0.0.1";
    // Clients reach the server by address or as localhost, so both are listed as alternative
    // names.
    server.dnsNames = {"localhost"};
    server.ipAddresses = {"127.0.0.1"};
    server.notBeforeOffsetSeconds = options.notBeforeOffsetSeconds;
    server.notAfterOffsetSeconds = options.notAfterOffsetSeconds;
    server.keyType = options.serverKeyType;
    server_ = makeCertificate(server, &ca_);

    CertOptions client;
    client.commonName = "zev-test-client";
    client.clientAuth = true;
    client.notBeforeOffsetSeconds = options.notBeforeOffsetSeconds;
    client.notAfterOffsetSeconds = options.notAfterOffsetSeconds;
    client_ = makeCertificate(client, &ca_);
}

// The caller owns the returned store, or passes it to something that takes it over. The store
// holds its own reference to the CA certificate.
X509_STORE* TestPki::newCaStore() const {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca_.cert.get());
    return store;
}

void TestPki::writePemFiles(const std::filesystem::path& dir) const {
    auto put = [&](const char* file, const std::string& text) {
        // Replaces a file of the same name; the folder itself must already exist.
        std::ofstream out(dir / file, std::ios::binary | std::ios::trunc);
        out << text;
    };
    put("ca.pem", ca_.certPem());
    put("server.pem", server_.certPem());
    put("server-key.pem", server_.keyPem());
    put("client.pem", client_.certPem());
    put("client-key.pem", client_.keyPem());
}

} // namespace zevtest
