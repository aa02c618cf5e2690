#include "apps/zev-host/EventLog.h"

#include <cstdio>

#include "apps/zev-host/WorkFolder.h"

namespace zevhost {

void EventLog::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    lines_.push_back(text);
}

void EventLog::problem(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    lines_.push_back(text);
}

std::string EventLog::writeTo(const std::filesystem::path& file) const {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        for (const std::string& entry : lines_) {
            text += entry;
            text += '\n';
        }
    }
    return writeTextFile(file, text);
}

} // namespace zevhost
