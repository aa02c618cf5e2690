/*
 * Shares page content through the social-sharing kit and answers with a small JSON status. The
 * direct methods turn a platform name into the kit's number and call shareContent; the menu
 * methods keep the content in a selection handler, which calls shareContent once the user has
 * picked. From there each kind builds its own message, and all of them end in
 * vellCallBackWithPlatformType, which starts the share and answers from its completion. The
 * handlers given to the kit hold the module weakly, so an open menu or share does not keep it
 * alive.
 */
#include "modules/share/VellUMShareModule.h"

#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Value.h"

#include <array>
#include <utility>

namespace {

using platform::SocialShareKit;
using platform::Value;

// The one place that ties names to kit numbers; both the single-name and the list lookup go
// through it, so a new platform needs an entry here and no other change to be recognised.
const std::array<std::pair<const char*, int>, 7> kPlatforms = {{
    {"SMS", SocialShareKit::kSms},
    {"SINA", SocialShareKit::kSina},
    {"QZONE", SocialShareKit::kQzone},
    {"QQ", SocialShareKit::kQQ},
    {"WEIXIN", SocialShareKit::kWechatSession},
    {"WEIXIN_CIRCLE", SocialShareKit::kWechatTimeLine},
    {"WEIXIN_FAVORITE", SocialShareKit::kWechatFavorite},
}};

// An empty result, rather than a special number, lets each caller choose: the single lookup
// substitutes the kit's unknown number, while the list lookup skips the name.
std::optional<int> knownPlatform(const std::string& name) {
    for (const auto& [known, number] : kPlatforms) {
        if (name == known) {
            return number;
        }
    }
    return std::nullopt;
}

void answer(const VLModuleCallback& callback, const std::string& text) {
    if (callback) {
        callback(Value(text), false);
    }
}

// A value of another type reads as empty text: a title given as the number 5 becomes "", not "5".
std::string textField(const Value& object, const char* key) {
    const Value value = object[key];
    return value.isString() ? value.string() : std::string();
}

// If the dictionary cannot be written as JSON, the answer is an empty string, not a JSON object.
std::string answerJson(const char* status, const std::string& message) {
    return ZEVSingleClass::getInstance()
        ->dictionaryToJson(Value::dictionary({{"status", status}, {"msg", message}}))
        .value_or("");
}

} // namespace

void VellUMShareModule::vl_exports(VLExportTable& table) {
    table.async("shareText:::", &VellUMShareModule::shareText)
        .async("shareImg:::", &VellUMShareModule::shareImg)
        .async("shareWeb:::", &VellUMShareModule::shareWeb)
        .async("shareTextShow:::", &VellUMShareModule::shareTextShow)
        .async("shareImgShow:::", &VellUMShareModule::shareImgShow)
        .async("shareWebShow:::", &VellUMShareModule::shareWebShow);
}

int VellUMShareModule::UMSocialPlatformTypeWithStr(const std::string& name) {
    return knownPlatform(name).value_or(SocialShareKit::kUnknown);
}

