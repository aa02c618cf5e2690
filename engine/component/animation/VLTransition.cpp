/*
 * Moves a component's styles towards new values by recomputing them at each tick of a display
 * link. An update is split into keys applied at once and keys to animate; the animated ones become
 * from/to records, and after the delay a link starts ticking. Each tick turns the frame counter
 * into a progress along the timing curve, writes the interpolated values into the old filter
 * styles and passes them to the component's layout and, on the main thread, to its view. The
 * filter styles, records and counter live across ticks and belong to the component thread. After
 * the last frame they are cleared and the link is paused for reuse.
 */
#include "engine/component/animation/VLTransition.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/manager/VLComponentThread.h"
#include "engine/component/transform/VLTransform.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace {

// Converts between the radians in which rotations are interpolated and the degrees in which they
// are written as style text.
constexpr double kPi = 3.141592653589793;
// Newton steps before the solver falls back to bisection.
constexpr int kNewtonSteps = 8;
// Halvings of 0…1 beyond which doubles cannot narrow the interval further: a bound on bisection, so a
// tolerance below what doubles resolve (a very long duration) cannot keep it looping.
constexpr int kBisectionSteps = 128;
// The longest transition counted in frames; beyond it a duration is taken as this many frames.
constexpr double kMaximumFrames = 9007199254740992.0;

// The three background keys share one bit, so naming "backgroundColor" in the transition property
// also selects its dark and light variants. Which of them really animates is decided later from
// the current scheme.
const std::unordered_map<std::string, uint64_t>& optionTable() {
    static const std::unordered_map<std::string, uint64_t> table = {
        {"width", VLTransition::kWidth},
        {"height", VLTransition::kHeight},
        {"right", VLTransition::kRight},
        {"left", VLTransition::kLeft},
        {"bottom", VLTransition::kBottom},
        {"top", VLTransition::kTop},
        {"backgroundColor", VLTransition::kBackgroundColor},
        {"vellDarkSchemeBackgroundColor", VLTransition::kBackgroundColor},
        {"vellLightSchemeBackgroundColor", VLTransition::kBackgroundColor},
        {"transform", VLTransition::kTransform},
        {"opacity", VLTransition::kOpacity},
    };
    return table;
}

constexpr const char* kDarkBackground = "vellDarkSchemeBackgroundColor";
constexpr const char* kLightBackground = "vellLightSchemeBackgroundColor";

// Colour keys need their own path: they start from "transparent" when unset and are interpolated
// as four components instead of one number.
bool isColorKey(std::string_view key) {
    return key == "backgroundColor" || key == kDarkBackground || key == kLightBackground;
}

// The decimal number a value starts with: a number as it is; a text's leading number after white space
// (sign, digits, fraction, exponent), whatever unit follows; 0 otherwise.
double leadingNumber(const platform::Value& value) {
    if (value.isNumber()) {
        return value.doubleValue();
    }
    if (!value.isString()) {
        return 0;
    }
    const std::string& text = value.string();
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
    }
    const size_t start = pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    size_t digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
        ++digits;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0) {
            ++pos;
            ++digits;
        }
    }
    // Text without a digit, such as "auto" or a lone sign, counts as 0. This also keeps words that
    // strtod would accept, such as "inf" or "nan", from becoming numbers.
    if (digits == 0) {
        return 0;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        // The exponent is taken only when a digit follows it, so that a unit beginning with "e" is
        // not swallowed: "2em" gives 2, while "1e3px" gives 1000.
        size_t exponent = pos + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        if (exponent < text.size() && std::isdigit(static_cast<unsigned char>(text[exponent])) != 0) {
            pos = exponent;
            while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0) {
                ++pos;
            }
        }
    }
    // Only the scanned part is handed to strtod, which by itself would read more forms: "0x10"
    // stops after the first digit here and gives 0.
    return std::strtod(text.substr(start, pos - start).c_str(), nullptr);
}

// The colour is copied into a shared object, so the handle does not depend on the lifetime of the
// caller's colour.
platform::Value colorHandle(const platform::Color& color) {
    return platform::Value::handle(std::make_shared<platform::Color>(color), "UIColor");
}

