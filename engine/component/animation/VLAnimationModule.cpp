/*
 * Turns a page's transition request into layer animations and answers its callback. The request is
 * checked on the component thread, where the component is looked up, and then moves to the main
 * thread, where the styles become records and each record becomes an animation with its own
 * delegate. If the page asks for layout, width and height take another route: they are gathered
 * into one transition, which goes back to the component thread. All delegates of a request share
 * one success flag, which is read when the on-screen animations have ended.
 */
#include "engine/component/animation/VLAnimationModule.h"

#include "engine/component/animation/VLAnimationDelegate.h"
#include "engine/component/animation/VLTransition.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/transform/VLTransform.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr const char* kDarkBackground = "vellDarkSchemeBackgroundColor";
constexpr const char* kLightBackground = "vellLightSchemeBackgroundColor";
constexpr const char* kBoundsWidth = "bounds.size.width";
constexpr const char* kBoundsHeight = "bounds.size.height";

platform::Value result(const char* outcome, const std::string& message) {
    return platform::Value::dictionary({{"result", outcome}, {"message", message}});
}

platform::Value successResult() {
    return result("Success", "Success");
}

// The anchor a bounds record must give back: the one a bounds animation of the module still running on
// the layer remembered (it moved the anchor to the top left), else the layer's own.
platform::Point anchorToRemember(const platform::Layer& layer) {
    // Say a width animation moved the anchor from (0.5, 0.5) to (0, 0). A height animation begun
    // meanwhile would read (0, 0) from the layer, so it takes (0.5, 0.5) from the record of the
    // first one.
    for (const char* key : {kBoundsWidth, kBoundsHeight}) {
        if (auto animation = layer.animationForKey(key)) {
            if (auto delegate = std::dynamic_pointer_cast<VLAnimationDelegate>(animation->delegate())) {
                if (delegate->animationInfo()) {
                    return delegate->animationInfo()->originAnchorPoint();
                }
            }
        }
    }
    return layer.anchorPoint();
}

} // namespace

void VLAnimationModule::vl_exports(VLExportTable& table) {
    table.async("transition:args:callback:", &VLAnimationModule::transition);
}

void VLAnimationModule::install() {
    // A repeated call finds the name and leaves the registered class in place.
    if (!VLClassObject::named("VLAnimationModule")) {
        VLClassObject::registerClass<VLAnimationModule>("VLAnimationModule");
    }
}

void VLAnimationModule::transition(platform::Value ref, platform::Value args, VLModuleCallback callback) {
    // Each request gets its own flag, so an interruption in one does not fail another that is
    // still running. latest_ only points at the newest, for isAnimationedSuccess().
    auto success = std::make_shared<std::atomic<bool>>(true);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = success;
    }
    auto instance = vellInstance();
    // The closures below run later and on other threads; they hold the module and the instance so
    // that both are still there by then.
    auto self = retainedSelf();
    VLPerformBlockOnComponentThread([self, instance, ref, args, callback, success] {
        if (!ref.isString() || !args.isDictionary()) {
            callback(result("Fail", "Argument type error."), false);
            return;
        }
        const std::string& reference = ref.string();
        // Drops everything from the first '@' on: "12@style" becomes "12". Without an '@', find()
        // gives npos and substr() keeps the whole string.
        const std::string componentRef = reference.substr(0, reference.find('@'));
        std::shared_ptr<VLComponent> component;
        // A missing instance, an unknown ref and an object that is not a VLComponent all leave
        // `component` null and end in the same failure answer.
        if (instance) {
            component = std::dynamic_pointer_cast<VLComponent>(instance->componentForRef(componentRef));
        }
        if (!component) {
            callback(result("Fail", "No component find for ref:" + reference), false);
            return;
        }
        VLPerformBlockOnMainThread(
            [self, component, args, callback, success] { self->animation(component, args, callback, success); });
    });
}

