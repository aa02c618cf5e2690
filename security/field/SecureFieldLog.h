#pragma once
// Where the secure field and its keyboards report what went wrong (never a value, a key or a digest
// input): one line per failure, to standard error unless a sink is set. The page component may route
// the lines into the engine's log; tests set a sink to see them.
#include <functional>
#include <string>

class SecureFieldLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    // An empty sink restores standard error.
    static void setSink(Sink sink);
    static void error(const std::string& line);
};
