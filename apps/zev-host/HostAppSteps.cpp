// The host's walk through a steps file: synthetic touches through the window's touch delivery and the
// views' gesture recognisers, typing into the first responder, the navigation bar's back and the
// scripted devices' next answers, each step followed by the settle wait and a picture.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "apps/zev-host/HostApp.h"
#include "apps/zev-host/MediaLayers.h"
#include "core/context/ZEVContext.h"
#include "core/page/VellViewController.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/startup/ZEVEngine.h"
#include "engine/component/image/VLImageComponent.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/TypingInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "security/field/Keyboard.h"
#include "security/field/KeyboardGeometry.h"
#include "security/field/iPadKeyboardSpaceHD.h"
#include "security/field/iPhoneFullSpaceOtherStyle.h"

namespace zevhost {

namespace {

// Frames of a drag: one per 60 Hz frame of its time, at least two.
int dragSteps(int ms) {
    return std::max(2, ms * 60 / 1000);
}

std::string pointText(platform::Point p) {
    char text[64];
    std::snprintf(text, sizeof text, "[%g, %g]", p.x, p.y);
    return text;
}

// What the log names a step by: its number and what it does.
std::string stepLabel(size_t index, const HostStep& step) {
    std::string label = "step " + std::to_string(index + 1) + " (" + stepKindName(step.kind);
    switch (step.kind) {
    case HostStep::Kind::Tap:
    case HostStep::Kind::LongPress:
        label += " " + pointText(step.at);
        break;
    case HostStep::Kind::Drag:
        label += " " + pointText(step.at) + " -> " + pointText(step.to) + " in " + std::to_string(step.ms) + " ms";
        break;
    case HostStep::Kind::Type:
        label += " " + std::to_string(step.text.size()) + " bytes";
        break;
    case HostStep::Kind::Key:
        label += " " + step.text;
        break;
    case HostStep::Kind::Wait:
        label += " " + std::to_string(step.ms) + " ms";
        break;
    case HostStep::Kind::Back:
    case HostStep::Kind::Scripted:
        break;
    }
    return label + ")";
}

// A view under the finger: the keyboard's, while it is shown and covers the place, else the window's.
bool viewAt(const std::shared_ptr<platform::Window>& window, platform::Point point) {
    const platform::Rect bounds = window->bounds();
    if (point.x < bounds.origin.x || point.y < bounds.origin.y || point.x >= bounds.origin.x + bounds.size.width ||
        point.y >= bounds.origin.y + bounds.size.height) {
        return false;
    }
    platform::KeyboardService& keyboard = platform::KeyboardService::shared();
    if (keyboard.isShown() && keyboard.window() && keyboard.window()->hitTest(point, nullptr)) {
        return true;
    }
    return window->hitTest(point, nullptr) != nullptr;
}

// A web view of the window still loading or owing a script's answer (a web component's load events wait
// for one): both end in WebKit's processes, outside virtual time.
bool webViewsBusy(const std::shared_ptr<platform::View>& view) {
    if (auto web = std::dynamic_pointer_cast<platform::WebView>(view); web && web->isBusy()) {
        return true;
    }
    const auto subviews = view->subviews();
    return std::any_of(subviews.begin(), subviews.end(),
                       [](const std::shared_ptr<platform::View>& child) { return child && webViewsBusy(child); });
}

// Turns virtual time until `done` holds: due work is run as it comes, and between due times the clock
// stays while the platform's threads answer. False when `realGuard` passed first.
bool turnUntil(platform::VirtualTime& time, const std::function<bool()>& done,
               std::chrono::steady_clock::time_point realGuard) {
    for (;;) {
        time.settle();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= realGuard) {
            return false;
        }
        if (!time.advanceToNextDue(0.02)) {
            time.pumpUntil(done, 0.02);
        }
    }
}

// Keeps the clock still until `done` holds, for work outside virtual time (the host event loop's thread,
// which hands the worker's stage events on): how long it takes must not move the clock, or runs would
// differ. False when `realGuard` passed first.
bool waitOutside(platform::VirtualTime& time, const std::function<bool()>& done,
                 std::chrono::steady_clock::time_point realGuard) {
    for (;;) {
        time.settle();
        if (done()) {
            return true;
        }
        const double left = std::chrono::duration<double>(realGuard - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        time.pumpUntil(done, std::min(left, 0.02));
    }
}

// What the settle asks of a quiescent page: how many of its image components have not ended their load
// (counted on the component thread, where the tree lives) and the media time of its script's next work
// (none: nothing waits; asked on its script thread and answered through the component thread and the
// main queue, so that what the script handed on before has reached the component manager). Both are
// asked at once: neither question changes the page, and the clock stays while they are answered.
struct PageAnswers {
    std::atomic<int> imagesPending{-1};
    bool scriptAnswered = false;
    std::optional<double> scriptDue;
};

// False when the guard passed before both answers came.
bool askPage(const std::shared_ptr<VLComponentManager>& manager, const std::string& instanceId,
             platform::VirtualTime& time, std::chrono::steady_clock::time_point realGuard, int& imagesPending,
             std::optional<double>& scriptDue) {
    auto shared = std::make_shared<PageAnswers>();
    VLComponentManager::_performBlockOnComponentThread([manager, shared] {
        int count = 0;
        manager->enumerateComponents([&count](const std::shared_ptr<VLComponent>& component, bool*) {
            auto image = std::dynamic_pointer_cast<VLImageComponent>(component);
            count += image && !image->imageDownloadFinish() ? 1 : 0;
        });
        shared->imagesPending.store(count);
    });
    if (std::shared_ptr<VLBridgeManager> bridge = VLSDKManager::bridgeMgr()) {
        bridge->nextScriptWorkDate(instanceId, [shared](std::optional<double> next) {
            VLComponentManager::_performBlockOnComponentThread([shared, next] {
                platform::DispatchQueue::main()->async([shared, next] {
                    shared->scriptDue = next;
                    shared->scriptAnswered = true;
                });
            });
        });
    } else {
        shared->scriptAnswered = true;
    }
    if (!turnUntil(
            time, [&] { return shared->imagesPending.load() >= 0 && shared->scriptAnswered; }, realGuard)) {
        return false;
    }
    imagesPending = shared->imagesPending.load();
    scriptDue = shared->scriptDue;
    return true;
}

// The key label of a secure keyboard that shows `character`: the labels are the keys' texts, tagged
// with the keys' indexes.
std::shared_ptr<platform::Label> keyLabel(const std::shared_ptr<platform::View>& view, const std::string& character) {
    for (const std::shared_ptr<platform::View>& child : view->subviews()) {
        auto label = std::dynamic_pointer_cast<platform::Label>(child);
        if (label && label->tag() >= 0 && !label->isHidden() && label->text() == character) {
            return label;
        }
        if (auto found = keyLabel(child, character)) {
            return found;
        }
    }
    return nullptr;
}

// The composed characters of a text, each whole (a byte of ASCII, else a UTF-8 sequence).
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// The middle of a view's bounds, in window coordinates.
platform::Point middleOf(const platform::View& view, const platform::Rect& rect) {
    return view.convertPointTo({rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2}, nullptr);
}

// The middle of the key of `role` among a page's keys, on the keyboard's rectangles of that page; none
// when the page has no such key.
std::optional<platform::Point> keyOfRole(const Keyboard& keyboard, const std::vector<KeyboardKey>& keys,
                                         const std::vector<platform::Rect>& rects, KeyRole role) {
    for (const KeyboardKey& key : keys) {
        if (key.role == role && key.index >= 0 && static_cast<size_t>(key.index) < rects.size()) {
            return middleOf(keyboard, rects[static_cast<size_t>(key.index)]);
        }
    }
    return std::nullopt;
}

bool isLetter(const std::string& character) {
    return character.size() == 1 && std::isalpha(static_cast<unsigned char>(character[0]));
}

// The switch key of the full phone keyboard's page shown that leads towards the page showing
// `character`: letters are on the letter page (shift changes their case), digits on the letter page's top
// row and the number page, everything else on the symbol page. None when the page shown has no such key.
std::optional<platform::Point> switchTowards(const iPhoneFullSpaceOtherStyle& keyboard, const std::string& character) {
    using Page = iPhoneFullSpaceOtherStyle::Page;
    const int page = keyboard.keyboardType();
    const bool digit = character.size() == 1 && std::isdigit(static_cast<unsigned char>(character[0]));
    KeyRole wanted = KeyRole::ToSymbols;
    if (isLetter(character)) {
        wanted = page == Page::Letters ? KeyRole::Shift : KeyRole::ToLetters;
    } else if (digit) {
        wanted = page == Page::Numbers ? KeyRole::ToLetters : KeyRole::ToNumbers;
    } else if (page == Page::Symbols) {
        return std::nullopt;
    }
    const std::vector<KeyboardKey>& keys = page == Page::Letters   ? KeyboardGeometry::fullLetters()
                                           : page == Page::Numbers ? KeyboardGeometry::fullNumbers()
                                                                   : KeyboardGeometry::fullSymbols();
    const std::vector<platform::Rect>& rects = page == Page::Letters   ? keyboard.letterKeyedArr()
                                               : page == Page::Numbers ? keyboard.numberKeyedArr()
                                                                       : keyboard.symbolKeyedArr();
    return keyOfRole(keyboard, keys, rects, wanted);
}

// The same on the tablet keyboard, whose three pages share one set of rectangles (the orientation's):
// letters are on the letter page (shift changes their case); digits and symbols on the number and symbol
// pages, which lead to each other (the letter page leads to numbers only).
std::optional<platform::Point> switchTowards(const iPadKeyboardSpaceHD& keyboard, const std::string& character) {
    using Page = iPadKeyboardSpaceHD::Page;
    const int page = keyboard.keyboardType();
    KeyRole wanted = KeyRole::ToNumbers;
    if (isLetter(character)) {
        wanted = page == Page::Letters ? KeyRole::Shift : KeyRole::ToLetters;
    } else if (page == Page::Numbers) {
        wanted = KeyRole::ToSymbols;
    }
    const bool wide = !keyboard.portrait();
    const std::vector<KeyboardKey>& keys = page == Page::Letters   ? KeyboardGeometry::tabletLetters(wide)
                                           : page == Page::Numbers ? KeyboardGeometry::tabletNumbers(wide)
                                                                   : KeyboardGeometry::tabletSymbols(wide);
    return keyOfRole(keyboard, keys, keyboard.letterKeyedArr(), wanted);
}

// The switch key towards `character` on a keyboard with pages; none on a keyboard of one page.
std::optional<platform::Point> switchKeyTowards(const std::shared_ptr<Keyboard>& keyboard,
                                                const std::string& character) {
    if (auto full = std::dynamic_pointer_cast<iPhoneFullSpaceOtherStyle>(keyboard)) {
        return switchTowards(*full, character);
    }
    if (auto tablet = std::dynamic_pointer_cast<iPadKeyboardSpaceHD>(keyboard)) {
        return switchTowards(*tablet, character);
    }
    return std::nullopt;
}

} // namespace

std::string HostApp::typeOnSecureKeyboard(const std::shared_ptr<Keyboard>& keyboard, const std::string& text,
                                          platform::TouchInjector& touches) {
    // Each character is typed by a tap on the key that shows it, as a user types; a character on another
    // page of the keyboard is reached by tapping the page's switch keys first (a page shows its keys at
    // once). The characters are never named, as they may be a secret.
    // Letters <-> numbers <-> symbols and shift: three switches reach any page from any other.
    constexpr int kMostSwitches = 3;
    size_t index = 0;
    for (const std::string& character : characters(text)) {
        ++index;
        std::shared_ptr<platform::Label> label = keyLabel(keyboard, character);
        for (int switches = 0; !label && switches < kMostSwitches; ++switches) {
            std::optional<platform::Point> key = switchKeyTowards(keyboard, character);
            if (!key) {
                break;
            }
            touches.tap(*key);
            label = keyLabel(keyboard, character);
        }
        if (!label) {
            return "the secure keyboard shows no key for character " + std::to_string(index) + " of the text";
        }
        touches.tap(middleOf(*label, label->bounds()));
    }
    return {};
}

std::shared_ptr<ZEVBaseViewController> HostApp::topPage() const {
    auto navigation = ZEVEngine::getNavigationController();
    return navigation ? std::dynamic_pointer_cast<ZEVBaseViewController>(navigation->topViewController()) : nullptr;
}

std::string HostApp::shownStageId() const {
    // A page pushed over a stage (the navigator module's) is no stage of its own: it is pictured under the
    // stage it was pushed on, the top-most page that has a stage id.
    auto navigation = ZEVEngine::getNavigationController();
    if (navigation) {
        const auto pages = navigation->viewControllers();
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
            auto page = std::dynamic_pointer_cast<ZEVBaseViewController>(*it);
            if (page && !page->stageId().empty()) {
                return page->stageId();
            }
        }
    }
    return "none";
}

