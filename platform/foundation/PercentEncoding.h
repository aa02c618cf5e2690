#pragma once
// Percent-encoding and decoding of URL parts. Encoding writes each byte of the UTF-8 text that is not in
// the part's allowed set as "%XX" with upper-case hex; decoding refuses a bad escape and a result that is
// not valid UTF-8. "+" is an ordinary character in every set and is never read as a space.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The characters a URL part may hold unescaped: ASCII letters and digits always, plus `punctuation`.
struct PercentEncodingSet {
    std::string_view punctuation;

    bool allows(unsigned char byte) const;

    // The platform's sets, written out.
    static const PercentEncodingSet kQueryAllowed;    // -._~!$&'()*+,;=:@/?
    static const PercentEncodingSet kFragmentAllowed; // -._~!$&'()*+,;=:@/?
    static const PercentEncodingSet kPathAllowed;     // -._~!$&'()*+,;=:@/
    static const PercentEncodingSet kHostAllowed;     // -._~!$&'()*+,;=:[]
    static const PercentEncodingSet kUserAllowed;     // -._~!$&'()*+,;=
    static const PercentEncodingSet kPasswordAllowed; // -._~!$&'()*+,;=
    // Only the unreserved characters: -._~
    static const PercentEncodingSet kUnreserved;
};

inline constexpr std::string_view kQueryAllowedPunctuation = "-._~!$&'()*+,;=:@/?";
inline constexpr std::string_view kFragmentAllowedPunctuation = "-._~!$&'()*+,;=:@/?";
inline constexpr std::string_view kPathAllowedPunctuation = "-._~!$&'()*+,;=:@/";
inline constexpr std::string_view kHostAllowedPunctuation = "-._~!$&'()*+,;=:[]";
inline constexpr std::string_view kUserAllowedPunctuation = "-._~!$&'()*+,;=";
inline constexpr std::string_view kPasswordAllowedPunctuation = "-._~!$&'()*+,;=";

// Escapes every byte of `text` outside `allowed` (a "%" is always escaped).
std::string percentEncode(std::string_view text, const PercentEncodingSet& allowed);

// The shared percent decoding (platform/foundation/UriReference.h) with a UTF-8 check: none for a "%" not
// followed by two hex digits, and for a result that is not valid UTF-8.
std::optional<std::string> percentDecodeUTF8(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

} // namespace platform
