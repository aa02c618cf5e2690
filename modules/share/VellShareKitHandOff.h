#pragma once
// The container's URL hand-off seam served by the social-sharing kit: every URL coming back from another
// app reaches the kit before the app's own handler, so a share that left the app returns to its
// completion. The container's record of what it handed over is kept as well.

#include "core/kits/ZEVSocialShareKit.h"

class VellShareKitHandOff : public ZEVSocialShareKit {
public:
    // Whether the kit took the URL as one of its platforms' answers.
    bool handleOpenURL(const platform::URL& url) override;
    bool handleOpenURL(const platform::URL& url, const platform::Value& options) override;
};
