// The host's event log: each line is printed as it happens and kept, and the whole log is written to
// the work folder when the host ends. Lines come from the event thread, the main thread and the
// worker's tasks (host interface calls).
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zevhost {

class EventLog {
public:
    // Prints text and a newline to standard output and keeps it.
    void line(const std::string& text);
    // Prints text to standard error and keeps it.
    void problem(const std::string& text);
    // Writes every kept line to file through a temp name; an error text when it could not.
    std::string writeTo(const std::filesystem::path& file) const;

private:
    void emit(std::FILE* out, const std::string& text);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace zevhost
