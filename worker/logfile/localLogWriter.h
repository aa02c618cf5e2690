// The encrypted daily log file: every record becomes one line, the lower-case hex of its AES-CFB
// envelope under the worker default key. All five loggers share one writer; each line is one
// append, which the kernel applies whole, so records never interleave, concurrent records do not
// wait for each other, and each is on disk when the logging call returns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "worker/base/Error.h"
#include "worker/log/LogSink.h"

namespace worker {

class localLogWriter : public LogSink {
public:
    // Opens path for appending, creating it when missing. A file that cannot be opened leaves a
    // writer that drops its records (there is no other place to report that).
    explicit localLogWriter(std::string path);
    ~localLogWriter() override;
    localLogWriter(const localLogWriter&) = delete;
    localLogWriter& operator=(const localLogWriter&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Writes one record: its plain copy to standard output while OpenLog is on, then its encrypted
    // line to the file. Returns the record's length, or the write error.
    Result<size_t> Write(std::string_view record);
    void Write(LogLevel level, std::string_view record) override;

    // The encrypted line of one record, newline included.
    static std::string encryptLine(std::string_view record);

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace worker
