/*
 * Writes a file through a temp name in the target's own folder and moves it into place with a
 * rename. The calls go open, write any number of times, then commit. fd_ tells the state: a value
 * of 0 or more means a temp file exists that discard, or the destructor through it, must close and
 * remove.
 */
#include "worker/base/StagedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "worker/base/Format.h"

namespace worker {

StagedFile::StagedFile(std::filesystem::path path, unsigned mode) : path_(std::move(path)), mode_(mode) {
    static std::atomic<unsigned> counter{0};
    tmp_ = path_;
    // The process id and an atomic counter keep writers of the same path apart: out.tmp812.0, then
    // out.tmp812.1.
    tmp_ += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

StagedFile::~StagedFile() {
    discard();
}

Error StagedFile::open() {
    if (fd_ >= 0) {
        // ftruncate leaves the file offset alone; without the lseek the next write would leave a
        // gap of zero bytes.
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            return Errorf("truncate %s: %s", tmp_.string(), std::strerror(errno));
        }
        return {};
    }
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode_));
    if (fd_ < 0) {
        return Errorf("open %s: %s", tmp_.string(), std::strerror(errno));
    }
    return {};
}

Error StagedFile::write(std::string_view piece) {
    size_t done = 0;
    while (done < piece.size()) {
        ssize_t n = ::write(fd_, piece.data() + done, piece.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? Errorf("write %s: %s", tmp_.string(), std::strerror(errno))
                         : Errorf("write %s: short write", tmp_.string());
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

Error StagedFile::commit() {
    int fd = fd_;
    // Cleared first, so the destructor cannot close the descriptor a second time.
    fd_ = -1;
    if (fd < 0 || ::close(fd) != 0) {
        // Built before the unlink, which could overwrite errno.
        Error err = Errorf("close %s: %s", tmp_.string(), fd < 0 ? "not open" : std::strerror(errno));
        ::unlink(tmp_.c_str());
        return err;
    }
    std::error_code ec;
    std::filesystem::rename(tmp_, path_, ec);
    if (ec) {
        ::unlink(tmp_.c_str());
        return Errorf("rename %s: %s", path_.string(), ec.message());
    }
    return {};
}

void StagedFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(tmp_.c_str());
    }
}

Error writeStagedFile(const std::filesystem::path& path, std::string_view data, unsigned mode) {
    StagedFile file(path, mode);
    if (Error err = file.open()) {
        return err;
    }
    if (Error err = file.write(data)) {
        return err;
    }
    return file.commit();
}

} // namespace worker
