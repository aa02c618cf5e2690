/*
 * Converts between bytes and their text forms: Base64 in two alphabets, hex, URL query escapes and
 * HTML references. The Base64 encoders all go through Encode and both decoders through Emit; the
 * alphabet, the padding and the strictness are what set the two forms apart. The decode maps are
 * built at compile time, and no function keeps state between calls. After a fault the standard
 * Base64 decoder keeps what it has decoded, while the other decoders return an empty value with
 * the error.
 */
#include "worker/base/Codec.h"

#include <algorithm>
#include <array>

#include "platform/foundation/NumberText.h"
#include "worker/base/Format.h"

namespace worker {

namespace {

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverts an alphabet: the entry at a character's byte value is its 6-bit number. The -1 elsewhere
// keeps foreign characters, "=" and line breaks apart from "A", whose number is 0.
constexpr std::array<int, 256> MakeDecodeMap(const char* alphabet) {
    std::array<int, 256> map{};
    for (int& v : map) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        map[static_cast<unsigned char>(alphabet[i])] = i;
    }
    return map;
}

constexpr std::array<int, 256> kStdMap = MakeDecodeMap(kStdAlphabet);
constexpr std::array<int, 256> kUrlMap = MakeDecodeMap(kUrlAlphabet);

// Turns each three bytes into four characters, then handles a rest of one or two bytes. The single
// byte 0x4D becomes "TQ==" with pad and "TQ" without.
std::string Encode(std::string_view data, const char* alphabet, bool pad) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over
    // its neighbours in v.
    auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(data[k])); };
    for (; i + 3 <= data.size(); i += 3) {
        unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    size_t rest = data.size() - i;
    if (rest == 1) {
        // The 8 bits fill one character and two bits of the next, whose low four bits stay zero.
        // Base64RawUrlDecode insists on those zeros.
        unsigned v = byte(i) << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        if (pad) {
            out += "==";
        }
    } else if (rest == 2) {
        unsigned v = byte(i) << 16 | byte(i + 1) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        if (pad) {
            out += '=';
        }
    }
    return out;
}

Error CorruptAt(size_t offset) {
    return Errorf("illegal base64 data at input byte %d", offset);
}

// Packs four 6-bit numbers into 24 bits and appends the top len - 1 bytes. Callers pass a len of 2
// to 4 and leave missing numbers zero: "TQ" is {19, 16, 0, 0}, so v is 0x4D0000 and one byte,
// 0x4D, comes out.
void Emit(Bytes& out, const int (&quad)[4], size_t len) {
    unsigned v = static_cast<unsigned>(quad[0]) << 18 | static_cast<unsigned>(quad[1]) << 12 |
                 static_cast<unsigned>(quad[2]) << 6 | static_cast<unsigned>(quad[3]);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (len >= 3) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    if (len == 4) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
}

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

} // namespace

std::string Base64StdEncode(std::string_view data) {
    return Encode(data, kStdAlphabet, true);
}

std::string Base64StdEncode(const Bytes& data) {
    return Encode(AsText(data), kStdAlphabet, true);
}

std::string Base64RawUrlEncode(std::string_view data) {
    return Encode(data, kUrlAlphabet, false);
}

std::string Base64RawUrlEncode(const Bytes& data) {
    return Encode(AsText(data), kUrlAlphabet, false);
}

Result<Bytes> Base64StdDecode(std::string_view text) {
    Result<Bytes> r;
    r.value.reserve(text.size() / 4 * 3);
    size_t si = 0;
    while (true) {
        int quad[4] = {0, 0, 0, 0};
        size_t len = 4;
        for (size_t j = 0; j < 4; ++j) {
            if (si == text.size()) {
                // The text may end only between groups, which also covers the empty text. "QUJDRA"
                // ends inside its second group and is reported at 6 - 2 = 4.
                if (j == 0) {
                    return r;
                }
                // A group cut short: standard Base64 needs its padding.
                r.err = CorruptAt(si - j);
                return r;
            }
            char in = text[si++];
            int v = kStdMap[static_cast<unsigned char>(in)];
            if (v >= 0) {
                quad[j] = v;
                continue;
            }
            if (IsLineBreak(in)) {
                // Cancels the loop's ++j, so a line break takes no place in the group. At j = 0
                // the unsigned value wraps round and ++j brings it back to 0.
                --j;
                continue;
            }
            // A group needs two characters to hold one byte, so "=" in the first or second place
            // is as wrong as a foreign character.
            if (in != '=' || j < 2) {
                r.err = CorruptAt(si - 1);
                return r;
            }
            // Padding: "xx==" or "xxx=".
            if (j == 2) {
                // Line breaks may also stand between the two "=" of a pair.
                while (si < text.size() && IsLineBreak(text[si])) {
                    ++si;
                }
                if (si == text.size() || text[si] != '=') {
                    r.err = CorruptAt(si == text.size() ? text.size() : si);
                    return r;
                }
                ++si;
            }
            while (si < text.size() && IsLineBreak(text[si])) {
                ++si;
            }
            if (si < text.size()) {
                // The padded group is decoded; the text after it is the fault.
                Emit(r.value, quad, j);
                r.err = CorruptAt(si);
                return r;
            }
            // Now j is the number of real characters, 2 or 3, and Emit yields one or two bytes.
            len = j;
            break;
        }
        Emit(r.value, quad, len);
        // A padded group is the last one; the check above has already ruled out text behind it.
        if (len < 4) {
            return r;
        }
    }
}

