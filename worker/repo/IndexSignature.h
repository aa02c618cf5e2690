// The index signature: with "rsa-sha256" or "sm2-sm3" and a public key (standard Base64 of its
// SubjectPublicKeyInfo DER), the index's "signature" member is the standard Base64 of a signature
// over the index without that member, written with sorted member names and no blanks.
#pragma once

#include <string>

#include "worker/base/Error.h"

namespace worker {

// The signed form of a JSON text: members sorted by name (byte order, recursively), no blanks,
// strings re-escaped minimally, numbers as written. Empty for text that is not valid JSON.
std::string CanonicalJson(const std::string& json);

// The index without its "signature" member, and that member's text (empty when absent).
struct SplitIndex {
    std::string body;
    std::string signature;
    bool hadSignature = false;
};
SplitIndex splitIndexSignature(const std::string& index);

// Checks signature (Base64) over CanonicalJson(body). An empty salg accepts any index.
Error VerifyIndexSignature(const std::string& salg, const std::string& skey, const std::string& body,
                           const std::string& signature);

} // namespace worker
