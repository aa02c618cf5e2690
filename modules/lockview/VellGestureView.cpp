/*
 * Connects a page component to its GestureView: attributes go down as texts, touches and screen
 * capture changes come back as page events. loadView() creates the view, fills in its settings and
 * installs the callbacks and the capture observer; viewDidUnload() takes the observer and the view
 * away again. Between those two calls gestureView_ is set, and methods called outside that time do
 * nothing to the view.
 */
#include "modules/lockview/VellGestureView.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"

#include <optional>

namespace {

using platform::Value;

// Shared by the copying and the log masking, so both mean the same attribute.
constexpr const char* kPresetKey = "defaultSelected";

// An attribute's text: texts as they are, numbers as their text; none when absent or of another kind.
std::optional<std::string> textOf(const Value& attributes, const char* key) {
    const Value value = attributes[key];
    if (!value || value.isNull()) {
        return std::nullopt;
    }
    return VLConvert::NSString(value);
}

} // namespace

void VellGestureView::vl_exports(VLExportTable& table) {
    table.async("clear", &VellGestureView::clear).async("error", &VellGestureView::error);
}

VellGestureView::~VellGestureView() {
    // Covers a component destroyed without its view having been unloaded.
    removeObserver();
}

void VellGestureView::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                  const Value& attributes, const Value& events,
                                  const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // The masking below works on a copy, so the component keeps the real preset. Attributes that
    // are not a dictionary are logged as an empty one.
    Value logged = attributes.isDictionary() ? attributes.mutableCopy() : Value::dictionary({});
    if (logged[kPresetKey]) {
        logged.asDictionary()->setObject(Value(kHiddenValue), kPresetKey);
    }
    VL_LOG_INFO("VellGestureView attributes:%@", logged);
}

std::shared_ptr<platform::View> VellGestureView::loadView() {
    auto view = GestureView::initWithFrame(platform::Rect());
    // Must be set before applyAttributes(), which dereferences it. The settings are in place
    // before the view is returned and can be laid out.
    gestureView_ = view;
    applyAttributes(attributes());

    // The component owns the view and the view owns these blocks, so a strong pointer here would
    // keep both alive for good.
    std::weak_ptr<VellGestureView> weak = std::static_pointer_cast<VellGestureView>(shared_from_this());
    view->setReValue([weak](const std::string& pattern) {
        if (auto self = weak.lock()) {
            self->fireEvent(kCompleteEvent, Value::dictionary({{"text", pattern}}));
        }
    });
    view->setOnStart([weak] {
        if (auto self = weak.lock()) {
            self->fireEvent(kStartEvent, Value::dictionary({}));
        }
    });

    if (platform::Device::current().isSystemVersionAtLeast("11.0")) {
        // A view loaded a second time must not leave two observers, which would fire each capture
        // event twice.
        removeObserver();
        captureObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::Screen::kCapturedDidChangeNotification, Value(), [weak](const platform::Notification& note) {
                if (auto self = weak.lock()) {
                    self->onRecordingScreen(note);
                }
            });
    }
    return view;
}

void VellGestureView::viewDidUnload() {
    VLComponent::viewDidUnload();
    removeObserver();
    // The next loadView() starts from the full attribute set, so nothing needs saving from the old
    // view.
    gestureView_.reset();
}

void VellGestureView::removeObserver() {
    if (captureObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(captureObserver_);
        captureObserver_.reset();
    }
}

void VellGestureView::updateAttributes(const Value& attributes) {
    VLComponent::updateAttributes(attributes);
    // The whole current set, which already holds the changes.
    if (gestureView_) {
        // This only stores the texts: a new selectColor is read at the next touch, while ratio and
        // defaultSelected wait for the next layout.
        applyAttributes(this->attributes());
    }
}

// An absent attribute leaves the view's value alone, so without "ratio" the dot keeps its default
// of "0.5".
void VellGestureView::applyAttributes(const Value& attributes) {
    GestureView& view = *gestureView_;
    if (auto text = textOf(attributes, kPresetKey)) {
        view.setDefaultSelected(*text);
    }
    if (auto text = textOf(attributes, "inStealthMode")) {
        view.setInStealthMode(*text);
    }
    if (auto text = textOf(attributes, "inStealthWithEventMode")) {
        view.setInStealthWithEventMode(*text);
    }
    if (auto text = textOf(attributes, "lineWidth")) {
        view.setLineWidth(*text);
    }
    if (auto text = textOf(attributes, "normalColor")) {
        view.setNormalColor(*text);
    }
    if (auto text = textOf(attributes, "selectColor")) {
        view.setSelectColor(*text);
    }
    if (auto text = textOf(attributes, "errorColor")) {
        view.setErrorColor(*text);
    }
    if (auto text = textOf(attributes, "ratio")) {
        view.setRatio(*text);
    }
}

void VellGestureView::clear() {
    if (gestureView_) {
        gestureView_->clear();
    }
}

void VellGestureView::error() {
    if (gestureView_) {
        gestureView_->error();
    }
}

void VellGestureView::onRecordingScreen(const platform::Notification&) {
    // The state is read from the main screen, not from the notification, and reaches the page as
    // text, not as a boolean.
    if (platform::Screen::main().isCaptured()) {
        VL_LOG_INFO("%@", kRecordingStarted);
        fireEvent(kCapturedEvent, Value::dictionary({{"status", "true"}}));
    } else {
        VL_LOG_INFO("%@", kRecordingStopped);
        fireEvent(kCapturedEvent, Value::dictionary({{"status", "false"}}));
    }
}
