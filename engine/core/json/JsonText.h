// JSON as the core's JSON paths write and read it: parsing with a nesting limit, and the text form
// these paths use: ", " and ": " separators, keys in sorted order, integers as such, other numbers with
// "%.17g", NaN and infinities as null.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace VellCore {

inline constexpr int kMaxJsonDepth = 200;

// False with an error text for invalid JSON and for nesting deeper than kMaxJsonDepth.
bool ParseJsonText(const std::string& text, nlohmann::json& out, std::string& error);
// Values nested deeper than kMaxJsonDepth are written as null.
std::string DumpJsonText(const nlohmann::json& value);
// A JSON string of the text, quoted and escaped.
std::string QuoteJsonString(const std::string& text);

} // namespace VellCore
