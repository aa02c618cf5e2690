/*
 * Both kinds of line pass through one function that prints, flushes and stores under the mutex, so
 * the kept order is the printed order across threads.
 */
#include "apps/zev-host/EventLog.h"

#include <cstdio>

#include "apps/zev-host/WorkFolder.h"

namespace zevhost {

void EventLog::line(const std::string& text) {
    emit(stdout, text);
}

void EventLog::problem(const std::string& text) {
    emit(stderr, text);
}

void EventLog::emit(std::FILE* out, const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    lines_.push_back(text);
}

std::string EventLog::writeTo(const std::filesystem::path& file) const {
    std::string text;
    {
        // Held only while the text is joined, not during the file write.
        std::lock_guard lock(mutex_);
        for (const std::string& entry : lines_) {
            text += entry;
            text += '\n';
        }
    }
    return writeTextFile(file, text);
}

} // namespace zevhost
