// The text a data-render plug-in or a reactor gets for a native module's result: numbers and strings as
// JSON text, JSON results re-written in the core's JSON form, anything else empty.
#pragma once

#include <string>

#include "engine/core/bridge/ValueWithType.h"

namespace VellCore {

// `file`, `lineUtf16Json` and `lineUtf8Json` name the log line of a JSON result that does not parse.
std::string ModuleResultText(const ValueWithType* result, const char* file, unsigned long lineUtf16Json,
                             unsigned long lineUtf8Json);

} // namespace VellCore