std::optional<bool> HostApp::loadStatus(const ZEVBaseViewController& page) const {
    if (!page.ctx()) {
        return std::nullopt;
    }
    for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) {
        if (it->first.lock() == page.ctx()) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::string HostApp::picture(const std::string& name, std::string* size) {
    std::filesystem::path path = options_.out / "stages" / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (walkTime_) {
        const auto guard = std::chrono::steady_clock::now() + kQuiescenceWait;
        if (!MediaLayers::ready(
                window_, [&](const std::function<bool()>& done) { return waitOutside(*walkTime_, done, guard); })) {
            log_.line("steps: a web view or video of the page not ready after " +
                      std::to_string(kQuiescenceWait.count()) + " s; pictured as it stands");
        }
    }
    platform::Error error;
    std::shared_ptr<const platform::Image> image = platform::WindowSnapshot::image(window_, &error);
    if (!image || !platform::WindowSnapshot::writePNG(*image, path.string(), &error)) {
        return "cannot composite: " + error.localizedDescription();
    }
    if (size) {
        *size = std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight()) + " px";
    }
    return {};
}

std::string HostApp::currentStageName() const {
    // Asked through the top-most stage page: a page pushed over it (the navigator module's) is not a
    // stage and has no context, and the worker's current stage is the same whichever stage asks.
    auto navigation = ZEVEngine::getNavigationController();
    if (!navigation) {
        return {};
    }
    const auto pages = navigation->viewControllers();
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        auto page = std::dynamic_pointer_cast<ZEVBaseViewController>(*it);
        if (page && page->ctx()) {
            return page->ctx()->forward("navigationGetCurrent").stringValue();
        }
    }
    return {};
}

