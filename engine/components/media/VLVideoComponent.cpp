/*
 * Attributes arrive on the component thread before any view exists, so they are parsed into fields
 * first. When the view loads, viewDidLoad applies those fields to the VLVideoView and connects its
 * callbacks, turning playback states into page events and poster taps into play. Later updates
 * change the field and, if there is a view, the view as well. The component holds the view weakly
 * here, and the view's callbacks hold the component weakly.
 */
#include "engine/components/media/VLVideoComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/media/VLVideoView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ShapeLayer.h"

#include <algorithm>
#include <cctype>

// shared_from_this yields the base class pointer, so it is cast back to this class for the weak
// pointers in viewDidLoad.
std::shared_ptr<VLVideoComponent> VLVideoComponent::self() {
    return std::static_pointer_cast<VLVideoComponent>(shared_from_this());
}

const char* VLVideoComponent::eventForPlaybackState(int64_t state) {
    switch (state) {
    case VLVideoView::kPlaybackStart:
        return "start";
    case VLVideoView::kPlaybackPause:
        return "pause";
    case VLVideoView::kPlaybackFinish:
        return "finish";
    case VLVideoView::kPlaybackFail:
        return "fail";
    // A null name tells the state callback in viewDidLoad to fire nothing.
    default:
        return nullptr;
    }
}

std::optional<bool> VLVideoComponent::playStatusOf(const platform::Value& value) {
    // A missing attribute or a value of another kind gives none, which callers take as "leave the
    // status as it is". "PAUSE" gives false; "stop" gives none.
    std::optional<std::string> text = value.isString() || value.isNumber() ? VLConvert::NSString(value) : std::nullopt;
    if (!text) {
        return std::nullopt;
    }
    std::string lower = *text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "play") {
        return true;
    }
    if (lower == "pause") {
        return false;
    }
    return std::nullopt;
}

bool VLVideoComponent::controlsShownBy(const platform::Value& value) {
    if (!value.isString() && !value.isNumber()) {
        return false;
    }
    std::optional<std::string> text = VLConvert::NSString(value);
    return text && *text != "nocontrols";
}

std::optional<platform::URL> VLVideoComponent::urlOf(const platform::Value& value) {
    if (!value.isString() && !value.isNumber()) {
        return std::nullopt;
    }
    std::optional<std::string> text = VLConvert::NSString(value);
    // Text that does not parse as a URL gives none, the same as a value that is no text.
    return text ? platform::URL::make(*text) : std::nullopt;
}

// ---- Creation (component thread) ------------------------------------------------------------------

void VLVideoComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                   const platform::Value& attributes, const platform::Value& events,
                                   const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // Only fields are set here, because this runs on the component thread and the view belongs to
    // the main thread. viewDidLoad hands them over.
    if (attributes["src"]) {
        videoURL_ = urlOf(attributes["src"]);
    }
    if (attributes["autoPlay"]) {
        autoPlay_ = VLConvert::BOOL(attributes["autoPlay"]);
    }
    // An absent or unknown word keeps the default false, so the video starts out paused unless
    // "autoPlay" says otherwise.
    if (std::optional<bool> status = playStatusOf(attributes["playStatus"])) {
        playStatus_ = *status;
    }
    if (attributes["poster"]) {
        posterURL_ = urlOf(attributes["poster"]);
    }
    if (attributes["controls"]) {
        showControl_ = controlsShownBy(attributes["controls"]);
    }
}

// ---- The view (main thread) -----------------------------------------------------------------------

std::shared_ptr<platform::View> VLVideoComponent::loadView() {
    auto view = VLVideoView::create();
    // The instance must be set before viewDidLoad passes the URLs: the view gives it to the URL
    // rewrite handler and sends its id along with the poster request.
    view->setVellSDKInstance(vellInstance());
    return view;
}

void VLVideoComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    auto view = std::dynamic_pointer_cast<VLVideoView>(this->view());
    // If the view is of another class the pointer stays empty, and later updates then only change
    // the fields.
    videoView_ = view;
    if (!view) {
        return;
    }
    view->layer()->setMask(drawBorderRadiusMaskLayer(view->bounds()));
    // The URL comes before play and pause below, since setURL creates the player they act on.
    view->setURL(videoURL_);
    view->setPosterURL(posterURL_);
    view->setControlShow(showControl_);

    // The view stores both callbacks. Capturing the component strongly would let the view keep its
    // own component alive.
    std::weak_ptr<VLVideoComponent> weak = self();
    view->setPosterClickHandle([weak] {
        if (auto component = weak.lock()) {
            if (auto video = component->videoView()) {
                video->play();
            }
        }
    });
    view->setPlaybackStateChanged([weak](int64_t state) {
        auto component = weak.lock();
        const char* event = eventForPlaybackState(state);
        if (component && event) {
            component->fireEvent(event, platform::Value::dictionary());
        }
    });
    // The order decides: "autoPlay" is applied last and wins. With "playStatus" at "pause" and
    // "autoPlay" true, pause runs first and play after it, so the video plays.
    if (playStatus_) {
        view->play();
    } else {
        view->pause();
    }
    if (autoPlay_) {
        view->play();
    }
}

void VLVideoComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    // Without a loaded view only the fields change, and viewDidLoad applies them later.
    auto view = videoView();
    if (attributes["src"]) {
        videoURL_ = urlOf(attributes["src"]);
        if (view) {
            view->setURL(videoURL_);
        }
    }
    if (attributes["autoPlay"]) {
        // Only a true value starts the video: "autoPlay" false must not play it.
        autoPlay_ = VLConvert::BOOL(attributes["autoPlay"]);
        if (autoPlay_ && view) {
            view->play();
        }
    }
    // Handled after "autoPlay", so when one update carries both, a recognised "playStatus" has the
    // last word. An unknown word changes neither the field nor the player.
    if (attributes["playStatus"]) {
        if (std::optional<bool> status = playStatusOf(attributes["playStatus"])) {
            playStatus_ = *status;
            if (view) {
                if (playStatus_) {
                    view->play();
                } else {
                    view->pause();
                }
            }
        }
    }
    if (attributes["poster"]) {
        posterURL_ = urlOf(attributes["poster"]);
        if (view) {
            view->setPosterURL(posterURL_);
        }
    }
    if (attributes["controls"]) {
        showControl_ = controlsShownBy(attributes["controls"]);
        if (view) {
            view->setControlShow(showControl_);
        }
    }
}