// The format must consume exactly one double. With "%lf" six decimals are written, so 0.5 becomes
// "0.500000".
void appendFormatted(std::string& text, const char* format, double value) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, value);
    text += buffer;
}

// Callers divide by this scale, so a missing instance or a reported 0 is replaced by the default
// factor.
double pixelScaleOf(const std::shared_ptr<VLSDKInstance>& instance) {
    const double scale = instance ? instance->pixelScaleFactor() : 0;
    return scale != 0 ? scale : VLUtility::defaultPixelScaleFactor();
}

// Drops a link where it ticks: on the component thread (at once when already there).
void invalidateOnComponentThread(std::shared_ptr<platform::DisplayLink> link) {
    if (!link) {
        return;
    }
    if (VLComponentThread::isCurrent()) {
        link->invalidate();
        return;
    }
    // The block owns the link, which keeps it alive until it has been invalidated even if its
    // former holder is already gone.
    VLPerformBlockOnComponentThread([link = std::move(link)] { link->invalidate(); });
}

} // namespace

// Hands VLComponent a factory, through which it obtains these objects as VLComponentTransition. It
// has to run before components are expected to animate their style updates.
void VLTransition::install() {
    VLComponent::setTransitionFactory(
        [](const platform::Value& styles) -> std::shared_ptr<VLComponentTransition> { return initWithStyles(styles); });
}

VLTransition::VLTransition(Key) {}

// The last reference may be dropped on another thread. The link is moved out so that the block
// sent to the component thread needs nothing of the dying object; shared_from_this() cannot be
// used at this point.
VLTransition::~VLTransition() {
    invalidateOnComponentThread(std::move(transitionDisplayLink_));
}

// Instances must be owned by a shared_ptr, because the delayed start, the link and the teardown
// all take shared or weak references to the object itself.
std::shared_ptr<VLTransition> VLTransition::create() {
    return std::make_shared<VLTransition>(Key());
}

// Without a "transitionProperty" the option bits stay 0 and a later update is applied at once in
// full. "width,opacity" sets the bits of both properties.
std::shared_ptr<VLTransition> VLTransition::initWithStyles(const platform::Value& styles) {
    auto transition = create();
    const std::optional<std::string> text = VLConvert::NSString(styles["transitionProperty"]);
    if (text) {
        // Names are taken as written between the commas: "width, height" names " height", which is no
        // property.
        size_t begin = 0;
        while (true) {
            const size_t comma = text->find(',', begin);
            const std::string name =
                text->substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
            transition->transitionOptions_ |= transitionOptionsFromString(name);
            if (comma == std::string::npos) {
                break;
            }
            begin = comma + 1;
        }
    }
    return transition;
}

// An unknown name gives 0, which adds nothing when the options are collected and matches nothing
// when a style key is tested against them.
uint64_t VLTransition::transitionOptionsFromString(const std::string& name) {
    const auto& table = optionTable();
    const auto found = table.find(name);
    return found == table.end() ? 0 : found->second;
}

// One matching key is enough. A value that is not a dictionary has no keys and gives false.
bool VLTransition::_hasTransitionOptionInStyles(const platform::Value& styles) const {
    const auto dictionary = styles.asDictionary();
    if (!dictionary) {
        return false;
    }
    for (const auto& key : dictionary->allKeys()) {
        if ((transitionOptionsFromString(key) & transitionOptions_) != 0) {
            return true;
        }
    }
    return false;
}

// Applies styles without animating them. The layout half runs right here on the calling thread;
// the view half is sent to the main thread and skipped if the component is gone by then.
void VLTransition::updateFutileStyles(const platform::Value& styles, const std::vector<std::string>& resetStyles,
                                      const std::shared_ptr<VLComponent>& target) {
    if (!target) {
        return;
    }
    target->_updateCSSNodeStyles(styles);
    target->_resetCSSNodeStyles(resetStyles);
    // The block may run after the caller has changed its dictionary, for instance when the pending
    // filter styles are passed in, so it works on a copy.
    const platform::Value copy = styles.copy();
    std::weak_ptr<VLComponent> weak = target;
    VLPerformBlockOnMainThread([weak, copy] {
        if (auto component = weak.lock()) {
            component->_updateViewStyles(copy);
        }
    });
}

