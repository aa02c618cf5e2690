/*
 * Serves a folder over loopback HTTP for tests, with content-based ETags, a request log and faults
 * scripted per path. Every GET goes through serve(), which first claims a fault for the path, then
 * waits if told to, and then answers with a forced status, the time or a file. One mutex guards
 * the faults, the log, the clock and the hold counters; held requests sleep on one condition
 * variable, and waitHeld() on another. start() binds before launching the accept thread, and
 * stop() wakes sleeping requests before joining it.
 */
#include "tools/zev-devserver/DevServer.h"

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "tools/zev-devserver/FieldEnvelopeOpener.h"
#include "tools/zev-devserver/StoppableHttpServer.h"
#include "worker/base/Codec.h"
#include "worker/crypto/Envelope.h"

namespace zevdev {

namespace fs = std::filesystem;

// Maps a request path to a regular file under root, or to an empty path. After normalisation a
// relative path can keep ".." only at its front, so checking the first element is enough:
// "/a/../b.js" becomes "b.js", while "/../b.js" is refused. "//b.js" is refused as absolute.
fs::path servedFile(const fs::path& root, const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos) {
        return {};
    }
    fs::path relative = fs::path(path.substr(1)).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        return {};
    }
    fs::path file = root / relative;
    std::error_code ec;
    return fs::is_regular_file(file, ec) ? file : fs::path();
}

// The tag is the first 32 hex digits (16 bytes) of the SHA-256, in the quotes HTTP requires. It
// depends on content alone, so rewriting a file with the same bytes keeps its tag.
std::string DevServer::etagOf(const std::string& bytes) {
    return "\"" + worker::HexEncode(worker::sha256(bytes)).substr(0, 32) + "\"";
}

DevServer::DevServer(fs::path root) : root_(std::move(root)), server_(std::make_unique<StoppableHttpServer>()) {
    // Without no-delay every answer waits ~40 ms for the peer's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(1000);
    // Held requests block their worker, so the pool is larger than the parallel downloads of a test.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        serve(req.method, req.path, req.get_header_value("If-None-Match"), &res);
    });
    // This route bypasses serve(), so scripted faults do not affect it.
    server_->Post(kFieldEnvelopePath, [this](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> plain = openFieldEnvelope(req.body);
        res.status = plain ? 200 : 400;
        res.set_content(plain ? *plain : std::string("The envelope does not open with the development key."),
                        "text/plain");
        record({req.method, req.path, "", res.status});
    });
}

DevServer::~DevServer() {
    stop();
}

// A second call while running returns true and ignores the port. Port 0 lets the system choose
// one, which url() then reports; after a failed bind port_ is 0.
bool DevServer::start(int port) {
    if (thread_.joinable()) {
        return true;
    }
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0) {
        port_ = 0;
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs; connections made meanwhile are queued.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
    return true;
}

void DevServer::stop() {
    {
        // Held and delayed requests must be woken before the join, because the accept loop waits
        // for its pool on the way out and a sleeping handler would block it.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++releases_;
    }
    released_.notify_all();
    if (thread_.joinable()) {
        server_->stopServing();
        thread_.join();
    }
}

void DevServer::setKeepAliveTimeout(std::chrono::seconds timeout) {
    server_->set_keep_alive_timeout(static_cast<time_t>(timeout.count()));
}

std::string DevServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void DevServer::setFault(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[path] = fault;
}

// Requests already held carry their own copy of the fault, so they stay held until release() or
// stop().
void DevServer::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void DevServer::release() {
    {
        std::lock_guard lock(mutex_);
        // A counter rather than a flag: a request that saw 3 goes on once it reads 4, while one
        // arriving later notes 4 and waits for the next release.
        ++releases_;
    }
    released_.notify_all();
}

size_t DevServer::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

// Lets a test wait until n requests are really blocked; false means the timeout passed first.
bool DevServer::waitHeld(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return heldChanged_.wait_for(lock, timeout, [&] { return held_ >= n; });
}

