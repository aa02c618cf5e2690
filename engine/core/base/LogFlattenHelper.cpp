/*
 * Measures the message first, then formats it into the inline buffer or the heap string; message()
 * follows usesHeap_, which is set only once the heap text is complete.
 */
#include "engine/core/base/LogFlattenHelper.h"

#include <cstdio>
#include <new>

namespace vell::base {

void LogFlattenHelper::set(const char* format, va_list arguments) {
    usesHeap_ = false;
    inline_[0] = '\0';
    if (format == nullptr) {
        return;
    }
    // Measuring uses up an argument list, so it works on a copy and leaves the original for the
    // real formatting.
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) {
        return;
    }
    const size_t size = static_cast<size_t>(length);
    if (size < kInlineSize) {
        std::vsnprintf(inline_, kInlineSize, format, arguments);
        return;
    }
    try {
        heap_.resize(size);
    } catch (const std::bad_alloc&) {
        // Without memory for the whole message the line is cut at the inline size.
        std::vsnprintf(inline_, kInlineSize, format, arguments);
        return;
    }
    // The extra byte is the terminator, which lands on the string's own closing zero.
    std::vsnprintf(heap_.data(), size + 1, format, arguments);
    usesHeap_ = true;
}

} // namespace vell::base