void VLAnimationModule::animation(const std::shared_ptr<VLComponent>& target, const platform::Value& args,
                                  const VLModuleCallback& callback, const SuccessFlag& success) {
    std::shared_ptr<platform::View> view = target->isViewLoaded() ? target->view() : nullptr;
    const bool onScreen = view && view->window();

    // The transaction has to open before the completion block is set and close after the last
    // animation is added, so that one block answers for the whole group.
    platform::Transaction::begin();
    platform::Transaction::setAnimationTimingFunction(VLConvert::CAMediaTimingFunction(args["timingFunction"]));
    if (onScreen) {
        // Runs once every animation of the transaction has stopped, after their did-stop calls.
        platform::Transaction::setCompletionBlock([callback, success] {
            // A single animation that was cut short has set the flag to false, and that fails the
            // whole request.
            callback(success->load() ? successResult() : result("Fail", "Animation did not complete"), false);
        });
    } else {
        // Nothing is visible to wait for: the answer comes after the duration (the delay is not added).
        const double duration = VLConvert::double_(args["duration"]) / 1000;
        // The page gives milliseconds, so 300 waits 0.3 seconds. The flag is not consulted on this
        // path.
        platform::DispatchQueue::main()->after(duration, [callback] { callback(successResult(), false); });
    }

    bool needLayout = false;
    std::shared_ptr<VLTransition> transition;
    platform::Value transitionDic;
    // The full list is built before the first animation is created, so the start values are read
    // from the layer before any anchor or end value is changed on it.
    for (const auto& info : animationInfoArrayFromArgs(args, target, &needLayout, &transition, &transitionDic)) {
        _createCAAnimation(info, success);
    }
    platform::Transaction::commit();

    // This thread has finished filling the transition and its dictionary by now; the component
    // thread takes them over. layoutTransitions_ is used only inside this block, and so only on
    // that thread.
    if (needLayout && transition) {
        auto self = retainedSelf();
        VLPerformBlockOnComponentThread([self, transition, transitionDic, target] {
            // Start values the page did not set come from the layout, read here where the layout lives.
            const platform::Value filter = transition->filterStyles();
            if (auto old = transition->oldFilterStyles().asDictionary(); old && filter.isDictionary()) {
                for (const auto& key : filter.asDictionary()->allKeys()) {
                    // A start value that transitionWithArgs() found in the component's styles is
                    // kept. The others come from the layout, and an empty answer becomes "0.0", so
                    // that each filtered key has a start.
                    if (!old->objectForKey(key)) {
                        std::string value = target->convertLayoutValueToStyleValue(key);
                        old->setObject(platform::Value(value.empty() ? std::string("0.0") : value), key);
                    }
                }
            }
            auto& running = self->layoutTransitions_;
            // The list keeps transitions alive while they run. Those whose component is gone or
            // whose property list is empty are swept out when a new one arrives, so a finished one
            // may stay until the next layout request.
            std::erase_if(running, [](const std::shared_ptr<VLTransition>& held) {
                return !held->targetComponent() || held->propertyArray().empty();
            });
            transition->_handleTransitionWithStyles(transitionDic, {}, target);
            running.push_back(transition);
        });
    }
}