bool HostApp::settleStep(platform::VirtualTime& time, bool mayNavigate, const std::string& stageBefore,
                         int eventsBefore, const std::shared_ptr<platform::ViewController>& shownBefore) {
    const auto guard = std::chrono::steady_clock::now() + kQuiescenceWait;
    const double settleSeconds = options_.settleMs / 1000.0;
    if (mayNavigate && currentStageName() != stageBefore) {
        // The worker took the page's launch, replace or finish at once, on the page's own call; its event
        // thread hands the event on outside virtual time, and the stage is shown from the main queue.
        auto navigation = ZEVEngine::getNavigationController();
        waitOutside(
            time,
            [&] {
                return stageEvents_->load() != eventsBefore &&
                       (navigation ? navigation->topViewController() : nullptr) != shownBefore;
            },
            guard);
    }
    // A page the step opened loads through the worker, outside virtual time.
    auto loading = [this] {
        std::shared_ptr<ZEVBaseViewController> page = topPage();
        if (!page || !std::dynamic_pointer_cast<VellViewController>(page)) {
            return false;
        }
        const std::string id = instanceIdOf(*page);
        auto reported = id.empty() ? pageErrors_.end() : pageErrors_.find(id);
        return !loadStatus(*page) && (reported == pageErrors_.end() || !reported->second.script);
    };
    if (!turnUntil(
            time, [&] { return !loading(); }, guard)) {
        return false;
    }
    // Transitions, a scroll's deceleration and short timers run their course.
    time.advanceBy(settleSeconds);
    std::shared_ptr<ZEVBaseViewController> page = topPage();
    const std::string instanceId = page ? instanceIdOf(*page) : std::string();
    std::shared_ptr<VLSDKInstance> instance = instanceId.empty() ? nullptr : VLSDKManager::instanceForID(instanceId);
    auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
    if (!manager) {
        return true;
    }
    // Settled: quiescent, its images loaded and no script work due within the settle time; script work due
    // sooner is waited for, and the page's quiescence after it. At most five seconds of the clock.
    const double limit = time.now() + 5;
    auto answered = [this] { return network_->idle() && !webViewsBusy(window_); };
    for (;;) {
        // Network answers the page waits for, and its web views' loads, arrive outside virtual time: the
        // clock stays until they are in, whatever the peers' and WebKit's speed.
        if (!waitOutside(time, answered, guard)) {
            return false;
        }
        if (!turnUntil(
                time, [&] { return manager->isQuiescent(); }, guard)) {
            return false;
        }
        int imagesPending = -1;
        std::optional<double> due;
        if (!askPage(manager, instanceId, time, guard, imagesPending, due) || imagesPending != 0) {
            return false;
        }
        const double now = time.now();
        if (!due || *due > now + settleSeconds) {
            time.settle();
            if (manager->isQuiescent() && answered()) {
                return true;
            }
            continue;
        }
        if (now >= limit) {
            return false;
        }
        time.advanceBy(std::max(*due - now, 0.001));
    }
}

