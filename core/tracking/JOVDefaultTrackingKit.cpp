/*
 * Keeps the kit the process uses in a mutex-guarded slot and supplies the fallback that fills it
 * when none is set. The fallback reports its failures from the global queue, so callers meet the
 * same asynchronous path as with a working kit. Its local server is a bound, listening socket with
 * no accept loop. A separate lock in each kit guards its delegate, socket and port.
 */
#include "core/tracking/JOVDefaultTrackingKit.h"

#include "platform/foundation/DispatchQueue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Function-local statics are built on first use, so the slot and its lock are ready even for a
// call made during static initialization.
std::mutex& kitMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<JOVTrackingKit>& kitSlot() {
    static std::shared_ptr<JOVTrackingKit> kit;
    return kit;
}

platform::Error noKit(const std::string& what) {
    return platform::Error::withDescription(JOVDefaultTrackingKit::kErrorDomain, JOVDefaultTrackingKit::kNoKit, what);
}

} // namespace

// Check and creation share one lock, so two first callers get the same kit. The returned pointer
// keeps that kit alive even if setShared replaces it meanwhile.
std::shared_ptr<JOVTrackingKit> JOVTrackingKit::shared() {
    std::lock_guard lock(kitMutex());
    if (!kitSlot()) {
        kitSlot() = std::make_shared<JOVDefaultTrackingKit>();
    }
    return kitSlot();
}

// The replaced kit may be destroyed inside this assignment, with the lock held, so a kit's
// destructor must not call shared() or setShared().
void JOVTrackingKit::setShared(std::shared_ptr<JOVTrackingKit> kit) {
    std::lock_guard lock(kitMutex());
    kitSlot() = std::move(kit);
}

JOVDefaultTrackingKit::~JOVDefaultTrackingKit() {
    stopLocalServer();
}

void JOVDefaultTrackingKit::startFingerprint(const std::string&, double, const std::string&) {
    // The run ends at once, on another thread, as the real kit's delegate calls arrive.
    std::weak_ptr<JOVFingerprintDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
    }
    // The block captures the weak delegate and not the kit, so it can run after the kit is gone.
    platform::DispatchQueue::global()->async([delegate] {
        if (auto target = delegate.lock()) {
            target->fingerprintFailed(noKit("no fingerprint kit in this build"));
        }
    });
}

void JOVDefaultTrackingKit::setFingerprintDelegate(std::weak_ptr<JOVFingerprintDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

platform::Value JOVDefaultTrackingKit::trackingData() {
    return platform::Value::dictionary();
}

void JOVDefaultTrackingKit::sendTrackingRecord(const JOVTrackingRecord&, SendCompletion completion) {
    platform::DispatchQueue::global()->async([completion = std::move(completion)] {
        if (completion) {
            completion(std::nullopt, noKit("no tracking kit in this build"));
        }
    });
}

bool JOVDefaultTrackingKit::startLocalServer(uint16_t port) {
    std::lock_guard lock(mutex_);
    // A running server is left as it is: while it listens on 18000, asking for 18000 gives true
    // and asking for 18001 gives false.
    if (socket_ >= 0) {
        return port_ == port;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    // Reads back the port really bound, which matters for port 0, where the system picks one.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    socket_ = fd;
    port_ = ntohs(address.sin_port);
    return true;
}

void JOVDefaultTrackingKit::stopLocalServer() {
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) {
        ::close(socket_);
        // Resetting the descriptor makes a second stop do nothing; closing the old number again
        // could hit an unrelated file that has since received it.
        socket_ = -1;
        port_ = 0;
    }
}

uint16_t JOVDefaultTrackingKit::localServerPort() const {
    std::lock_guard lock(mutex_);
    return port_;
}