// Translates the styles into records, one per layer key path, and skips keys it does not know. It
// also changes the target: a new transform is stored on the component straight away, and with
// layout the new sizes go into its styles. The three output pointers may be null.
std::vector<std::shared_ptr<VLAnimationInfo>>
VLAnimationModule::animationInfoArrayFromArgs(const platform::Value& args, const std::shared_ptr<VLComponent>& target,
                                              bool* needLayout, std::shared_ptr<VLTransition>* transition,
                                              platform::Value* transitionDic) {
    std::vector<std::shared_ptr<VLAnimationInfo>> records;
    if (!target) {
        return records;
    }
    const platform::Value styles = args["styles"];
    const platform::Value needLayoutValue = args["needLayout"];
    bool layout = false;
    if (needLayoutValue) {
        layout = VLConvert::BOOL(needLayoutValue);
        if (needLayout) {
            *needLayout = layout;
        }
    }
    std::shared_ptr<VLTransition> prepared;
    platform::Value preparedDic;
    if (layout) {
        prepared = VLTransition::create();
        prepared->setFilterStyles(platform::Value::dictionary());
        prepared->setOldFilterStyles(platform::Value::dictionary());
        preparedDic = platform::Value::dictionary();
        if (transition) {
            *transition = prepared;
        }
        if (transitionDic) {
            *transitionDic = preparedDic;
        }
    }
    const auto entries = styles.asDictionary();
    if (!entries) {
        return records;
    }

    // A template with what all records have in common; `record` copies it and adds the key path
    // and the two values. Times go from milliseconds to seconds: 250 becomes 0.25.
    auto base = std::make_shared<VLAnimationInfo>();
    base->setTarget(target);
    base->setDuration(VLConvert::double_(args["duration"]) / 1000);
    base->setDelay(VLConvert::double_(args["delay"]) / 1000);
    base->setTimingFunction(VLConvert::CAMediaTimingFunction(args["timingFunction"]));
    auto record = [&](const std::string& keyPath, std::optional<platform::AnimationValue> from,
                      std::optional<platform::AnimationValue> to) {
        auto info = base->copyWithZone();
        info->setPropertyName(keyPath);
        info->setFromValue(std::move(from));
        info->setToValue(std::move(to));
        records.push_back(std::move(info));
    };

    auto instance = vellInstance();
    const bool dark = instance && instance->isDarkScheme();
    const platform::Value current = target->styles();
    // A style counts as held if this request sets it or the component already has it.
    auto holds = [&](const char* key) { return static_cast<bool>(styles[key]) || static_cast<bool>(current[key]); };
    std::shared_ptr<platform::View> view = target->isViewLoaded() ? target->view() : nullptr;
    std::shared_ptr<platform::Layer> layer = view ? view->layer() : nullptr;
    const platform::Rect bounds = view ? view->bounds() : platform::Rect();

    for (const auto& [key, value] : entries->allEntries()) {
        if (key == "transform") {
            auto next = VLTransform::initWithCSSValue(value, styles["transformOrigin"], instance);
            auto now = std::dynamic_pointer_cast<VLTransform>(target->transform());
            // A component without a transform is compared with a default one, so a first transform
            // is animated from the default values.
            if (!now) {
                now = std::make_shared<VLTransform>();
            }
            // Pairs a key path with the getter for its value, so that one loop can compare them
            // all. If only the horizontal scale goes from 1 to 2, the loop makes one record, for
            // "transform.scale.x".
            struct Part {
                const char* keyPath;
                float (VLTransform::*read)() const;
            };
            static constexpr Part kParts[] = {
                {"transform.rotation", &VLTransform::rotateAngle}, {"transform.rotation.x", &VLTransform::rotateX},
                {"transform.rotation.y", &VLTransform::rotateY},   {"transform.rotation.z", &VLTransform::rotateZ},
                {"transform.scale.x", &VLTransform::scaleX},       {"transform.scale.y", &VLTransform::scaleY},
            };
            for (const Part& part : kParts) {
                const float from = ((*now).*part.read)();
                const float to = ((*next).*part.read)();
                if (from != to) {
                    record(part.keyPath, static_cast<double>(from), static_cast<double>(to));
                }
            }
            auto translation = [&](const char* keyPath, const std::optional<VLLength>& from,
                                   const std::optional<VLLength>& to, double maximum) {
                // Lengths differ when only one side has one or when both have unequal ones; two
                // absent lengths count as equal and give no record.
                const bool differ = from.has_value() != to.has_value() || (from && to && !from->isEqualToLength(*to));
                if (!differ) {
                    return;
                }
                // An absent length counts as 0, so going from none to a fixed 40 runs from 0 to
                // 40. Lengths on x are resolved against the view's width, those on y against its
                // height.
                auto resolve = [maximum](const std::optional<VLLength>& length) {
                    return length ? static_cast<double>(length->valueForMaximum(static_cast<float>(maximum))) : 0.0;
                };
                record(keyPath, resolve(from), resolve(to));
            };
            translation("transform.translation.x", now->translateX(), next->translateX(), bounds.size.width);
            translation("transform.translation.y", now->translateY(), next->translateY(), bounds.size.height);
            // Comes after the old values have been read and before any animation starts: the
            // delegate's applyTransform() later takes the end state from the component, not from
            // the record.
            target->setTransform(next);
        } else if (key == "backgroundColor" || key == kDarkBackground || key == kLightBackground) {
            // The scheme's own background wins over the plain one, as in transitions.
            if ((key == "backgroundColor" && holds(dark ? kDarkBackground : kLightBackground)) ||
                (key == kDarkBackground && !dark) || (key == kLightBackground && dark)) {
                // In the dark scheme the light key is skipped outright, and the plain one is
                // skipped if the request or the component holds the dark key. At most one of the
                // three keys therefore yields a record, and two animations never compete for the
                // same key path.
                continue;
            }
            std::optional<platform::Color> to = VLConvert::UIColor(value);
            if (!to) {
                continue;
            }
            // Only the plain background is inverted; one given for a scheme is used as it stands.
            // Without a handler, or if it returns no colour, the parsed colour remains the end
            // value.
            if (key == "backgroundColor" && dark && target->invertForDarkScheme()) {
                if (auto handler = VLSDKInstance::darkSchemeColorHandler()) {
                    const platform::Value color =
                        platform::Value::handle(std::make_shared<platform::Color>(*to), "UIColor");
                    const platform::Value inverted =
                        handler->getInvertedColorFor(color, static_cast<int64_t>(target->colorSceneType()), color);
                    if (auto invertedColor = inverted.asHandle<platform::Color>()) {
                        to = *invertedColor;
                    }
                }
            }
            record("backgroundColor",
                   layer ? std::optional<platform::AnimationValue>(layer->backgroundColor()) : std::nullopt, *to);
        } else if (key == "opacity") {
            record("opacity", layer ? std::optional<platform::AnimationValue>(layer->opacity()) : std::nullopt,
                   VLConvert::double_(value));
        } else if (key == "width" || key == "height") {
            // With layout no record is made for a size, so the layer gets no bounds animation; the
            // transition carries the change instead.
            if (layout) {
                transitionWithArgs(args, key, target, prepared, preparedDic);
                continue;
            }
            const bool width = key == "width";
            const double factor = instance ? instance->pixelScaleFactor() : VLUtility::defaultPixelScaleFactor();
            std::optional<platform::AnimationValue> from;
            if (layer) {
                const platform::Rect layerBounds = layer->bounds();
                from = width ? layerBounds.size.width : layerBounds.size.height;
            }
            record(width ? kBoundsWidth : kBoundsHeight, from, VLConvert::VLPixelType(value, factor));
        }
    }
    return records;
}