std::string HostApp::runStep(const HostStep& step, platform::VirtualTime& time, platform::TouchInjector& touches) {
    switch (step.kind) {
    case HostStep::Kind::Tap:
    case HostStep::Kind::LongPress:
    case HostStep::Kind::Drag:
        if (!viewAt(window_, step.at)) {
            return "no view at " + pointText(step.at);
        }
        if (step.kind == HostStep::Kind::Tap) {
            touches.tap(step.at);
        } else if (step.kind == HostStep::Kind::LongPress) {
            touches.longPress(step.at);
        } else {
            // The finger moves in equal steps, then is held still where it ends before it lifts, so that a
            // scroll moves by the drag's distance, not on with a flick's speed.
            const int steps = dragSteps(step.ms);
            const double frame = step.ms / 1000.0 / steps;
            touches.down(0, step.at);
            for (int i = 1; i <= steps; ++i) {
                touches.wait(frame);
                const double f = static_cast<double>(i) / steps;
                touches.move(0, {step.at.x + (step.to.x - step.at.x) * f, step.at.y + (step.to.y - step.at.y) * f});
            }
            touches.wait(0.1);
            touches.move(0, step.to);
            touches.up(0);
        }
        return {};
    case HostStep::Kind::Type: {
        std::shared_ptr<platform::View> responder = window_->firstResponder();
        if (auto keyboard = responder ? std::dynamic_pointer_cast<Keyboard>(responder->inputView()) : nullptr) {
            return typeOnSecureKeyboard(keyboard, step.text, touches);
        }
        platform::TypingInjector typing(time);
        if (!typing.type(step.text)) {
            return "no first responder takes text";
        }
        return {};
    }
    case HostStep::Kind::Key: {
        platform::TypingInjector typing(time);
        if (!typing.pressReturn()) {
            return "no first responder takes the return key";
        }
        return {};
    }
    case HostStep::Kind::Wait:
        time.advanceBy(step.ms / 1000.0);
        return {};
    case HostStep::Kind::Back: {
        auto navigation = ZEVEngine::getNavigationController();
        std::shared_ptr<platform::ViewController> top = navigation ? navigation->topViewController() : nullptr;
        if (!top) {
            return "no stage is shown";
        }
        if (std::shared_ptr<platform::BarButtonItem> item = top->navigationItem().leftBarButtonItem()) {
            // The page's own back item, as a user taps it.
            item->press();
        } else if (navigation->viewControllers().size() > 1) {
            // The bar's own back button takes the top stage off.
            navigation->popViewController(true);
        } else {
            return "the stage shown is the first: there is no back";
        }
        time.settle();
        return {};
    }
    case HostStep::Kind::Scripted:
        if (step.biometrics) {
            using Context = platform::AuthenticationContext;
            Context::Script& bio = devices_.biometrics;
            const std::string& outcome = *step.biometrics;
            bio.biometryType = outcome == "none" ? Context::BiometryType::None : Context::BiometryType::TouchID;
            bio.unavailableCode = outcome == "none" ? Context::kBiometryNotAvailable : 0;
            bio.outcomeCode = outcome == "failure"  ? Context::kAuthenticationFailed
                              : outcome == "cancel" ? Context::kUserCancel
                                                    : 0;
        }
        if (step.location && devices_.mapLocation.location) {
            devices_.mapLocation.location->coordinate = {step.location->first, step.location->second};
        }
        if (step.camera) {
            devices_.camera.present = *step.camera;
            devices_.camera.status = platform::CaptureDevice::AuthorizationStatus::Authorized;
            devices_.camera.frames.clear();
        }
        if (step.cameraImage) {
            std::shared_ptr<const platform::Image> seen = platform::Image::fromFile(step.cameraImage->string());
            if (!seen) {
                return "cannot read the camera's picture " + step.cameraImage->string();
            }
            // Seen from the moment a capture session runs.
            devices_.camera.frames.push_back({0, std::move(seen)});
        }
        devices_.apply();
        return {};
    }
    return "unknown step";
}