bool VLTransition::_isTransitionRunning() const {
    // The counter grows by one after each frame, so a transition counts as running once five
    // frames have been written and its link is not paused.
    return transitionDisplayLink_ && !transitionDisplayLink_->isPaused() && transitionCount_ > 4;
}

// The reset after a finished transition leaves an empty value here, so the dictionary is created
// again on demand. The reference is to the member itself, so writes made through it are kept.
platform::Value& VLTransition::_filterStyles() {
    if (!filterStyles_.isDictionary()) {
        filterStyles_ = platform::Value::dictionary();
    }
    return filterStyles_;
}

platform::Value& VLTransition::_oldFilterStyles() {
    if (!oldFilterStyles_.isDictionary()) {
        oldFilterStyles_ = platform::Value::dictionary();
    }
    return oldFilterStyles_;
}

void VLTransition::_rollBackTransitionWithStyles(const platform::Value&) {
    // The last frame's values stay in the old filter styles: the next transition starts from them.
    transitionCount_ = 0;
    // The records must go because they are rebuilt from the filter styles. Those are kept, so a
    // target from the interrupted update that the new one does not name is animated again. A width
    // going from 100 to 200 and interrupted at 150 by a target of 50 continues from 150 to 50.
    propertyArray_.clear();
}

// Takes one style update: sorts its keys into immediate and animated ones, notes where the
// animated ones start, reads the timing, builds the records and schedules the start. Call it on
// the component thread, since the start is scheduled on the current run loop and the link later
// ticks there.
void VLTransition::_handleTransitionWithStyles(const platform::Value& styles, const std::vector<std::string>&,
                                               const std::shared_ptr<VLComponent>& target) {
    // A running transition is rolled back; one within its first frames (or not started) is paused and keeps
    // its counter and quantities.
    const bool rolledBack = _isTransitionRunning();
    if (rolledBack) {
        _rollBackTransitionWithStyles(styles);
    } else {
        _suspendTransitionDisplayLink();
    }
    if (!target) {
        return;
    }
    auto filter = _filterStyles().asDictionary();
    auto old = _oldFilterStyles().asDictionary();

    const platform::Value current = target->styles();
    const auto instance = target->vellInstance();
    const bool dark = instance && instance->isDarkScheme();
    // A scheme background counts whether it comes with this update or is already among the
    // component's styles. Otherwise an update with just the plain colour would animate over a
    // scheme colour that has precedence.
    const bool hasDark = static_cast<bool>(styles[kDarkBackground]) || static_cast<bool>(current[kDarkBackground]);
    const bool hasLight = static_cast<bool>(styles[kLightBackground]) || static_cast<bool>(current[kLightBackground]);

    // Each key is applied at once or animated; an animated key's start is its current value.
    platform::Value atOnce = platform::Value::dictionary();
    if (const auto update = styles.asDictionary()) {
        for (const auto& [key, value] : update->allEntries()) {
            const uint64_t bit = transitionOptionsFromString(key);
            bool animated;
            // A key that is no known property has no bits, so it also ends up here and is applied
            // at once.
            if ((bit & transitionOptions_) == 0) {
                animated = false;
            } else if (key == "backgroundColor") {
                // The scheme's own background wins over the plain one.
                animated = !(dark ? hasDark : hasLight);
            } else if (key == kDarkBackground) {
                animated = dark;
            } else if (key == kLightBackground) {
                animated = !dark;
            } else {
                animated = true;
            }
            if (!animated) {
                atOnce.asDictionary()->setObject(value, key);
                continue;
            }
            filter->setObject(value, key);
            // The start of a transform is read from the component's transform object when the
            // records are built. After a rollback the old filter styles already hold the last
            // frame's values, and storing the component's style here would make the animation
            // jump.
            if (key == "transform" || rolledBack) {
                continue;
            }
            platform::Value start = current[key];
            // A style that was never set still needs a start: colours fade in from transparent,
            // other keys ask the component for a value.
            if (!start) {
                start = isColorKey(key) ? platform::Value("transparent")
                                        : platform::Value(target->convertLayoutValueToStyleValue(key));
            }
            old->setObject(start, key);
        }
    }

    if (atOnce.count() > 0) {
        updateFutileStyles(atOnce, {}, target);
    }
    // Set before the records are built, because they read the component's transform and dark
    // scheme settings through it. The component is locked again at each use, as it may disappear
    // during the transition.
    targetComponent_ = target;

    // The component's own transition styles win over the update's.
    auto timingValue = [&](const char* key) {
        const platform::Value own = current[key];
        return own ? own : styles[key];
    };
    // Durations and delays count in milliseconds whatever unit is written: pages send numbers.
    const float duration = static_cast<float>(leadingNumber(timingValue("transitionDuration")));
    const float delay = static_cast<float>(leadingNumber(timingValue("transitionDelay")));
    const std::optional<platform::MediaTimingFunction> timing =
        VLConvert::CAMediaTimingFunction(timingValue("transitionTimingFunction"));

    // Without a duration no frame would follow, so the pending targets are written immediately and
    // no start is scheduled; a delay has no effect in this case.
    if (duration == 0) {
        updateFutileStyles(filterStyles_, {}, target);
        return;
    }

    transitionDuration_ = duration;
    transitionDelay_ = delay;
    transitionTimingFunction_ = timing;
    // All control points at 0 give x = s³ and y = s³, so y equals x and progress is even when no
    // timing function is known. For the linear function the coefficients are left alone, since
    // progressForFrame() does not use the curve then.
    if (!timing) {
        unitBezierp1x(0, 0, 0, 0);
    } else if (timing->name() != platform::MediaTimingFunction::kLinear) {
        const platform::Point p1 = timing->controlPoint(1);
        const platform::Point p2 = timing->controlPoint(2);
        unitBezierp1x(p1.x, p1.y, p2.x, p2.y);
    }
    _resloveTransitionProperty();
    // The pending start holds the transition: one the animation module prepared has no other owner.
    auto self = shared_from_this();
    // A negative delay counts as none. Even with a delay of 0 the start goes through the run loop.
    const double delaySeconds = std::max(0.0, static_cast<double>(delay) / 1000.0);
    platform::RunLoop::current()->performAfter(delaySeconds, [self] { self->_startTransitionDisplayLink(); });
}