// Adds one size to the request's transition: the new value to filterStyles, the old one to
// oldFilterStyles. When both width and height are given it runs twice on the same transition and
// writes the same timing entries again.
void VLAnimationModule::transitionWithArgs(const platform::Value& args, const std::string& property,
                                           const std::shared_ptr<VLComponent>& target,
                                           const std::shared_ptr<VLTransition>& transition,
                                           const platform::Value& transitionDic) {
    const platform::Value value = args["styles"][property];
    if (!value || !target || !transition) {
        return;
    }
    if (auto filter = transition->filterStyles().asDictionary()) {
        filter->setObject(value, property);
    }
    // A start value the component's styles do not hold is read from the layout on the component thread,
    // where the transition is handed over (animation()).
    if (const platform::Value start = target->styles()[property]) {
        if (auto old = transition->oldFilterStyles().asDictionary()) {
            old->setObject(start, property);
        }
    }
    // Must follow the read of the start value above, because the component's styles take the new
    // value here.
    target->_modifyStyles(platform::Value::dictionary({{property, value}}));
    if (auto timing = transitionDic.asDictionary()) {
        // These times stay in the page's milliseconds, unlike those of the records: 300 is stored
        // as 300.
        timing->setObject(VLConvert::double_(args["duration"]), "transitionDuration");
        timing->setObject(VLConvert::double_(args["delay"]), "transitionDelay");
        const platform::Value function = args["timingFunction"];
        timing->setObject(function ? function : platform::Value("linear"), "transitionTimingFunction");
    }
}

