#include "worker/central/CentralFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "worker/base/Format.h"
#include "worker/env/EnvDirs.h"

namespace worker {

std::filesystem::path centralMetadataPath(const std::string& cacheDir, const std::string& name) {
    if (!IsUsableDir(cacheDir)) {
        return std::filesystem::path("metadata") / name;
    }
    return std::filesystem::path(cacheDir) / "metadata" / name;
}

Result<Bytes> readWholeFile(const std::filesystem::path& path) {
    // One open, one size query and one read into a buffer of that size: the local proxy reads every
    // cached resource through here, and each call into the system counts on its request's time.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {{},
                errno == ENOENT ? Errorf("open %s: no such file", path.string())
                                : Errorf("open %s: %s", path.string(), std::strerror(errno))};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {{}, Errorf("open %s: no such file", path.string())};
    }
    // The file as it was when it was opened; a shorter one is read to its end.
    Bytes data(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Error err = Errorf("read %s: %s", path.string(), std::strerror(errno));
            ::close(fd);
            return {{}, err};
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(done);
    return {std::move(data), {}};
}

Error writeWholeFile(const std::filesystem::path& path, const Bytes& data) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            return Errorf("mkdir %s: %s", path.parent_path().string(), ec.message());
        }
    }
    // A unique temp name per write: concurrent writers of one file each rename a whole copy.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = path;
    tmp += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Errorf("open %s: %s", tmp.string(), std::strerror(errno));
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Error err = Errorf("write %s: %s", tmp.string(), std::strerror(errno));
            ::close(fd);
            ::unlink(tmp.c_str());
            return err;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        Error err = Errorf("close %s: %s", tmp.string(), std::strerror(errno));
        ::unlink(tmp.c_str());
        return err;
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        ::unlink(tmp.c_str());
        return Errorf("rename %s: %s", path.string(), ec.message());
    }
    return {};
}

} // namespace worker
