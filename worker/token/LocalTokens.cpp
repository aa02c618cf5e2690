#include "worker/token/LocalTokens.h"

#include <openssl/rand.h>

#include "worker/base/Codec.h"

namespace worker {

std::string NewLocalToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        // Without secure random bytes no guessable token may be made; an empty token matches no request.
        return {};
    }
    return HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
}

LocalTokens::LocalTokens(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
    std::lock_guard lock(issueMutex_);
    IssueLocked(clock_->UnixSeconds());
}

void LocalTokens::IssueLocked(std::int64_t now) {
    std::string token = NewLocalToken();
    if (!token.empty()) {
        std::unique_lock lock(setMutex_);
        issued_.insert(token);
    }
    current_ = token;
    issuedAt_ = now;
}

std::string LocalTokens::Current() {
    std::lock_guard lock(issueMutex_);
    std::int64_t now = clock_->UnixSeconds();
    if (now - issuedAt_ > kMaxAgeSeconds) {
        IssueLocked(now);
    }
    return current_;
}

bool LocalTokens::IsIssued(const std::string& token) const {
    if (token.empty()) {
        return false;
    }
    std::shared_lock lock(setMutex_);
    return issued_.count(token) != 0;
}

size_t LocalTokens::IssuedCount() const {
    std::shared_lock lock(setMutex_);
    return issued_.size();
}

} // namespace worker
