// The platform-server double: serves a packed app's server folder on 127.0.0.1 as the central
// server, the repository servers and the time-sync endpoint would. Every file carries an ETag and
// a matching If-None-Match answers 304; faults can be scripted per path (a status, a delay, a
// request held until released, a connection dropped mid-body, corrupt or truncated bytes). For tests
// and demos it also opens the secure field's envelopes made with the development envelope key.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevdev {

class StoppableHttpServer;

// What a scripted path does instead of serving its file.
struct Fault {
    // Answer this status with an empty body (0: serve normally).
    int status = 0;
    // Wait this long before answering (real time; for client time-outs).
    std::chrono::milliseconds delay{0};
    // Wait until release() before answering.
    bool hold = false;
    // Send the headers and half of the body, then close the connection.
    bool dropMidBody = false;
    // How many requests the fault applies to; -1 for all until cleared.
    int times = -1;
    // Serve the file's length with other bytes (each byte changed), as a damaged copy would be.
    bool corrupt = false;
    // Serve the first half of the file as a complete answer (its own Content-Length), as a server
    // that lost the rest would.
    bool truncate = false;
};

struct ServedRequest {
    std::string method;
    std::string path;
    std::string ifNoneMatch;
    int status = 0;
};

class DevServer {
public:
    // The path of the time-sync endpoint: answers the server's Unix seconds in decimal.
    static constexpr const char* kTimeSyncPath = "/timesync";
    // The envelope endpoint: a POST whose body is a standard envelope (Base64) made with the development
    // key answers its framed plain text ("S" + timestamp + ":" + value); anything else answers 400.
    static constexpr const char* kFieldEnvelopePath = "/dev/field-envelope";

    explicit DevServer(std::filesystem::path root);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds 127.0.0.1 (port 0: any free one) and serves on a thread of its own; false when binding fails.
    bool start(int port = 0);
    // How long a kept-alive connection may wait idle for its next request (5 s unless set); set it
    // before start.
    void setKeepAliveTimeout(std::chrono::seconds timeout);
    // Releases held requests, ends idle keep-alive connections, stops and joins; safe to call twice.
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>".
    std::string url() const;

    void setFault(const std::string& path, Fault fault);
    void clearFaults();
    // Lets every held request answer.
    void release();
    // Requests currently held.
    size_t held() const;
    // Waits until at least n requests are held, for at most timeout (a real socket has to come up and a
    // loaded machine can take long); true when they are.
    bool waitHeld(size_t n, std::chrono::milliseconds timeout) const;

    // The clock of the time-sync endpoint (the system clock by default).
    void setClock(std::function<std::int64_t()> unixSeconds);

    std::vector<ServedRequest> requests() const;

    // The ETag of a file's bytes.
    static std::string etagOf(const std::string& bytes);

private:
    void serve(const std::string& method, const std::string& path, const std::string& ifNoneMatch, void* response);
    bool takeFault(const std::string& path, Fault& fault);
    void record(ServedRequest request);

    std::filesystem::path root_;
    std::unique_ptr<StoppableHttpServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    mutable std::condition_variable heldChanged_;
    std::uint64_t releases_ = 0;
    size_t held_ = 0;
    bool stopping_ = false;
    std::map<std::string, Fault> faults_;
    std::function<std::int64_t()> clock_;
    std::vector<ServedRequest> requests_;
};

// The file below root that a request path names; empty when the path leaves root or names no
// regular file.
std::filesystem::path servedFile(const std::filesystem::path& root, const std::string& path);

} // namespace zevdev
