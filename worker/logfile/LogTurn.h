// A turn of log records: while one is open on a thread, the lines of the records that thread writes
// to the log file wait in the writer's queue, and the end of the outermost turn appends them in one
// write with whatever else waits there. A served request logs a few records; this makes them one
// append instead of one each, in the same order and with the same bytes.
#pragma once

#include <memory>

namespace worker {

class localLogWriter;

class LogTurn {
public:
    LogTurn();
    // The outermost turn's end appends the lines its thread left waiting.
    ~LogTurn();
    LogTurn(const LogTurn&) = delete;
    LogTurn& operator=(const LogTurn&) = delete;

    // Whether a turn is open on this thread.
    static bool active();

private:
    friend class localLogWriter;
    // Notes a writer in which this thread's turn left lines waiting.
    static void remember(std::weak_ptr<localLogWriter> writer);
    // Whether this thread's open turn has already noted this writer, still alive; asked before
    // taking a new weak reference, which would move the writer's shared count on every record.
    static bool remembers(const localLogWriter* writer);
};

} // namespace worker