// ---- Quantities ------------------------------------------------------------------------------------

void VLTransition::_resloveTransitionProperty() {
    // Appends records and removes none, so each pending key adds its own on every call.
    const auto filter = filterStyles_.asDictionary();
    if (!filter) {
        return;
    }
    for (const auto& key : filter->allKeys()) {
        _dealTransitionWithProperty(key);
    }
}

std::vector<double> VLTransition::_dealWithColor(const platform::Color& color) {
    const std::array<double, 4> rgba = color.rgba();
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

std::array<double, 4> VLTransition::colorComponentsOf(const platform::Value& value, const std::string& key,
                                                      const std::shared_ptr<VLComponent>& component) const {
    // A value that is no readable colour becomes clear, which makes the animation a fade from or
    // to transparent instead of failing.
    platform::Color color = VLConvert::UIColor(value).value_or(platform::Color::clear());
    // Inversion concerns only the plain background, since the scheme keys already name a colour
    // for their scheme. Start and end both pass through here, so both are inverted alike. If the
    // handler returns no colour, the original one stays.
    if (component && key == "backgroundColor" && component->invertForDarkScheme()) {
        const auto instance = component->vellInstance();
        if (instance && instance->isDarkScheme()) {
            if (auto handler = VLSDKInstance::darkSchemeColorHandler()) {
                const platform::Value handle = colorHandle(color);
                const platform::Value inverted =
                    handler->getInvertedColorFor(handle, static_cast<int64_t>(component->colorSceneType()), handle);
                if (auto invertedColor = inverted.asHandle<platform::Color>()) {
                    color = *invertedColor;
                }
            }
        }
    }
    return color.rgba();
}

void VLTransition::_dealTransitionWithProperty(const std::string& key) {
    auto component = targetComponent_.lock();
    if (isColorKey(key)) {
        // The start comes from the old filter styles and the end from the new ones. The stored
        // styles keep the colours as given; the inversion affects just the record.
        const std::array<double, 4> from = colorComponentsOf(oldFilterStyles_[key], key, component);
        const std::array<double, 4> to = colorComponentsOf(filterStyles_[key], key, component);
        propertyArray_.emplace_back(key, std::vector<double>(from.begin(), from.end()),
                                    std::vector<double>(to.begin(), to.end()));
        return;
    }
    if (key == "transform") {
        _dealTransformTransition(component);
        return;
    }
    // Units are dropped on both sides: "100px" to "250px" becomes 100 to 250. A missing or
    // non-numeric value counts as 0.
    propertyArray_.emplace_back(key, leadingNumber(oldFilterStyles_[key]), leadingNumber(filterStyles_[key]));
}

// Splits the transform into single numbers, because two transform texts cannot be interpolated
// directly. Parts that differ become records, unchanged ones become constant text. With a present
// scale of 2 and a target of rotate(90deg) scale(2), only the rotation moves, and halfway the
// frame reads " rotate(45.000000deg) scaleX(2.000000) scaleY(2.000000)".
void VLTransition::_dealTransformTransition(const std::shared_ptr<VLComponent>& component) {
    const auto instance = component ? component->vellInstance() : nullptr;
    auto target = VLTransform::initWithCSSValue(filterStyles_["transform"], platform::Value(), instance);
    // Without a component the target is compared with itself, so no part differs and no record is
    // made.
    std::shared_ptr<VLTransform> current = target;
    if (component) {
        current = std::dynamic_pointer_cast<VLTransform>(component->transform());
        if (!current) {
            current = std::make_shared<VLTransform>();
        }
    }

    struct Part {
        const char* name;
        double from;
        double to;
        const char* constantFormat;
        double constantValue;
        bool isDefault;
    };
    const double toDegrees = 180.0 / kPi;
    const Part parts[] = {
        {"transform.rotation", current->rotateAngle(), target->rotateAngle(), " rotate(%lfdeg)",
         target->rotateAngle() * toDegrees, target->rotateAngle() == 0},
        {"transform.rotation.x", current->rotateX(), target->rotateX(), " rotateX(%lfdeg)",
         target->rotateX() * toDegrees, target->rotateX() == 0},
        {"transform.rotation.y", current->rotateY(), target->rotateY(), " rotateY(%lfdeg)",
         target->rotateY() * toDegrees, target->rotateY() == 0},
        {"transform.rotation.z", current->rotateZ(), target->rotateZ(), " rotateZ(%lfdeg)",
         target->rotateZ() * toDegrees, target->rotateZ() == 0},
        {"transform.scale.x", current->scaleX(), target->scaleX(), " scaleX(%lf)", target->scaleX(),
         target->scaleX() == 1},
        {"transform.scale.y", current->scaleY(), target->scaleY(), " scaleY(%lf)", target->scaleY(),
         target->scaleY() == 1},
    };
    // What the target holds but does not move is written into every frame as it stands, so that a frame
    // never drops a part the target keeps (a scale while the rotation moves).
    std::string constants;
    // A part that neither moves nor differs from its neutral value (angle 0, scale 1) is left out
    // of the text altogether.
    for (const Part& part : parts) {
        if (part.from != part.to) {
            propertyArray_.emplace_back(part.name, part.from, part.to);
        } else if (!part.isDefault) {
            appendFormatted(constants, part.constantFormat, part.constantValue);
        }
    }
    const double scale = pixelScaleOf(instance);
    // An axis the target does not mention is skipped; one the present transform lacks starts from
    // 0.
    auto translation = [&](const std::optional<VLLength>& to, const std::optional<VLLength>& from, const char* name,
                           const char* axis) {
        if (!to) {
            return;
        }
        const double fromNumber = from ? from->floatValue() : 0;
        const double toNumber = to->floatValue();
        if (toNumber != fromNumber) {
            propertyArray_.emplace_back(name, fromNumber, toNumber);
            return;
        }
        std::string format = std::string(" translate") + axis;
        if (to->isPercent()) {
            appendFormatted(constants, (format + "(%lf%%)").c_str(), toNumber);
        } else {
            // Lengths are divided by the pixel scale before being written as px: with a scale of
            // 2, a value of 30 is written as 15.000000px. The frames do the same for moving
            // translations.
            appendFormatted(constants, (format + "(%lfpx)").c_str(), toNumber / scale);
        }
    };
    translation(target->translateX(), current->translateX(), "transform.translation.x", "X");
    translation(target->translateY(), current->translateY(), "transform.translation.y", "Y");
    // Perspective is not interpolated; a finite one is part of the constant text and thus applies
    // from the first frame that writes a transform.
    if (std::isfinite(target->perspective())) {
        appendFormatted(constants, " perspective(%lfpx)", target->perspective() / scale);
    }
    transformConstantText_ = constants;
    // Must come after the records are built: their start values are read from the component's
    // previous transform, which is replaced here.
    if (component) {
        component->setTransform(target);
    }
}

// ---- Display link ----------------------------------------------------------------------------------

void VLTransition::_startTransitionDisplayLink() {
    // A teardown may come while the start is still waiting for its delay; the pending call then
    // finds the flag and does nothing.
    if (stopped_) {
        return;
    }
    // A transition in progress keeps itself alive until its last frame or its teardown (a prepared one
    // that the animation module hands over has no other owner).
    keepAlive_ = shared_from_this();
    // A link left paused by an earlier transition is woken instead of creating a second one, which
    // would advance the counter twice per tick.
    if (transitionDisplayLink_) {
        _awakeTransitionDisplayLink();
        return;
    }
    // The link holds the transition weakly: what keeps a transition is its component or its progress,
    // never a link left paused.
    std::weak_ptr<VLTransition> weak = weak_from_this();
    transitionDisplayLink_ = platform::DisplayLink::create([weak](platform::DisplayLink& link) {
        auto transition = weak.lock();
        if (!transition) {
            link.invalidate();
            return;
        }
        transition->_handleTransitionDisplayLink();
    });
    // The link joins the run loop this method runs on, so it has to be called on the component
    // thread.
    transitionDisplayLink_->addToRunLoop(platform::RunLoop::current(), platform::RunLoop::kDefaultMode);
}

void VLTransition::_stopTransitionDisplayLink() {
    // The link and its state belong to the component thread; a teardown elsewhere is carried there.
    if (!VLComponentThread::isCurrent()) {
        auto self = shared_from_this();
        VLPerformBlockOnComponentThread([self] { self->_stopTransitionDisplayLink(); });
        return;
    }
    // Nothing here clears the flag again, so a stopped transition does not restart. The
    // self-reference goes last; until then the object may have no other owner, so nothing may
    // touch its members afterwards.
    stopped_ = true;
    if (transitionDisplayLink_) {
        transitionDisplayLink_->invalidate();
        transitionDisplayLink_.reset();
    }
    keepAlive_.reset();
}

// Pausing keeps the link and its run loop registration, so that a later start can simply wake it.
void VLTransition::_suspendTransitionDisplayLink() {
    if (transitionDisplayLink_ && !transitionDisplayLink_->isPaused()) {
        transitionDisplayLink_->setPaused(true);
    }
}

void VLTransition::_awakeTransitionDisplayLink() {
    if (transitionDisplayLink_ && transitionDisplayLink_->isPaused()) {
        transitionDisplayLink_->setPaused(false);
    }
}

// Counts 60 frames per second, rounded down: 300 ms give 18 frames. Very short durations are
// raised to one frame, so 10 ms (0.6 frames) still reach the target. The cap is applied before the
// conversion, which keeps it within the integer's range.
uint64_t VLTransition::frameCount() const {
    const double frames = std::max(static_cast<double>(transitionDuration_) * 60.0 / 1000.0, 1.0);
    return static_cast<uint64_t>(std::floor(std::min(frames, kMaximumFrames)));
}

// Frames count from 0, so the first one already moves: with 18 frames, n = 0 gives a time of 1/18
// and n = 17 gives exactly 1. The last frame bypasses the solver, so the animation lands on its
// target without the solver's tolerance. That tolerance shrinks with the duration: 300 ms allow
// 1/300000.
double VLTransition::progressForFrame(uint64_t n) const {
    const uint64_t frames = frameCount();
    const double t = static_cast<double>(n + 1) / static_cast<double>(frames);
    const bool linear =
        transitionTimingFunction_ && transitionTimingFunction_->name() == platform::MediaTimingFunction::kLinear;
    if (n + 1 < frames && !linear) {
        return solveWithx(t, 1.0 / (static_cast<double>(transitionDuration_) * 1000.0));
    }
    return t;
}

void VLTransition::_handleTransitionDisplayLink() {
    // The counter reaches the frame count after the last frame was written, so the cleanup takes
    // one tick more: for 18 frames, the 19th.
    if (transitionCount_ >= frameCount()) {
        _suspendTransitionDisplayLink();
        _resetProcessAnimationParameter();
        // The caller (the link's tick) still holds the transition.
        keepAlive_.reset();
        return;
    }
    _calculatetransitionProcessingStyle();
    // Counted even if no frame could be computed because the component is gone. This way the
    // transition still ends and drops its reference to itself.
    ++transitionCount_;
}

// Clearing both filter styles keeps finished targets out of the next update, which then notes
// fresh start values. The option bits stay, so the same properties can animate again.
void VLTransition::_resetProcessAnimationParameter() {
    transitionCount_ = 0;
    transitionDuration_ = 0;
    propertyArray_.clear();
    oldFilterStyles_ = platform::Value();
    filterStyles_ = platform::Value();
    transformConstantText_.clear();
}

// Computes one frame from the counter and delivers it twice, as layout styles here and as view
// styles on the main thread. The values accumulate in the old filter styles, which is also where
// an interrupted transition picks up its start.
void VLTransition::_calculatetransitionProcessingStyle() {
    auto component = targetComponent_.lock();
    if (!component || propertyArray_.empty()) {
        return;
    }
    const double progress = progressForFrame(transitionCount_);
    auto old = _oldFilterStyles().asDictionary();
    const auto instance = component->vellInstance();
    const double scale = pixelScaleOf(instance);

    std::optional<platform::Color> background;
    std::string transformText;
    bool hasTransform = false;
    for (const VLTransitionInfo& info : propertyArray_) {
        const std::string& name = info.propertyName();
        if (info.isColor()) {
            const platform::Color color = platform::Color::rgba(info.valueAt(progress, 0), info.valueAt(progress, 1),
                                                                info.valueAt(progress, 2), info.valueAt(progress, 3));
            // Kept apart from the style text, so that the view receives the interpolated colour
            // directly, while the styles hold it as hex text.
            background = color;
            old->setObject(VLConvert::HexWithColor(color), name);
            continue;
        }
        const double value = info.valueAt(progress);
        if (name.compare(0, 9, "transform") == 0) {
            // Transform parts are gathered into one text instead of being stored under their own
            // names, because the component's style has a single "transform" key.
            hasTransform = true;
            if (name == "transform.rotation") {
                // Rotations are interpolated in radians and written in degrees: 1.5708 becomes
                // about 90.
                appendFormatted(transformText, " rotate(%lfdeg)", value * 180.0 / kPi);
            } else if (name == "transform.rotation.x") {
                appendFormatted(transformText, " rotateX(%lfdeg)", value * 180.0 / kPi);
            } else if (name == "transform.rotation.y") {
                appendFormatted(transformText, " rotateY(%lfdeg)", value * 180.0 / kPi);
            } else if (name == "transform.rotation.z") {
                appendFormatted(transformText, " rotateZ(%lfdeg)", value * 180.0 / kPi);
            } else if (name == "transform.scale.x") {
                appendFormatted(transformText, " scaleX(%lf)", value);
            } else if (name == "transform.scale.y") {
                appendFormatted(transformText, " scaleY(%lf)", value);
            } else if (name == "transform.translation.x") {
                appendFormatted(transformText, " translateX(%lfpx)", value / scale);
            } else if (name == "transform.translation.y") {
                appendFormatted(transformText, " translateY(%lfpx)", value / scale);
            }
            continue;
        }
        old->setObject(value, name);
    }
    // Moving parts come first and the constant ones follow. If no part moves, the frame writes no
    // transform of its own.
    if (hasTransform) {
        old->setObject(transformText + transformConstantText_, "transform");
    }

    // The view half on the main thread, from a copy: the component thread writes the next frame meanwhile.
    const platform::Value copy = oldFilterStyles_.copy();
    std::weak_ptr<VLComponent> weak = component;
    VLPerformBlockOnMainThread([weak, copy, background] {
        auto target = weak.lock();
        if (!target) {
            return;
        }
        if (background && target->isViewLoaded()) {
            if (auto view = target->view()) {
                view->setBackgroundColor(*background);
                view->setNeedsDisplay();
            }
        }
        target->_updateViewStyles(copy);
    });
    // The layout half here, so the page lays out with this frame at the next tick.
    component->_updateCSSNodeStyles(oldFilterStyles_);
    if (instance) {
        if (auto manager = instance->componentManager()) {
            manager->startComponentTasks();
        }
    }
}

// ---- Curve -----------------------------------------------------------------------------------------

void VLTransition::unitBezierp1x(double p1x, double p1y, double p2x, double p2y) {
    // Turns the control points into the coefficients of a·s³ + b·s² + c·s for a curve from (0,0)
    // to (1,1). For (0.25, 0.1) and (0.25, 1) this gives cx = 0.75, bx = -0.75, ax = 1 and cy =
    // 0.3, by = 2.4, ay = -1.7. Each set adds up to 1, so the curve ends at 1.
    cx_ = 3.0 * p1x;
    bx_ = 3.0 * (p2x - p1x) - cx_;
    ax_ = 1.0 - cx_ - bx_;
    cy_ = 3.0 * p1y;
    by_ = 3.0 * (p2y - p1y) - cy_;
    ay_ = 1.0 - cy_ - by_;
}

// Finds the curve parameter s whose x lies within epsilon of the given time. Newton's method
// usually needs a few steps from s = x; bisection takes over when it does not settle.
double VLTransition::solveCurveX(double x, double epsilon) const {
    double s = x;
    for (int i = 0; i < kNewtonSteps; ++i) {
        const double error = sampleCurveX(s) - x;
        if (std::fabs(error) < epsilon) {
            return s;
        }
        const double derivative = sampleCurveDerivativeX(s);
        // Where the curve is almost flat, dividing by the derivative would throw s far away, so
        // the search switches to bisection.
        if (std::fabs(derivative) < 1e-6) {
            break;
        }
        s -= error / derivative;
    }
    double lo = 0;
    double hi = 1;
    // Newton may have left the range 0 to 1, so bisection starts afresh from x. Times outside the
    // range are answered with its nearer end.
    s = x;
    if (s < lo) {
        return lo;
    }
    if (s > hi) {
        return hi;
    }
    for (int i = 0; lo < hi && i < kBisectionSteps; ++i) {
        const double sampled = sampleCurveX(s);
        if (std::fabs(sampled - x) < epsilon) {
            return s;
        }
        // Relies on x rising with s. For x = s³ and a time of 0.125, s = 0.125 samples too low and
        // moves to 0.5625, which samples about 0.178, too high, so the next try is 0.34375; the
        // interval closes in on 0.5.
        if (x > sampled) {
            lo = s;
        } else {
            hi = s;
        }
        s = lo + (hi - lo) * 0.5;
    }
    return s;
}
