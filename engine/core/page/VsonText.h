// The vson-to-JSON conversion that custom pages need for module and component calls. The vson codec
// installs it; until then no buffer converts and the texts are empty.
#pragma once

#include <functional>
#include <string>

namespace VellCore {

// Converts `length` bytes of vson at `data` to JSON text.
using VsonToJsonText = std::function<std::string(const char* data, int length)>;

void SetVsonToJsonText(VsonToJsonText converter);
std::string ConvertVsonToJsonText(const char* data, int length);

} // namespace VellCore
