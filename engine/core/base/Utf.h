// UTF-16 to UTF-8 for texts leaving the core as JSON: unpaired surrogates become U+FFFD (vson's own
// conversion keeps them instead).
#pragma once

#include <cstddef>
#include <string>

namespace vell::base {

std::string to_utf8(const char16_t* units, size_t count);

} // namespace vell::base