bool HostApp::runSteps() {
    std::shared_ptr<platform::Clock> system = platform::Clock::current();
    const double mediaStart = system->mediaTime();
    const auto realStart = std::chrono::steady_clock::now();
    // The platform's clock is stepped from here on: the touches' timers (a long press, a double tap) and
    // the pages' run on it. It starts where the system clock stands, so the dates of timers set before
    // stay as they are.
    platform::VirtualTime time(system->wallMicros(), mediaStart);
    platform::TouchInjector touches(window_, time);
    walkTime_ = &time;
    struct WalkEnds {
        platform::VirtualTime*& time;
        ~WalkEnds() { time = nullptr; }
    } walkEnds{walkTime_};
    log_.line("steps: " + std::to_string(steps_.steps.size()) + " from " + options_.steps.string() +
              (options_.virtualTime ? ", on virtual time" : ", on a clock that follows the wall clock"));
    double stepMs = 0;
    double pictureMs = 0;
    std::set<std::string> erred;
    for (const auto& [id, error] : pageErrors_) {
        erred.insert(id);
    }
    for (size_t i = 0; i < steps_.steps.size(); ++i) {
        const HostStep& step = steps_.steps[i];
        if (!options_.virtualTime) {
            // Between steps the clock catches up with the wall clock.
            const double real =
                mediaStart + std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
            if (real > time.now()) {
                time.advanceBy(real - time.now());
            }
        }
        const std::string label = stepLabel(i, step);
        log_.line(label);
        const auto stepStart = std::chrono::steady_clock::now();
        const int eventsBefore = stageEvents_->load();
        const std::string stageBefore = currentStageName();
        auto navigation = ZEVEngine::getNavigationController();
        const std::shared_ptr<platform::ViewController> shownBefore =
            navigation ? navigation->topViewController() : nullptr;
        std::string err = runStep(step, time, touches);
        if (!err.empty()) {
            log_.problem("zev-host: " + label + ": " + err);
            return false;
        }
        const bool mayNavigate = step.kind == HostStep::Kind::Tap || step.kind == HostStep::Kind::LongPress ||
                                 step.kind == HostStep::Kind::Back || step.kind == HostStep::Kind::Key;
        if (!settleStep(time, mayNavigate, stageBefore, eventsBefore, shownBefore)) {
            log_.line(label + ": still busy after the settle wait; pictured as it stands");
        }
        std::shared_ptr<ZEVBaseViewController> page = topPage();
        const std::string stage = shownStageId();
        char number[32];
        std::snprintf(number, sizeof number, "01-%s-%02zu-", stage.c_str(), i + 1);
        const std::string file = std::string(number) + stepKindName(step.kind) + ".png";
        std::string size;
        const auto pictureStart = std::chrono::steady_clock::now();
        err = picture(file, &size);
        const auto pictureEnd = std::chrono::steady_clock::now();
        stepMs += std::chrono::duration<double, std::milli>(pictureEnd - stepStart).count();
        pictureMs += std::chrono::duration<double, std::milli>(pictureEnd - pictureStart).count();
        if (!err.empty()) {
            log_.problem("zev-host: " + label + ": " + err);
            return false;
        }
        log_.line(label + ": stage " + stage + " composited " + size + " -> stages/" + file);
        // Every page error that came with the step is logged; the step fails with the first.
        bool failed = false;
        for (const auto& [id, error] : pageErrors_) {
            if (erred.insert(id).second) {
                log_.problem("zev-host: " + label + ": " + (error.script ? "script error: " : "page error: ") +
                             error.message);
                failed = true;
            }
        }
        if (page && loadStatus(*page) == false) {
            log_.problem("zev-host: " + label + ": the stage " + stage + "'s page failed to load");
            failed = true;
        }
        if (failed) {
            return false;
        }
    }
    log_.line("steps: all " + std::to_string(steps_.steps.size()) + " done");
    // What a step costs with its settle wait and picture, against its picture alone (the composite and
    // its PNG), on average, in real time.
    char figures[128];
    const double count = static_cast<double>(steps_.steps.size());
    std::snprintf(figures, sizeof figures, "step_ms: %.1f\nstep_picture_ms: %.1f", stepMs / count, pictureMs / count);
    log_.line(figures);
    return true;
}

} // namespace zevhost