std::vector<int> VellUMShareModule::UMSocialPlatformTypesWithStrArr(const std::string& list) {
    std::vector<int> platforms;
    size_t start = 0;
    // The bound includes list.size() so that the text after a trailing comma is still looked at;
    // substr accepts that position and gives "". For "QQ,,SMS," the names are "QQ", "", "SMS" and
    // "", of which the two empty ones match nothing, leaving two numbers. An empty list makes one
    // pass and gives none.
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Names are not trimmed, so "QQ, SMS" yields QQ alone because " SMS" has a leading blank.
        // A name listed twice is added twice.
        if (auto number = knownPlatform(name)) {
            platforms.push_back(*number);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return platforms;
}

std::shared_ptr<const platform::Image> VellUMShareModule::Imagebase64ToImageWith(const std::string& base64) {
    std::optional<std::vector<uint8_t>> bytes = platform::base64Decode(base64, true);
    // Null covers two cases: text that does not decode, and decoded bytes that are no picture.
    return bytes ? platform::Image::decode(*bytes) : nullptr;
}

std::string VellUMShareModule::successAnswer() {
    return answerJson("success", kSuccessMessage);
}

std::string VellUMShareModule::failAnswer(const platform::Error& error) {
    // The kit's own words for the failure; the platform's text for a missing value without them.
    const Value message = error.userInfo()[SocialShareKit::kMessageKey];
    // With the kit message "cancel" the msg field becomes "分享失败:cancel".
    return answerJson("fail", kFailMessagePrefix + message.stringValue());
}

// ---- Sharing to one platform ----

void VellUMShareModule::shareText(std::string text, std::string platformName, VLModuleCallback callback) {
    shareContent(Content::Text, UMSocialPlatformTypeWithStr(platformName), text, std::move(callback));
}

void VellUMShareModule::shareImg(std::string base64, std::string platformName, VLModuleCallback callback) {
    shareContent(Content::Image, UMSocialPlatformTypeWithStr(platformName), base64, std::move(callback));
}

void VellUMShareModule::shareWeb(std::string json, std::string platformName, VLModuleCallback callback) {
    shareContent(Content::WebPage, UMSocialPlatformTypeWithStr(platformName), json, std::move(callback));
}

// Direct and menu shares meet here, with the platform already a number and the content still the
// page's raw text. A new kind needs its own case: without one the switch would do nothing and the
// callback would never be answered.
void VellUMShareModule::shareContent(Content kind, int platform, const std::string& content,
                                     VLModuleCallback callback) {
    switch (kind) {
    case Content::Text:
        shareTextToPlatformType(platform, content, std::move(callback));
        break;
    case Content::Image:
        shareImageToPlatformType(platform, content, std::move(callback));
        break;
    case Content::WebPage:
        shareWebPageToPlatformType(platform, content, std::move(callback));
        break;
    }
}

void VellUMShareModule::shareTextToPlatformType(int platform, const std::string& text, VLModuleCallback callback) {
    platform::SocialMessage message;
    message.text = text;
    vellCallBackWithPlatformType(platform, std::move(message), std::move(callback));
}

void VellUMShareModule::shareImageToPlatformType(int platform, const std::string& base64, VLModuleCallback callback) {
    platform::SocialMessage message;
    // The picture may be null when the Base64 is unusable. The message is sent all the same, and
    // the page's answer then depends on what the kit reports.
    message.shareObject = platform::SocialImageObject{Imagebase64ToImageWith(base64)};
    vellCallBackWithPlatformType(platform, std::move(message), std::move(callback));
}

void VellUMShareModule::shareWebPageToPlatformType(int platform, const std::string& json, VLModuleCallback callback) {
    const Value object = ZEVSingleClass::getInstance()->parseJSONStringToNSDictionary(Value(json));
    platform::SocialWebPageObject page;
    // The page's keys differ from the kit's fields: "content" fills descr and "img64" fills
    // thumbImage.
    page.title = textField(object, "title");
    page.descr = textField(object, "content");
    page.webpageUrl = textField(object, "url");
    // The thumbnail goes to the kit as it came; text that is not strict Base64 gives none.
    if (auto bytes = platform::base64Decode(textField(object, "img64"))) {
        page.thumbImage = std::move(*bytes);
    }
    platform::SocialMessage message;
    message.shareObject = std::move(page);
    vellCallBackWithPlatformType(platform, std::move(message), std::move(callback));
}

// The common end of the three message builders. It returns as soon as the kit has the message; the
// page is answered from the completion.
void VellUMShareModule::vellCallBackWithPlatformType(int platform, platform::SocialMessage message,
                                                     VLModuleCallback callback) {
    const std::shared_ptr<VLSDKInstance> instance = vellInstance();
    // Stays empty when the module has no instance. The share is still handed to the kit, with no
    // controller to show it over.
    std::weak_ptr<platform::ViewController> presenter;
    if (instance) {
        presenter = instance->viewController();
    }
    // This pointer is usable only while a shared_ptr owns the module. For a module created any
    // other way it would be empty, the lock below would fail and no share would be answered.
    std::weak_ptr<VellUMShareModule> weak = weak_from_this();
    SocialShareKit::shared().shareToPlatform(
        platform, std::move(message), presenter,
        [weak, callback](const std::shared_ptr<const platform::SocialShareResponse>& response,
                         const platform::Error& error) {
            std::string text;
            // The error decides the outcome alone and is looked at first; a share without an error
            // counts as a success even when the response is null.
            if (error) {
                VL_LOG_INFO("************Share fail with error %@*********", error.description());
                text = failAnswer(error);
            } else {
                if (response) {
                    // The response serves the log only. The page gets the fixed success text, so
                    // nothing from the kit's response reaches it.
                    VL_LOG_INFO("response message is %@", response->message);
                    VL_LOG_INFO("response originalResponse data is %@", response->originalResponse);
                } else {
                    VL_LOG_INFO("response data is %@", Value());
                }
                text = successAnswer();
            }
            // A page that is gone has no one to hear the outcome.
            if (weak.lock()) {
                answer(callback, text);
            }
        });
}

// ---- Sharing through the menu ----

void VellUMShareModule::shareTextShow(std::string text, std::string platformList, VLModuleCallback callback) {
    showMenu(Content::Text, text, platformList, std::move(callback));
}

void VellUMShareModule::shareImgShow(std::string base64, std::string platformList, VLModuleCallback callback) {
    showMenu(Content::Image, base64, platformList, std::move(callback));
}

void VellUMShareModule::shareWebShow(std::string json, std::string platformList, VLModuleCallback callback) {
    showMenu(Content::WebPage, json, platformList, std::move(callback));
}

// Nothing is decoded or built while the menu is open. The content is carried as raw text and
// turned into a message after the choice, so bad content does not stop the menu from appearing.
void VellUMShareModule::showMenu(Content kind, const std::string& content, const std::string& platformList,
                                 VLModuleCallback callback) {
    SocialShareKit& kit = SocialShareKit::shared();
    // The list stays the kit's until the next menu sets its own.
    kit.setPreDefinePlatforms(UMSocialPlatformTypesWithStrArr(platformList));
    std::weak_ptr<VellUMShareModule> weak = weak_from_this();
    // The platforms have to be set before this call, as the menu shows the kit's current list. The
    // handler copies the content and the callback because it runs after this method has returned,
    // when the references passed in may be gone.
    kit.showShareMenuView([weak, kind, content, callback](int platform, const Value&) {
        // The locked pointer keeps the module alive for the length of the call. If the module is
        // already gone, the choice is dropped: no share starts and no answer is sent.
        if (auto self = weak.lock()) {
            // The kit supplies the platform as a number, so the name lookup of the direct methods
            // is not needed here.
            self->shareContent(kind, platform, content, callback);
        }
    });
}
