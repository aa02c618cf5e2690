#pragma once
// One main-frame navigation the view started: the handle its delegate's calls name, so that a delegate
// can tell a late call of an old load from the current one.

#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>

namespace platform {

class Navigation {
public:
    Navigation(uint64_t identifier, URL url) : identifier_(identifier), url_(std::move(url)) {}
    uint64_t identifier() const { return identifier_; }
    // The URL the navigation set out for (before redirects).
    const URL& url() const { return url_; }

private:
    uint64_t identifier_;
    URL url_;
};

} // namespace platform
