#pragma once
// The system's trust anchors (the CA bundle and the hashed certificate folder OpenSSL was built to read),
// read once per process on first use and shared by everything that verifies servers: reading the bundle
// is the costly part of a first TLS connection, and a store is only read while verifying.

#include <cstddef>

#include <openssl/x509.h>

namespace platform {

class SystemTrustStore {
public:
    // The shared store, read on the first call; the caller owns the reference it is given
    // (X509_STORE_free it), and must not add to it.
    static X509_STORE* shared();
    // A store of its own holding the system's anchors (read once, shared as above) and the system's
    // certificate folder, to which the caller may add anchors of its own; the caller owns it.
    static X509_STORE* extensibleCopy();
    // How many times this process has read the system's anchors: 0 until the first use, then 1.
    static size_t loadCount();
};

} // namespace platform
