// Formats one log message: up to 4095 characters in an inline buffer without touching the heap, longer
// messages whole in a heap buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace vell::base {

class LogFlattenHelper {
public:
    static constexpr size_t kInlineSize = 4096;

    void set(const char* format, va_list arguments);
    const char* message() const { return usesHeap_ ? heap_.c_str() : inline_; }

private:
    char inline_[kInlineSize] = {0};
    std::string heap_;
    bool usesHeap_ = false;
};

} // namespace vell::base
