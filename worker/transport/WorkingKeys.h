// The working keys of a repository proxy: one random key per mapped host that the central
// configuration gives an algorithm and a public key, wrapped under that key and sent in front of
// every encrypted body; and the encryption and decryption of the bodies under it. The keys live
// in the proxy's commKeys and commKeysEncrypted under the proxy's lock.
#pragma once

#include <chrono>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

class Proxy;

// What one mapped host's transport encryption is made with; read from the central configuration
// ("alg", "key") and the registry ("gmhmac_version", "isHmacClosed") at each use.
struct HostCipher {
    std::string alg; // lower case; empty when the host has none
    std::string publicKey;
    std::string gmhmacVersion;
    bool isHmacClosed = false;
};

// Makes and stores the working key and the wrapped key of one host; the wrapped key, or empty
// text on any failure (the working key is kept when only the wrapping failed).
std::string genKey(Proxy& proxy, const std::string& prefix, const HostCipher& cipher);

// Proxy start: empties both tables, waits for the service worker's central configuration object,
// then makes the keys of every host of its algorithm table.
void initGenKey(Proxy& proxy);

// How long a request waits for a host's wrapped key before it is answered without being sent.
inline constexpr std::chrono::seconds kWorkingKeyWait{3};

// The host's wrapped key. A host without a working key yet (one a central refresh added) gets one
// now, under the proxy's write lock so concurrent first requests share one key. Empty when no
// wrapped key could be had within kWorkingKeyWait.
std::string awaitWrappedKey(Proxy& proxy, const std::string& prefix, const HostCipher& cipher);

// The request body: wrapped key "|" cipher text "|" integrity value; empty for a GET, for a host
// without keys and when the cipher cannot be made.
Bytes encryptTrans(Proxy& proxy, const std::string& method, const std::string& prefix, const Bytes& plain,
                   const HostCipher& cipher);

// The plain answer. The error is sm3NotMatch (empty body) for a missing or wrong integrity value;
// any other error comes with the answer as received, except for a host without keys (empty body).
Result<Bytes> decryptTrans(Proxy& proxy, const std::string& prefix, const Bytes& body, const HostCipher& cipher);

} // namespace worker
