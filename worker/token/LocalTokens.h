// The local tokens that guard the local proxies: 64 lower-case hex digits from 32 secure random
// bytes. The first is issued when the worker package starts; a new one when the current one is
// older than 300 seconds. Every token issued in the process stays acceptable.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "worker/base/Clock.h"

namespace worker {

class LocalTokens {
public:
    // Seconds after which GetAuthToken issues a new token (strictly more than this).
    static constexpr std::int64_t kMaxAgeSeconds = 300;

    // Issues the first token at clock's time.
    explicit LocalTokens(std::shared_ptr<Clock> clock);

    // The current token; a new one first when the current one is more than 300 s old.
    std::string Current();
    // Whether token was issued in this process.
    bool IsIssued(const std::string& token) const;
    // The number of tokens issued so far.
    size_t IssuedCount() const;

private:
    void IssueLocked(std::int64_t now);

    std::shared_ptr<Clock> clock_;
    // Serialises issuing.
    std::mutex issueMutex_;
    std::string current_;
    std::int64_t issuedAt_ = 0;
    // Read by every proxy request without the issue lock.
    mutable std::shared_mutex setMutex_;
    std::set<std::string> issued_;
};

// 32 bytes from the system's secure random source as hex.
std::string NewLocalToken();

} // namespace worker
