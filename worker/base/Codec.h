// Base64 and hex codecs of the worker. Standard Base64 decoding follows the worker's rule for key
// texts: a fault is reported, and what was decoded before it is kept. The token form (unpadded,
// URL-safe alphabet) is strict: any fault rejects the whole text.
#pragma once

#include <string>
#include <string_view>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

// Standard alphabet with "=" padding.
std::string Base64StdEncode(std::string_view data);
std::string Base64StdEncode(const Bytes& data);

// Decodes standard Base64. Line breaks are skipped. On a fault (a character outside the alphabet,
// missing or misplaced padding, text after the padding) err names the offset of the fault and value
// holds the bytes of the whole four-character groups before it.
Result<Bytes> Base64StdDecode(std::string_view text);
// The decoded prefix only, the form used wherever a decoding fault is not reported.
Bytes Base64StdDecodePrefix(std::string_view text);

// Unpadded URL-safe alphabet ("-" and "_"), the form of token parts.
std::string Base64RawUrlEncode(std::string_view data);
std::string Base64RawUrlEncode(const Bytes& data);
// Strict: only the 64 URL-safe characters, no padding, no line breaks, no length of 4n+1 and unused
// trailing bits zero. On a fault value is empty.
Result<Bytes> Base64RawUrlDecode(std::string_view text);

// Lower-case hex.
std::string HexEncode(std::string_view data);
std::string HexEncode(const Bytes& data);
// Accepts upper- and lower-case digits; an odd length or another character is an error and value is empty.
Result<Bytes> HexDecode(std::string_view text);

// Percent-decoding of a URL query component ("+" stands for a blank). A "%" not followed by two
// hex digits is the error `invalid URL escape "%.."` and value is empty.
Result<std::string> QueryUnescape(std::string_view text);

// Text for HTML content and attribute values: "<", ">", "&", '"' and "'" as character references.
std::string HtmlEscape(std::string_view text);

} // namespace worker
