#pragma once
// The page module "umeng-share": shares a text, a picture or a web page to one named social platform,
// or through the social-sharing kit's menu of the named platforms, over the page's view controller, and
// answers the outcome as JSON text ({"status": "success" | "fail", "msg"}). Platform names are the
// module's own vocabulary ("SMS", "SINA", "QZONE", "QQ", "WEIXIN", "WEIXIN_CIRCLE", "WEIXIN_FAVORITE"),
// compared exactly.
//
// Each request is answered through its own callback, which its share's completion holds, so requests
// that are open at the same time never answer into each other's callbacks. A menu closed without a
// choice answers nothing.
//
// Threads: the methods on the main thread; the kit's completion and selection run where the kit
// delivers them (the main thread) and only answer or start the share.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/device/SocialShareKit.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <string>
#include <vector>

class VellUMShareModule : public VLModuleProtocol, public std::enable_shared_from_this<VellUMShareModule> {
public:
    static constexpr const char* kSuccessMessage = "分享成功";
    static constexpr const char* kFailMessagePrefix = "分享失败:";

    static void vl_exports(VLExportTable& table);

    // Script methods: the content, a platform name (or a "," list of names for the menu) and a callback.
    void shareText(std::string text, std::string platformName, VLModuleCallback callback);
    void shareImg(std::string base64, std::string platformName, VLModuleCallback callback);
    void shareWeb(std::string json, std::string platformName, VLModuleCallback callback);
    void shareTextShow(std::string text, std::string platformList, VLModuleCallback callback);
    void shareImgShow(std::string base64, std::string platformList, VLModuleCallback callback);
    void shareWebShow(std::string json, std::string platformList, VLModuleCallback callback);

    // A platform name's kit platform number; the kit's number for no known platform (−2) for any other.
    static int UMSocialPlatformTypeWithStr(const std::string& name);
    // The numbers of a "," list of names, in order, names not in the vocabulary left out.
    static std::vector<int> UMSocialPlatformTypesWithStrArr(const std::string& list);
    // A picture from Base64 text, characters outside the alphabet skipped; none when it is no picture.
    static std::shared_ptr<const platform::Image> Imagebase64ToImageWith(const std::string& base64);

    // The messages, and the share that answers the request's callback with its outcome.
    void shareTextToPlatformType(int platform, const std::string& text, VLModuleCallback callback);
    void shareImageToPlatformType(int platform, const std::string& base64, VLModuleCallback callback);
    void shareWebPageToPlatformType(int platform, const std::string& json, VLModuleCallback callback);
    void vellCallBackWithPlatformType(int platform, platform::SocialMessage message, VLModuleCallback callback);

    // The answers, as JSON text.
    static std::string successAnswer();
    static std::string failAnswer(const platform::Error& error);

private:
    enum class Content { Text, Image, WebPage };
    void shareContent(Content kind, int platform, const std::string& content, VLModuleCallback callback);
    void showMenu(Content kind, const std::string& content, const std::string& platformList, VLModuleCallback callback);
};
