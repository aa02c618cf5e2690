#pragma once
// Where the ui part reports what it refuses (a second presentation, a push of a controller already on a
// stack): one line per refusal, to standard error unless a sink is set. Tests set a sink to see them.

#include <functional>
#include <string>

namespace platform {

class UILog {
public:
    using Sink = std::function<void(const std::string&)>;

    // Null restores standard error.
    static void setSink(Sink sink);
    static void write(const std::string& line);
};

} // namespace platform
