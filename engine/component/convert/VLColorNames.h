#pragma once
// The colour names pages may use: the 148 named colours of CSS Color Module Level 4 (lower case, each
// mapped to "#" and six hexadecimal digits) and "transparent" (black at alpha 0).

#include <string_view>

// The colour text of an exact, case-sensitive name; empty for any other text.
std::string_view VLColorTextForName(std::string_view name);
