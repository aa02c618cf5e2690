// Signs a repository index the way the worker checks it: the standard Base64 of an "rsa-sha256"
// or "sm2-sm3" signature over the index without "signature", with sorted member names and no blanks.
#pragma once

#include <string>

#include "worker/base/Error.h"

namespace zevpack {

// privateKeyPem holds the signer's private key (PEM); the result is the "signature" text.
worker::Result<std::string> signIndex(const std::string& salg, const std::string& privateKeyPem,
                                      const std::string& indexJson);

} // namespace zevpack
