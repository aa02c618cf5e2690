#pragma once
// The social-sharing kit of another firm, as the app sees it: messages (a text, one picture, or a web
// page) shared to a platform over a presenting controller, with a completion that hears a response or an
// error (whose user info may hold "message"); the kit's share menu with the platforms it offers, shown in
// the key window, whose selection block hears the user's choice (nothing when the user closes it); and
// the hand-off of URLs coming back from other apps. Outcomes are the script's; every share, menu and URL
// is recorded. Answers come on the main thread. Main thread only.

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class View;
class ViewController;

struct SocialImageObject {
    std::shared_ptr<const Image> shareImage;
};

struct SocialWebPageObject {
    std::string title;
    std::string descr;
    // The thumbnail as picture bytes (empty: none).
    std::vector<uint8_t> thumbImage;
    std::string webpageUrl;
};

struct SocialMessage {
    std::string text;
    std::variant<std::monostate, SocialImageObject, SocialWebPageObject> shareObject;
};

struct SocialShareResponse {
    std::string message;
    // What the platform answered, as it answered it.
    Value originalResponse;
};

class SocialShareKit {
public:
    // The kit's platform numbers.
    enum Platform : int {
        kUnknown = -2,
        kSina = 0,
        kWechatSession = 1,
        kWechatTimeLine = 2,
        kWechatFavorite = 3,
        kQQ = 4,
        kQzone = 5,
        kSms = 13,
    };
    static constexpr const char* kErrorDomain = "platform.socialshare";
    enum ErrorCode {
        kNotSupported = 2008, // a platform the kit does not know
    };
    static constexpr const char* kMessageKey = "message";

    // On success the response, or none when the platform answered something else; else the error.
    using ShareCompletion =
        std::function<void(const std::shared_ptr<const SocialShareResponse>& response, const Error& error)>;
    using SelectionBlock = std::function<void(int platform, const Value& userInfo)>;

    struct Script {
        // A share's outcome: this error, else success with this response (or none).
        Error shareError;
        std::optional<SocialShareResponse> shareResponse;
        double shareDelay = 0;
        // The platform the user picks in the menu; none closes it.
        std::optional<int> menuChoice;
        double menuDelay = 0;
        // URL schemes the kit takes back (the sharing platforms' callbacks).
        std::vector<std::string> handledSchemes;
    };
    struct Share {
        int platform;
        SocialMessage message;
        bool hadPresenter;
    };

    static SocialShareKit& shared();

    void shareToPlatform(int platform, SocialMessage message, std::weak_ptr<ViewController> presenter,
                         ShareCompletion completion);

    const std::vector<int>& preDefinePlatforms() const { return platforms_; }
    void setPreDefinePlatforms(std::vector<int> platforms) { platforms_ = std::move(platforms); }
    // Shows the menu of the predefined platforms; the block hears the choice, once.
    void showShareMenuView(SelectionBlock selection);
    // Whether a menu is on screen.
    bool isShowingMenu() const { return menu_ != nullptr; }

    // True for a URL whose scheme the kit handles.
    bool handleOpenURL(const URL& url);

    // Scripting and records.
    static void setScript(Script script);
    static Script script();
    static std::vector<Share> shares();
    // The platforms of each menu shown.
    static std::vector<std::vector<int>> menus();
    static std::vector<std::string> openedURLs();
    static void clearRecords();

    // Use shared().
    SocialShareKit() = default;

private:
    void closeMenu();

    std::vector<int> platforms_;
    std::shared_ptr<View> menu_;
    uint64_t menuShown_ = 0;
};

} // namespace platform
