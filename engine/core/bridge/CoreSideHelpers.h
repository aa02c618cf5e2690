// Free helpers of the core sides: recognising the script's create-finish call, and standard Base64.
#pragma once

#include <string>

namespace VellCore {

// True for a 57-character JSON text whose first array element is {"module": "dom", "method":
// "createFinish", "args": []}.
bool isCallNativeToFinish(const char* text);

// Standard Base64 (A-Z, a-z, 0-9, "+", "/", "=" padding). On success the output is replaced; a
// decoding error leaves it as it was and answers false.
bool Base64Encode(const std::string& input, std::string& output);
bool Base64Decode(const std::string& input, std::string& output);

} // namespace VellCore
