#pragma once
// The general pasteboard: the texts the user copied, in this process only (nothing is written to disk or
// shared with other processes), and a change count that every write raises. Thread-safe.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Pasteboard {
public:
    static Pasteboard& general();

    // The first text, none when the pasteboard holds no text.
    std::optional<std::string> string() const;
    std::vector<std::string> strings() const;
    bool hasStrings() const;
    // Each replaces what the pasteboard held.
    void setString(std::string text);
    void setStrings(std::vector<std::string> texts);
    int64_t changeCount() const;

    // Empty (tests); the change count goes on.
    void clear();

private:
    Pasteboard() = default;

    mutable std::mutex mutex_;
    std::vector<std::string> strings_;
    int64_t changeCount_ = 0;

    template <typename T> friend class Immortal;
};

} // namespace platform
