#include "worker/proxy/DecryptedCache.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "worker/base/Format.h"

namespace worker {

namespace {

DecryptedCache::Identity identityOf(const struct stat& st) {
    DecryptedCache::Identity id;
    id.dev = static_cast<std::uint64_t>(st.st_dev);
    id.ino = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

} // namespace

DecryptedCache::DecryptedCache(size_t budget) : budget_(budget) {}

DecryptedCache& DecryptedCache::Shared() {
    static DecryptedCache cache(64 * 1024 * 1024);
    return cache;
}

std::shared_ptr<const Bytes> DecryptedCache::find(const std::string& file, const std::string& alg, const Bytes& key,
                                                  const resourceDes& des) {
    // One look under the lock takes what the entry says; the file is looked at without the lock
    // held. An entry replaced meanwhile only makes its bytes a miss when the file no longer has the
    // identity they were read with, so what is answered is always the file as it is now.
    Identity recorded;
    std::shared_ptr<const Bytes> plain;
    {
        std::shared_lock lock(mutex_);
        auto it = entries_.find(file);
        if (it == entries_.end() || it->second.alg != alg || it->second.key != key || !(it->second.des == des)) {
            return nullptr;
        }
        recorded = it->second.identity;
        plain = it->second.plain;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::int64_t>(st.st_size) != des.Size) {
        return nullptr;
    }
    if (!(identityOf(st) == recorded)) {
        return nullptr;
    }
    return plain;
}

DecryptedCache::FileRead DecryptedCache::read(const std::string& file) {
    FileRead out;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.bytes.err =
            errno == ENOENT ? Errorf("open %s: no such file", file) : Errorf("open %s: %s", file, std::strerror(errno));
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.bytes.err = Errorf("open %s: no such file", file);
        return out;
    }
    out.identity = identityOf(st);
    // The file as it was when it was opened; a shorter one is read to its end.
    Bytes data(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.bytes.err = Errorf("read %s: %s", file, std::strerror(errno));
            ::close(fd);
            return out;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(done);
    // A file that changed while it was read is not the file its identity names.
    if (static_cast<std::int64_t>(done) != out.identity.size) {
        out.identity = Identity();
    }
    out.bytes.value = std::move(data);
    return out;
}

std::shared_ptr<const Bytes> DecryptedCache::put(const std::string& file, const Identity& identity,
                                                 const std::string& alg, const Bytes& key, const resourceDes& des,
                                                 Bytes plain) {
    auto shared = std::make_shared<const Bytes>(std::move(plain));
    if (identity.size < 0 || shared->size() > budget_ / 10) {
        return shared;
    }
    std::unique_lock lock(mutex_);
    if (auto it = entries_.find(file); it != entries_.end()) {
        held_ -= it->second.plain->size();
        order_.erase(it->second.order);
        entries_.erase(it);
    }
    while (held_ + shared->size() > budget_ && !order_.empty()) {
        auto oldest = entries_.find(order_.front());
        held_ -= oldest->second.plain->size();
        entries_.erase(oldest);
        order_.pop_front();
    }
    order_.push_back(file);
    entries_.emplace(file, Entry{identity, alg, key, des, shared, std::prev(order_.end())});
    held_ += shared->size();
    return shared;
}

} // namespace worker
