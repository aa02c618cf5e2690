#include "worker/central/CentralFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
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
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {{}, Errorf("open %s: no such file", path.string())};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {{}, Errorf("open %s: %s", path.string(), std::strerror(errno))};
    }
    // Read in one piece into a buffer of the file's size: the local proxy reads every cached
    // resource through here.
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    Bytes data(ec ? 0 : static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    // A file that grew since its size was taken is read to its end.
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return {{}, Errorf("read %s: %s", path.string(), std::strerror(errno))};
    }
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
