#include "worker/logfile/LogTurn.h"

#include <vector>

#include "worker/logfile/localLogWriter.h"

namespace worker {

namespace {

thread_local int tDepth = 0;
// The writers this thread's open turn left lines in: nearly always the one log file.
thread_local std::vector<std::weak_ptr<localLogWriter>> tWriters;
// The same writers' addresses, entry for entry.
thread_local std::vector<const localLogWriter*> tAddresses;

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
    tAddresses.clear();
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
    const localLogWriter* address = nullptr;
    if (std::shared_ptr<localLogWriter> alive = writer.lock()) {
        address = alive.get();
    }
    tWriters.push_back(std::move(writer));
    tAddresses.push_back(address);
}

bool LogTurn::remembers(const localLogWriter* writer) {
    for (size_t i = 0; i < tAddresses.size(); ++i) {
        // A writer let go and another made at the same address is told apart by the first one's
        // reference having expired.
        if (tAddresses[i] == writer && !tWriters[i].expired()) {
            return true;
        }
    }
    return false;
}

} // namespace worker
