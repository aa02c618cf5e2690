// Small text helpers of the worker: splitting at a separator and ASCII letter case, the forms the
// configuration's ids, kinds and header names are compared in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace worker {

// Every piece between separators, empty ones included: "a..b" at "." gives "a", "", "b".
std::vector<std::string> splitAt(std::string_view text, char sep);

// The text with ASCII capitals made small; other bytes unchanged.
std::string lowerAscii(std::string_view text);

// Equal when ASCII letter case is ignored.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace worker
