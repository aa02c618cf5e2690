#pragma once
// Message digests as the system writes them: lower-case hex of MD5 and SHA-256 (OpenSSL).

#include <string>
#include <string_view>

namespace platform {

std::string md5Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

} // namespace platform
