/*
 * Plays out shares and menus from a script held in one mutex-guarded state, next to the records of
 * what was asked. A share or menu call copies the script under the lock, works out its outcome at
 * once and hands it to answerLater, so a script set afterwards does not alter an answer already on
 * its way. Callbacks run without the lock held and may call back into the kit. The menu's view and
 * its counter belong to the kit object and are used without the lock, on the main thread.
 */
#include "platform/device/SocialShareKit.h"

#include "platform/device/ScriptedAnswer.h"
#include "platform/foundation/Immortal.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

struct ShareState {
    std::mutex mutex;
    SocialShareKit::Script script;
    std::vector<SocialShareKit::Share> shares;
    std::vector<std::vector<int>> menus;
    std::vector<std::string> urls;
};

ShareState& shareState() {
    static Immortal<ShareState> state;
    return state.get();
}

// Takes an int because callers may pass numbers outside the enum: 6 is refused, and so is kUnknown
// (-2), which has no case here.
bool isKnownPlatform(int platform) {
    switch (platform) {
    case SocialShareKit::kSina:
    case SocialShareKit::kWechatSession:
    case SocialShareKit::kWechatTimeLine:
    case SocialShareKit::kWechatFavorite:
    case SocialShareKit::kQQ:
    case SocialShareKit::kQzone:
    case SocialShareKit::kSms:
        return true;
    default:
        return false;
    }
}

} // namespace

SocialShareKit& SocialShareKit::shared() {
    static Immortal<SocialShareKit> kit;
    return kit.get();
}

void SocialShareKit::shareToPlatform(int platform, SocialMessage message, std::weak_ptr<ViewController> presenter,
                                     ShareCompletion completion) {
    assertMainThread();
    Script current;
    {
        std::lock_guard lock(shareState().mutex);
        // The presenter is only noted as alive or not; an empty or expired pointer records false
        // and the share goes on.
        shareState().shares.push_back({platform, message, !presenter.expired()});
        current = shareState().script;
    }
    Error error = current.shareError;
    std::shared_ptr<const SocialShareResponse> response;
    // An unknown platform overrides the script's own error and is answered without the scripted
    // delay. For a known one, a scripted error wins over a scripted response, and with neither the
    // completion hears a null response and no error.
    if (!isKnownPlatform(platform)) {
        error = Error(kErrorDomain, kNotSupported,
                      Value::dictionary({{Error::kLocalizedDescriptionKey, "The platform is not supported."},
                                         {kMessageKey, "unsupported platform"}}));
    } else if (!error && current.shareResponse) {
        response = std::make_shared<SocialShareResponse>(*current.shareResponse);
    }
    answerLater(DispatchQueue::main(), error && !isKnownPlatform(platform) ? 0 : current.shareDelay,
                [completion = std::move(completion), response, error] {
                    if (completion) {
                        completion(error ? nullptr : response, error);
                    }
                });
}

void SocialShareKit::showShareMenuView(SelectionBlock selection) {
    assertMainThread();
    // At most one menu is on screen: an earlier one goes before the new one is built.
    closeMenu();
    Script current;
    {
        std::lock_guard lock(shareState().mutex);
        shareState().menus.push_back(platforms_);
        current = shareState().script;
    }
    // The menu: a dimmed screen with a panel of the platforms at the bottom.
    if (auto window = Application::shared().keyWindow()) {
        const Rect bounds = window->bounds();
        menu_ = View::create(bounds);
        menu_->setBackgroundColor(Color::deviceGrey(0, 0.4));
        // The panel fills the bottom 240 points: in a window 800 high it starts at y = 560.
        auto panel = View::create(Rect(0, bounds.height() - 240, bounds.width(), 240));
        panel->setBackgroundColor(Color::deviceGrey(0.97, 1));
        menu_->addSubview(panel);
        window->addSubview(menu_);
    }
    // Numbers this menu so that its late answer can tell whether a newer one has replaced it. If
    // menu 1 is waiting when menu 2 opens, the answer of 1 finds the counter at 2 and leaves
    // without closing menu 2 or calling its own block.
    const uint64_t shown = ++menuShown_;
    std::optional<int> choice = current.menuChoice;
    if (choice && std::find(platforms_.begin(), platforms_.end(), *choice) == platforms_.end()) {
        // The user can only pick a platform the menu offers.
        choice.reset();
    }
    answerLater(DispatchQueue::main(), current.menuDelay, [this, shown, choice, selection = std::move(selection)] {
        if (shown != menuShown_) {
            return;
        }
        // Closed before the block runs, so the block sees isShowingMenu() false and may open
        // another menu.
        closeMenu();
        if (choice && selection) {
            selection(*choice, Value::dictionary());
        }
    });
}

void SocialShareKit::closeMenu() {
    if (menu_) {
        menu_->removeFromSuperview();
        menu_ = nullptr;
    }
}

bool SocialShareKit::handleOpenURL(const URL& url) {
    std::lock_guard lock(shareState().mutex);
    // Recorded before the scheme is checked, so URLs the kit turns down are listed too. The scheme
    // must equal a scripted one exactly.
    shareState().urls.push_back(url.absoluteString());
    const auto& schemes = shareState().script.handledSchemes;
    return std::find(schemes.begin(), schemes.end(), url.scheme()) != schemes.end();
}

void SocialShareKit::setScript(Script script) {
    std::lock_guard lock(shareState().mutex);
    shareState().script = std::move(script);
}

SocialShareKit::Script SocialShareKit::script() {
    std::lock_guard lock(shareState().mutex);
    return shareState().script;
}

std::vector<SocialShareKit::Share> SocialShareKit::shares() {
    std::lock_guard lock(shareState().mutex);
    return shareState().shares;
}

std::vector<std::vector<int>> SocialShareKit::menus() {
    std::lock_guard lock(shareState().mutex);
    return shareState().menus;
}

std::vector<std::string> SocialShareKit::openedURLs() {
    std::lock_guard lock(shareState().mutex);
    return shareState().urls;
}

// The script is left in place; only the three records are emptied.
void SocialShareKit::clearRecords() {
    std::lock_guard lock(shareState().mutex);
    shareState().shares.clear();
    shareState().menus.clear();
    shareState().urls.clear();
}

} // namespace platform