void DevServer::setClock(std::function<std::int64_t()> unixSeconds) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(unixSeconds);
}

std::vector<ServedRequest> DevServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Entries are added when the answer is decided, so a held request is logged after those that
// overtook it.
void DevServer::record(ServedRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

bool DevServer::takeFault(const std::string& path, Fault& fault) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end()) {
        return false;
    }
    fault = it->second;
    // A positive count is used up per request: with times 2, the second request erases the entry
    // and the third sees no fault. Zero or less keeps the fault until it is replaced or cleared.
    if (it->second.times > 0 && --it->second.times == 0) {
        faults_.erase(it);
    }
    return true;
}

void DevServer::serve(const std::string& method, const std::string& path, const std::string& ifNoneMatch,
                      void* response) {
    auto& res = *static_cast<httplib::Response*>(response);
    ServedRequest seen{method, path, ifNoneMatch, 0};
    Fault fault;
    bool faulty = takeFault(path, fault);
    if (faulty && fault.hold) {
        std::unique_lock lock(mutex_);
        std::uint64_t seenReleases = releases_;
        ++held_;
        heldChanged_.notify_all();
        released_.wait(lock, [&] { return releases_ != seenReleases || stopping_; });
        --held_;
    }
    if (faulty && fault.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        // Only stop() cuts a delay short; release() wakes this wait, but its condition stays
        // false.
        released_.wait_for(lock, fault.delay, [&] { return stopping_; });
    }
    if (faulty && fault.status != 0) {
        res.status = fault.status;
        seen.status = fault.status;
        record(seen);
        return;
    }

    std::string body;
    if (path == kTimeSyncPath) {
        // The clock is copied and then called without the mutex, so it may itself call methods of
        // this server that lock.
        std::function<std::int64_t()> clock;
        {
            std::lock_guard lock(mutex_);
            clock = clock_;
        }
        std::int64_t now =
            clock
                ? clock()
                : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count();
        res.set_content(std::to_string(now), "text/plain");
        res.status = 200;
        seen.status = 200;
        record(seen);
        return;
    }
    fs::path file = servedFile(root_, path);
    std::ifstream in(file, std::ios::binary);
    if (file.empty() || !in) {
        res.status = 404;
        res.set_content("404 page not found", "text/plain");
        seen.status = 404;
        record(seen);
        return;
    }
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string etag = etagOf(body);
    // The tag is taken before any damage below, so a corrupted or shortened body still carries the
    // intact file's tag.
    res.set_header("ETag", etag);
    // Only an exact match gives 304. It also comes before the body faults, so a fault claimed by
    // such a request is spent without damaging anything.
    if (!ifNoneMatch.empty() && ifNoneMatch == etag) {
        res.status = 304;
        seen.status = 304;
        record(seen);
        return;
    }
    res.status = 200;
    seen.status = 200;
    record(seen);
    if (faulty && fault.dropMidBody) {
        // The full length is announced, half is sent, then the provider fails and the
        // connection is closed under the client.
        auto shared = std::make_shared<std::string>(std::move(body));
        // The provider runs after serve() returns, hence the shared body. For 11 bytes, the first
        // call sends 5 and the next, at offset 5, returns false, which aborts the transfer. The
        // log already shows 200.
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                     size_t half = shared->size() / 2;
                                     if (offset < half) {
                                         sink.write(shared->data() + offset, half - offset);
                                         return true;
                                     }
                                     return false;
                                 });
        return;
    }
    if (faulty && fault.corrupt) {
        for (char& c : body) {
            // XOR with a non-zero mask changes every byte but keeps the length.
            c = static_cast<char>(c ^ 0x5A);
        }
    }
    if (faulty && fault.truncate) {
        // Unlike dropMidBody, the announced length matches the shortened body, so the transfer
        // itself looks complete.
        body.resize(body.size() / 2);
    }
    res.set_content(body, "application/octet-stream");
}

} // namespace zevdev
