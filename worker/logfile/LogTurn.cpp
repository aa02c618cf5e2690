#include "worker/logfile/LogTurn.h"

#include <vector>

#include "worker/logfile/localLogWriter.h"

namespace worker {

namespace {

thread_local int tDepth = 0;
// The writers this thread's open turn left lines in: nearly always the one log file.
thread_local std::vector<std::weak_ptr<localLogWriter>> tWriters;

} // namespace

LogTurn::LogTurn() {
    ++tDepth;
}

LogTurn::~LogTurn() {
    if (--tDepth > 0) {
        return;
    }
    std::vector<std::weak_ptr<localLogWriter>> writers;
    writers.swap(tWriters);
    for (const auto& weak : writers) {
        if (std::shared_ptr<localLogWriter> writer = weak.lock()) {
            writer->appendWaiting();
        }
    }
}

bool LogTurn::active() {
    return tDepth > 0;
}

void LogTurn::remember(std::weak_ptr<localLogWriter> writer) {
    for (const auto& known : tWriters) {
        if (!known.owner_before(writer) && !writer.owner_before(known)) {
            return;
        }
    }
    tWriters.push_back(std::move(writer));
}

} // namespace worker