// Starts one record. With a duration, the animation is added and its delegate does the work at
// start and stop; without one, that work is done here directly and the success flag is left alone.
void VLAnimationModule::_createCAAnimation(const std::shared_ptr<VLAnimationInfo>& info, const SuccessFlag& success) {
    auto component = info->target();
    if (!component) {
        return;
    }
    std::shared_ptr<platform::View> view = component->isViewLoaded() ? component->view() : nullptr;
    std::shared_ptr<platform::Layer> layer = view ? view->layer() : nullptr;
    const std::string& keyPath = info->propertyName();

    auto animation = platform::BasicAnimation::create(keyPath);
    animation->setFromValue(info->fromValue());
    animation->setToValue(info->toValue());
    animation->setDuration(info->duration());
    // The begin time is absolute, so the delay is added to the clock: at media time 1000.0 a delay
    // of 0.2 gives 1000.2.
    animation->setBeginTime(platform::Clock::current()->mediaTime() + info->delay());
    animation->setTimingFunction(info->timingFunction());
    // Together with the forward fill this keeps the end value on show until animationDidStop()
    // takes the animation off.
    animation->setRemovedOnCompletion(false);
    animation->setFillMode(platform::FillMode::Forwards);
    // The block only ever lowers the flag, so an animation that finishes later cannot hide an
    // earlier interruption.
    auto delegate = VLAnimationDelegate::initWithAnimationInfo(info, [success](bool finished) {
        if (!finished) {
            success->store(false);
        }
    });
    animation->setDelegate(delegate);

    const bool bounds = keyPath.rfind("bounds", 0) == 0;
    if (bounds && view) {
        // The size grows from the top left corner; the frame stays where it is.
        info->setOriginAnchorPoint(anchorToRemember(*layer));
        // Must come after the anchor was remembered, or the record would hold the top left corner.
        // The delegate shares this record, so it finds the remembered point there when the
        // animation stops.
        VLTransform::setAnchorPoint(platform::Point(0, 0), *view);
    }

    // FLT_EPSILON is about 0.00000012 seconds; a duration at or below it, zero included, counts as
    // no animation at all.
    if (info->duration() > FLT_EPSILON) {
        if (auto transform = std::dynamic_pointer_cast<VLTransform>(component->transform()); transform && layer) {
            const double perspective = transform->perspective();
            // Zero cannot be divided by, and an infinite perspective means no depth, so both leave
            // the matrix alone. A perspective of 500 at screen scale 2 gives m34 = -0.004.
            if (perspective != 0 && std::isfinite(perspective)) {
                platform::Transform3D matrix = layer->transform();
                matrix.m34 = -1.0 / perspective * platform::Screen::main().scale();
                layer->setTransform(matrix);
            }
        }
        if (layer) {
            // The key path doubles as the animation's key, so a new animation of a property
            // replaces the running one, and the delegates look animations up under that same name.
            layer->addAnimation(animation, keyPath);
        }
    } else {
        delegate->applyTransform();
        if (bounds) {
            // No animation will stop to give the anchor back: it goes back as soon as the size is set.
            VLAnimationDelegate::restoreAnchorPoint(*info);
        }
    }
}

// The fallback pointer shares ownership with nothing: it points at this object but does not keep
// it alive, so the closures that hold it depend on the owner.
std::shared_ptr<VLAnimationModule> VLAnimationModule::retainedSelf() {
    if (auto self = weak_from_this().lock()) {
        return self;
    }
    // Module objects are made shared by the class registry; one made otherwise is its owner's to keep.
    return std::shared_ptr<VLAnimationModule>(std::shared_ptr<VLAnimationModule>(), this);
}

// True before the first request, and also while one is running without an interruption. The mutex
// guards the pointer that transition() replaces; the flag itself is atomic because the delegates
// write it without the lock.
bool VLAnimationModule::isAnimationedSuccess() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !latest_ || latest_->load();
}

// Writes into the newest request's own flag, so passing false also makes that request answer
// "Fail" if its completion block has yet to run.
void VLAnimationModule::setIsAnimationedSuccess(bool success) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!latest_) {
        latest_ = std::make_shared<std::atomic<bool>>(success);
    } else {
        latest_->store(success);
    }
}
