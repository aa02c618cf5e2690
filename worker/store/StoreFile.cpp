/*
 * Reads, replaces and sets aside whole files for the encrypted stores. A write goes to a temporary
 * file that is flushed and then renamed over the target, so a step that fails before the rename
 * leaves the old contents in place. Setting aside shifts the earlier copies and then moves the
 * file itself; failures there go only to the log.
 */
#include "worker/store/StoreFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "worker/base/Format.h"
#include "worker/log/Log.h"

namespace worker {

StoreRead ReadStoreFile(const std::string& path) {
    StoreRead r;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        int code = errno;
        // An empty path counts as Missing whatever errno holds; a file that exists but cannot be
        // opened is Failed.
        r.state = code == ENOENT || path.empty() ? StoreRead::State::Missing : StoreRead::State::Failed;
        r.err = Errorf("open %s: %s", path, std::strerror(code));
        return r;
    }
    r.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        r.state = StoreRead::State::Failed;
        r.err = Errorf("read %s: %s", path, std::strerror(errno));
        r.data.clear();
        return r;
    }
    r.state = StoreRead::State::Ok;
    return r;
}

Error WriteStoreFile(const std::string& path, const Bytes& data) {
    std::filesystem::path file(path);
    std::error_code ec;
    if (file.has_parent_path()) {
        // The error is not looked at here: without the folder, mkstemp below fails and reports it.
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    // Beside the target, because rename cannot cross file systems. mkstemp puts the real name into
    // temp, which the later unlink and rename use.
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return Errorf("open %s: %s", temp, std::strerror(errno));
    }
    ::fchmod(fd, 0600);
    size_t written = 0;
    while (written < data.size()) {
        // write may take fewer bytes than asked: of 10 with 4 taken, the next turn sends 6 from
        // offset 4.
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Error err = Errorf("write %s: %s", temp, std::strerror(errno));
            ::close(fd);
            ::unlink(temp.c_str());
            return err;
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Error err = Errorf("write %s: %s", temp, std::strerror(errno));
        ::unlink(temp.c_str());
        return err;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        Error err = Errorf("rename %s: %s", path, std::strerror(errno));
        ::unlink(temp.c_str());
        return err;
    }
    return Error();
}

std::vector<std::string> StoreFileAsideNames(const std::string& path) {
    std::vector<std::string> names{path + ".bad"};
    for (int n = 1; n < kStoreFileAsideCopies; ++n) {
        names.push_back(path + ".bad." + std::to_string(n));
    }
    return names;
}

void KeepStoreFileAside(const std::string& path) {
    // The earlier copies move one place down, the oldest goes: a later damage never takes the
    // copy of an earlier one.
    const std::vector<std::string> names = StoreFileAsideNames(path);
    std::error_code ec;
    std::filesystem::remove(names.back(), ec);
    // From the oldest on: .bad.1 goes to .bad.2 before .bad goes to .bad.1, so neither is
    // overwritten. ENOENT only means that place was empty.
    for (size_t i = names.size() - 1; i > 0; --i) {
        if (::rename(names[i - 1].c_str(), names[i].c_str()) != 0 && errno != ENOENT) {
            SW_ERROR("Secure Store Error: " + Errorf("rename %s: %s", names[i - 1], std::strerror(errno)).Message());
        }
    }
    const std::string& bad = names.front();
    if (::rename(path.c_str(), bad.c_str()) != 0) {
        SW_ERROR("Secure Store Error: " + Errorf("rename %s: %s", path, std::strerror(errno)).Message());
        return;
    }
    SW_WARNING("Secure Store: unreadable file kept as " + bad);
}

} // namespace worker
