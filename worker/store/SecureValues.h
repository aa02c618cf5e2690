// What the service worker needs of its secure store: values by key and cipher, and clearing the
// store files. The secure store implements it.
#pragma once

#include <string>

#include "worker/base/Error.h"

namespace worker {

inline constexpr const char* AES_CFB = "aes256cfb";
inline constexpr const char* SM4 = "sm4";

class SecureValues {
public:
    virtual ~SecureValues() = default;
    virtual std::string GetKeyString(const std::string& key, const std::string& cipher) = 0;
    virtual Error SetKeyString(const std::string& key, const std::string& value, const std::string& cipher) = 0;
    virtual void ClearData() = 0;
};

} // namespace worker
