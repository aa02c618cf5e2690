#include "worker/logfile/localLogWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "worker/base/Codec.h"
#include "worker/base/Format.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/runtime/Runtime.h"

namespace worker {

localLogWriter::localLogWriter(std::string path) : path_(std::move(path)) {
    // The lines hold request traces: only the app's own user may read them, also in a file an
    // earlier build created with wider rights.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        ::fchmod(fd_, 0600);
    }
}

localLogWriter::~localLogWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string localLogWriter::encryptLine(std::string_view record) {
    std::string line = HexEncode(encrypterAESCFB(WorkerDefaultKey(), Bytes(record.begin(), record.end())).value);
    line.push_back('\n');
    return line;
}

Result<size_t> localLogWriter::Write(std::string_view record) {
    if (Runtime::Get().openLog()) {
        std::fwrite(record.data(), 1, record.size(), stdout);
        std::fflush(stdout);
    }
    std::string line = encryptLine(record);
    if (fd_ < 0) {
        return {0, Errorf("log file %s is not open", path_)};
    }
    // One write call per line on an append-only descriptor: the kernel appends it whole, so lines
    // of concurrent records never interleave, and no lock of ours keeps one record waiting while
    // another is encrypted or written. The loop only continues a short write (a full disk).
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {0, Errorf("write %s: %s", path_, std::strerror(errno))};
        }
        done += static_cast<size_t>(n);
    }
    return {record.size(), {}};
}

void localLogWriter::Write(LogLevel, std::string_view record) {
    Write(record);
}

} // namespace worker
