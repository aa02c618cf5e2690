#include "worker/logfile/localLogWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Immortal.h"

#include "worker/base/Codec.h"
#include "worker/base/Format.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/logfile/LogTurn.h"
#include "worker/runtime/Runtime.h"

namespace worker {

namespace {

// The writer's lock is held only while a line joins the queue or the counts move, a fraction of a
// microsecond, while a thread that sleeps on it costs a wake-up many times that; every serving
// thread logs each request, so the lock is tried briefly before the thread waits for it. The spin
// stays well under a microsecond: its holder may be off its core, on a loaded machine.
std::unique_lock<std::mutex> takeLock(std::mutex& mutex) {
    for (int i = 0; i < 16; ++i) {
        if (mutex.try_lock()) {
            return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    return std::unique_lock<std::mutex>(mutex);
}

// The open writers, for the lines that held-up turns leave waiting. Writers may be destroyed while
// static destructors run at exit, so the list is never destroyed.
struct OpenWriters {
    std::mutex mutex;
    std::vector<localLogWriter*> list;
};
OpenWriters& openWriters() {
    static platform::Immortal<OpenWriters> writers;
    return writers.get();
}

} // namespace

localLogWriter::localLogWriter(std::string path) : path_(std::move(path)) {
    // Lines another thread is still appending are in the file before the process ends. The
    // runtime (and its loggers) exists before the hook is set, so it is still there when it runs.
    static std::once_flag hook;
    std::call_once(hook, [] {
        Runtime::Get();
        std::atexit([] { Runtime::Get().loggers().DrainAll(); });
    });
    // The lines hold request traces: only the app's own user may read them, also in a file an
    // earlier build created with wider rights.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        ::fchmod(fd_, 0600);
    }
    std::lock_guard lock(openWriters().mutex);
    openWriters().list.push_back(this);
}

localLogWriter::~localLogWriter() {
    {
        std::lock_guard lock(openWriters().mutex);
        std::erase(openWriters().list, this);
    }
    // Lines a turn left waiting when the last owner let go: nothing else can append them now.
    if (fd_ >= 0 && !pending_.empty()) {
        (void)append(pending_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void localLogWriter::AppendWaitingLines() {
    std::lock_guard lock(openWriters().mutex);
    for (localLogWriter* writer : openWriters().list) {
        writer->appendWaiting();
    }
}

std::string localLogWriter::encryptLine(std::string_view record) {
    std::string line;
    line.reserve(2 * (record.size() + 16) + 1);
    if (!appendAESCFBHex(WorkerDefaultKey(), record, line)) {
        line = HexEncode(encrypterAESCFB(WorkerDefaultKey(), Bytes(record.begin(), record.end())).value);
    }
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
    std::unique_lock lock = takeLock(mutex_);
    if (appending_) {
        // The appending thread takes this line with its next append, before it lets go. Lines
        // that come faster than the file takes them wait for room, so memory stays bounded.
        room_.wait(lock, [&] { return !appending_ || pending_.size() < kPendingBytes; });
    }
    // Counted when it joins the queue, so that a count always covers the lines before it.
    const std::uint64_t mine = ++handedOver_;
    if (appending_) {
        pending_ += line;
        if (draining_) {
            written_.wait(lock, [&] { return inFile_ >= mine; });
        }
        return {record.size(), {}};
    }
    // In a turn the line waits for the turn's end (or an earlier append), while the queue is small
    // and the writer is not draining. Only a writer that shares its ownership can be found again.
    if (LogTurn::active() && !draining_ && pending_.size() < kPendingBytes) {
        if (LogTurn::remembers(this)) {
            pending_ += line;
            return {record.size(), {}};
        }
        if (std::weak_ptr<localLogWriter> self = weak_from_this(); !self.expired()) {
            pending_ += line;
            lock.unlock();
            LogTurn::remember(std::move(self));
            return {record.size(), {}};
        }
    }
    appending_ = true;
    // Lines that turns left waiting were handed over first.
    std::string batch;
    batch.swap(pending_);
    batch += line;
    if (Error err = appendAll(lock, std::move(batch), mine)) {
        return {0, err};
    }
    return {record.size(), {}};
}

Error localLogWriter::appendAll(std::unique_lock<std::mutex>& lock, std::string batch, std::uint64_t last) {
    Error err;
    for (;;) {
        lock.unlock();
        Error failed = append(batch);
        lock = takeLock(mutex_);
        if (failed) {
            err = failed;
        }
        inFile_ = last;
        // Callers waiting for their lines (a drain, or writes once draining) look again.
        written_.notify_all();
        if (pending_.empty()) {
            break;
        }
        batch.clear();
        batch.swap(pending_);
        last = handedOver_;
        room_.notify_all();
    }
    // The queue is empty here: it gets the written batch's buffer, so that the next lines join it
    // without an allocation while the lock is held (a buffer grown past the bound by one large
    // record is let go).
    if (batch.capacity() > pending_.capacity() && batch.capacity() <= kPendingBytes) {
        batch.clear();
        pending_.swap(batch);
    }
    appending_ = false;
    room_.notify_all();
    return err;
}

void localLogWriter::appendWaiting() {
    std::unique_lock lock = takeLock(mutex_);
    if (appending_ || pending_.empty()) {
        return;
    }
    appending_ = true;
    std::string batch;
    batch.swap(pending_);
    (void)appendAll(lock, std::move(batch), handedOver_);
}

Error localLogWriter::append(const std::string& bytes) {
    // One write call per batch on an append-only descriptor: the kernel appends it whole. The
    // loop only continues a short write (a full disk).
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Errorf("write %s: %s", path_, std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

void localLogWriter::Drain() {
    std::unique_lock lock(mutex_);
    draining_ = true;
    // Up to the last line handed over now: lines that keep coming meanwhile do not hold it up.
    const std::uint64_t target = handedOver_;
    if (!appending_ && !pending_.empty()) {
        appending_ = true;
        std::string batch;
        batch.swap(pending_);
        (void)appendAll(lock, std::move(batch), handedOver_);
    }
    written_.wait(lock, [&] { return inFile_ >= target; });
}

void localLogWriter::Write(LogLevel, std::string_view record) {
    Write(record);
}

} // namespace worker
