#pragma once
// Marks a container as being walked for the length of a walk (nested walks count up), also when the
// visitor throws; a container refuses changes while its count is above zero.

namespace platform {

class WalkGuard {
public:
    explicit WalkGuard(unsigned& walks) : walks_(walks) { ++walks_; }
    ~WalkGuard() { --walks_; }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;

private:
    unsigned& walks_;
};

} // namespace platform
