/*
 * Recognises one particular script call and converts bytes to and from Base64. The two jobs share
 * no state, and both Base64 directions build their result in a local string and move it to the
 * output at the end, so input and output may be the same string.
 */
#include "engine/core/bridge/CoreSideHelpers.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace VellCore {

bool isCallNativeToFinish(const char* text) {
    // The cheap length test spares other calls the JSON parse.
    if (text == nullptr || std::strlen(text) != 57) {
        return false;
    }
    // With exceptions turned off, malformed text yields a discarded value, caught by the next
    // test.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty() || !parsed[0].is_object()) {
        return false;
    }
    const nlohmann::json& call = parsed[0];
    const auto module = call.find("module");
    const auto method = call.find("method");
    const auto args = call.find("args");
    return module != call.end() && *module == "dom" && method != call.end() && *method == "createFinish" &&
           args != call.end() && args->is_array() && args->empty();
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    // strchr also finds the closing zero, which would give 64, so a zero character is ruled out
    // first.
    const char* at = c == '\0' ? nullptr : std::strchr(kAlphabet, c);
    return at == nullptr ? -1 : static_cast<int>(at - kAlphabet);
}

} // namespace

bool Base64Encode(const std::string& input, std::string& output) {
    std::string out;
    // Four characters for each started group of three bytes: 4 input bytes need 8.
    out.reserve((input.size() + 2) / 3 * 4 + 1);
    size_t i = 0;
    for (; i + 2 < input.size(); i += 3) {
        const uint32_t n = (static_cast<uint8_t>(input[i]) << 16) | (static_cast<uint8_t>(input[i + 1]) << 8) |
                           static_cast<uint8_t>(input[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes are left over. "M" becomes "TQ==" and "Ma" becomes "TWE=": the missing
    // bytes count as zero bits and "=" fills the group up to four.
    if (i < input.size()) {
        const bool two = i + 1 < input.size();
        const uint32_t n = (static_cast<uint8_t>(input[i]) << 16) | (two ? static_cast<uint8_t>(input[i + 1]) << 8 : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += two ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    output = std::move(out);
    return true;
}

bool Base64Decode(const std::string& input, std::string& output) {
    if (input.size() % 4 != 0) {
        return false;
    }
    std::string out;
    for (size_t i = 0; i < input.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = input[i + k];
            // Padding is accepted only in the last two places of the last group.
            if (c == '=' && i + 4 == input.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad > 0 || (v[k] = valueOf(c)) < 0) {
                return false;
            }
        }
        // "TWE=" gives 19, 22, 4 and 0, joined to 0x4D6100; with one pad only 0x4D and 0x61 are
        // kept, "Ma".
        const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2) {
            out += static_cast<char>((n >> 8) & 0xFF);
        }
        if (pad < 1) {
            out += static_cast<char>(n & 0xFF);
        }
    }
    output = std::move(out);
    return true;
}

} // namespace VellCore
