#pragma once
// The social-sharing kit's manager as the URL hand-off sees it: incoming URLs and universal links go to it
// first, so a share that left the app returns to its completion. Scripted: it records what it was handed
// and answers a configured result.

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ZEVSocialShareKit {
public:
    virtual ~ZEVSocialShareKit() = default;
    virtual bool handleOpenURL(const platform::URL& url);
    virtual bool handleOpenURL(const platform::URL& url, const platform::Value& options);
    virtual bool handleUniversalLink(const platform::UserActivity& activity, const platform::Value& options);

    // What was handed over, in order: "handleOpenURL: <url>", "handleOpenURL:options: <url>",
    // "handleUniversalLink: <activity type>".
    std::vector<std::string> handed() const;
    void setUniversalLinkResult(bool result);

    static std::shared_ptr<ZEVSocialShareKit> shared();
    static void setShared(std::shared_ptr<ZEVSocialShareKit> kit);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> handed_;
    bool universalLinkResult_ = false;
};
