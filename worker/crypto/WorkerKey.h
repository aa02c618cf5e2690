// The worker default key: a 16-byte AES key fixed per build (the CMake cache setting
// ZEV_WORKER_DEFAULT_KEY, 24 characters of standard Base64). It is the default key of the registry
// and the secure store and the key of the log lines and of AesEncrypt/AesDecrypt.
#pragma once

#include <string_view>

#include "worker/base/Bytes.h"

namespace worker {

// The key as the Base64 text the OEM record holds.
std::string_view WorkerDefaultKeyText();
// The decoded 16 bytes.
const Bytes& WorkerDefaultKey();

} // namespace worker
