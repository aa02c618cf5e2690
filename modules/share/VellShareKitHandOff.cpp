/*
 * Gives each returning URL to the base class first, then to the shared kit, whose result alone is
 * returned.
 */
#include "modules/share/VellShareKitHandOff.h"

#include "platform/device/SocialShareKit.h"

bool VellShareKitHandOff::handleOpenURL(const platform::URL& url) {
    ZEVSocialShareKit::handleOpenURL(url);
    return platform::SocialShareKit::shared().handleOpenURL(url);
}

bool VellShareKitHandOff::handleOpenURL(const platform::URL& url, const platform::Value& options) {
    ZEVSocialShareKit::handleOpenURL(url, options);
    return platform::SocialShareKit::shared().handleOpenURL(url);
}