// An empty result can mean an empty text or a fault near its start; callers that must tell these
// apart need Base64StdDecode.
Bytes Base64StdDecodePrefix(std::string_view text) {
    return Base64StdDecode(text).value;
}

Result<Bytes> Base64RawUrlDecode(std::string_view text) {
    Result<Bytes> r;
    // One leftover character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) {
        r.err = CorruptAt(text.size() - 1);
        return r;
    }
    // Checking the whole text first means that the decoding loop below never puts a -1 into quad.
    for (size_t i = 0; i < text.size(); ++i) {
        if (kUrlMap[static_cast<unsigned char>(text[i])] < 0) {
            r.err = CorruptAt(i);
            return r;
        }
    }
    r.value.reserve(text.size() / 4 * 3 + 2);
    for (size_t i = 0; i < text.size(); i += 4) {
        size_t len = std::min<size_t>(4, text.size() - i);
        int quad[4] = {0, 0, 0, 0};
        for (size_t j = 0; j < len; ++j) {
            quad[j] = kUrlMap[static_cast<unsigned char>(text[i + j])];
        }
        // Unused low bits of a short final group must be zero, so every text has one decoding.
        if ((len == 2 && (quad[1] & 0x0F) != 0) || (len == 3 && (quad[2] & 0x03) != 0)) {
            r.value.clear();
            // Names the last character, the one with the stray bits: "TR" fails at offset 1
            // because R is 17, whose low four bits are 0001.
            r.err = CorruptAt(i + len - 1);
            return r;
        }
        Emit(r.value, quad, len);
    }
    return r;
}

std::string HexEncode(std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(data.size() * 2, '\0');
    // The string already has its final size, and each input byte writes exactly two characters
    // through this pointer.
    char* to = out.data();
    for (char c : data) {
        auto b = static_cast<unsigned char>(c);
        *to++ = kDigits[b >> 4];
        *to++ = kDigits[b & 0xF];
    }
    return out;
}

std::string HexEncode(const Bytes& data) {
    return HexEncode(AsText(data));
}

Result<Bytes> HexDecode(std::string_view text) {
    Result<Bytes> r;
    auto digit = platform::hexDigitValue;
    r.value.reserve(text.size() / 2);
    // Pairs are checked before the length, so "0g1" is reported for its "g" and not for its odd
    // length.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = digit(text[i]);
        int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            r.value.clear();
            r.err = Errorf("encoding/hex: invalid byte: %q", std::string(1, hi < 0 ? text[i] : text[i + 1]));
            return r;
        }
        r.value.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    if (text.size() % 2 != 0) {
        r.value.clear();
        r.err = Error::New("encoding/hex: odd length hex string");
    }
    return r;
}

Result<std::string> QueryUnescape(std::string_view text) {
    Result<std::string> r;
    r.value.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            r.value.push_back(' ');
        } else if (c != '%') {
            r.value.push_back(c);
        } else if (i + 2 < text.size() && platform::hexDigitValue(text[i + 1]) >= 0 &&
                   platform::hexDigitValue(text[i + 2]) >= 0) {
            // For "%41" this is 4 << 4 | 1 = 0x41, the letter A. The bytes are not checked to form
            // valid UTF-8.
            r.value.push_back(
                static_cast<char>(platform::hexDigitValue(text[i + 1]) << 4 | platform::hexDigitValue(text[i + 2])));
            // Skips the two digits; the loop's ++i steps over the "%".
            i += 2;
        } else {
            r.value.clear();
            // substr stops at the end of the text, so "a%4" quotes just "%4".
            r.err = Error::New("invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
            return r;
        }
    }
    return r;
}

// Works in one pass over raw text, so the ampersands it writes are not escaped again. Calling it
// on text already escaped would escape those a second time.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&#34;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace worker
