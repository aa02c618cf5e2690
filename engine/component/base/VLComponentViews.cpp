// The view half of VLComponent: making the view and its layer on first access, placing children's views
// (fixed ones in the page's root view, ignored subtrees never, lazy subtrees when shown), the view styles
// read at initialisation, applied and reset on update, accessibility, gradients, unloading and the
// first-screen bookkeeping. Main thread, except what says otherwise.
#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLStyleRecord.h"

#include "engine/component/base/VLComponentTransform.h"
#include "engine/component/base/VLComponentTransition.h"
#include "engine/component/base/VLScrollerProtocol.h"
#include "engine/component/base/VLViewRef.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/geometry/VLRoundedRect.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLView.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/View.h"

#include <cmath>
#include <functional>

namespace {

// The same point number must go to the record query and to the call that ends the point, or the
// early exit in _handleFirstScreenTime would test a different point.
constexpr int kPerformanceFirstScreenRender = 6;

// Side and corner slots of the border fields.
enum Side { kTop = 0, kRight = 1, kLeft = 2, kBottom = 3 };
// These slots index borderRadii_, and they follow the argument order of VLRoundedRect as used in
// _resetNativeBorderRadius.
enum Corner { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

// No colour becomes an empty value, which tests as false; colorOf turns a wrapped colour back and
// answers none for anything else.
platform::Value colorValue(const std::optional<platform::Color>& color) {
    return color ? platform::Value::handle(std::make_shared<platform::Color>(*color), "UIColor") : platform::Value();
}

std::optional<platform::Color> colorOf(const platform::Value& value) {
    if (auto color = value.asHandle<platform::Color>()) {
        return *color;
    }
    return std::nullopt;
}

// The comparison is exact and needs all four numbers to be zero: a frame of 0, 0, 100, 0 does not
// count as zero. Transforms and gradients use it to skip views that have no frame yet.
bool isZero(const platform::Rect& rect) {
    return rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 0 && rect.size.height == 0;
}

// A plain linear search, which suits the short key lists of a style reset.
bool contains(const std::vector<std::string>& keys, const char* key) {
    for (const auto& candidate : keys) {
        if (candidate == key) {
            return true;
        }
    }
    return false;
}

// The colour the page's scheme shows of a colour and its light and dark variants: what the instance's
// chooseColor answers, with the common answers (no scheme support, the light scheme, a dark variant)
// given without wrapping the colours as values.
std::optional<platform::Color> chooseSchemeColor(const std::shared_ptr<VLSDKInstance>& instance,
                                                 const std::optional<platform::Color>& color,
                                                 const std::optional<platform::Color>& light,
                                                 const std::optional<platform::Color>& dark, bool invert,
                                                 const std::function<uint64_t()>& scene) {
    if (!instance || !VLUtility::isDarkSchemeSupportEnabled()) {
        return color;
    }
    if (!instance->isDarkScheme()) {
        // A missing light variant falls back to the plain colour; the dark variant and the
        // inversion flag play no part in the light scheme.
        return light ? light : color;
    }
    if (dark) {
        return dark;
    }
    // Only a dark scheme without a dark variant gets here. The scene is passed as a function so
    // that it is worked out for this case alone.
    return colorOf(instance->chooseColor(colorValue(color), colorValue(light), colorValue(dark), invert, scene()));
}

} // namespace

// Each NaN becomes 0 on its own and the other numbers stay: NaN, 10, 50, NaN gives 0, 10, 50, 0.
// Negative and infinite values pass through unchanged.
platform::Rect VLComponent::_fixIllegalFrame(const platform::Rect& frame) {
    auto fix = [](double value) { return std::isnan(value) ? 0.0 : value; };
    return platform::Rect(fix(frame.origin.x), fix(frame.origin.y), fix(frame.size.width), fix(frame.size.height));
}

// Returns the existing view or makes one, then brings it up to date from the stored fields. The
// answer is null for a component type other than 0, for a compositing child and when loadView
// gives nothing, so callers must test it.
std::shared_ptr<platform::View> VLComponent::view() {
    if (componentType_ != 0) {
        return nullptr;
    }
    if (view_) {
        return view_;
    }
    // Timing starts before the view is loaded and ends after viewDidLoad; the difference is
    // multiplied by 1000 before it is recorded. The lazy build below is not part of it.
    auto clock = platform::Clock::current();
    const double start = clock->mediaTime();
    if (isCompositingChild_) {
        return nullptr;
    }
    auto self = shared_from_this();
    auto instance = vellInstance();

    viewWillLoad();
    // The view is stored before the setup below, so code that asks for view() during that setup
    // gets this view back instead of starting a second one.
    view_ = loadView();
    if (!view_) {
        return nullptr;
    }
    // A thread that reads this flag as true with acquire ordering also sees the writes made before
    // it, including view_.
    viewLoaded_.store(true, std::memory_order_release);
    if (VLUtility::isDarkSchemeSupportEnabled()) {
        if (auto handler = VLSDKInstance::darkSchemeColorHandler()) {
            handler->configureView(view_, self);
        }
    }
    layer_ = view_->layer();
    // The frame comes before the gradient, which gives up on an all-zero frame, and before the
    // transform, which is applied to a view already in place.
    view_->setFrame(_fixIllegalFrame(calculatedFrame()));
    // Visibility 0 means visible; any other number hides the view. _updateViewStyles uses the same
    // test.
    view_->setHidden(visibility_ != 0);
    view_->setClipsToBounds(clipToBounds_);

    // When no border has to be drawn by hand, the layer carries it, and the top slot supplies the
    // one colour and width that the layer takes.
    if (!_needsDrawBorder()) {
        // Capturing the bare pointer is fine because chooseSchemeColor calls the function before
        // it returns and does not keep it.
        const std::function<uint64_t()> scene = [this] { return colorSceneType(); };
        if (auto border = chooseSchemeColor(instance, borderColors().sides[kTop], rare().lightSchemeBorderColors_[kTop],
                                            rare().darkSchemeBorderColors_[kTop], invertForDarkScheme_, scene)) {
            layer_->setBorderColor(*border);
        }
        layer_->setBorderWidth(borderWidths_[kTop]);
        _resetNativeBorderRadius();
        layer_->setOpacity(opacity_);
        view_->setBackgroundColor(chooseSchemeColor(instance, styleBackgroundColor(), lightSchemeBackgroundColor(),
                                                    darkSchemeBackgroundColor(), invertForDarkScheme_, scene));
    }
    // One image of the three is enough to try; setGradientLayer itself picks the one that fits the
    // scheme.
    if (backgroundImage_ || rare().darkSchemeBackgroundImage_ || rare().lightSchemeBackgroundImage_) {
        setGradientLayer();
    }
    // The right-to-left adjustment follows the transform, in the same order as in
    // _updateViewStyles.
    if (auto transform = this->transform()) {
        transform->applyTransformForView(view_);
    }
    _adjustForRTL();
    // The shadow put on the view is also remembered in lastBoxShadow_, as it is when an update
    // changes it.
    if (auto shadow = _chooseBoxShadow()) {
        lastBoxShadow_ = shadow;
        configBoxShadow(shadow);
    }

    vl_setComponent(*view_, *layer_, self);
    vl_setRef(*view_, self);
    view_->setUserInteractionEnabled(userInteractionEnabled_);

    // The accessibility values, read from the rare block once: the view setters below write nothing back.
    const RareState& accessibility = rare();
    // The parsed roles are added to the traits the view already has, so traits set by loadView
    // survive.
    if (accessibility.roles_) {
        view_->setAccessibilityTraits(
            _parseAccessibilityTraitsWithTraits(view_->accessibilityTraits(), accessibility.roles_));
    }
    if (accessibility.testId_) {
        view_->setAccessibilityIdentifier(*accessibility.testId_);
    }
    if (accessibility.accessibilityHintContent_) {
        view_->setAccessibilityHint(*accessibility.accessibilityHintContent_);
    }
    if (accessibility.ariaLabel_) {
        view_->setAccessibilityLabel(*accessibility.ariaLabel_);
    }
    // The flags are kept as text, and absent text differs from a false one: without the attribute
    // the view keeps its own default.
    if (accessibility.accessible_) {
        view_->setIsAccessibilityElement(VLConvert::BOOL(platform::Value(*accessibility.accessible_)));
    }
    if (accessibility.ariaHidden_) {
        view_->setAccessibilityElementsHidden(VLConvert::BOOL(platform::Value(*accessibility.ariaHidden_)));
    }
    if (accessibility.groupAccessibilityChildren_) {
        view_->setShouldGroupAccessibilityChildren(
            VLConvert::BOOL(platform::Value(*accessibility.groupAccessibilityChildren_)));
    }

    // Recognizers and event hooks live on the view, and unloading removes them, so they are set up
    // again for each new view from the events the component kept.
    _initEvents(events());
    _initPseudoEvents(isListenPseudoTouch_);
    // A sticky component registers with its scroller each time its view is made, because
    // _unloadViewWithReusing takes it off the list. applyPositionType handles later changes of the
    // position.
    if (positionType_ == kPositionSticky) {
        if (auto scroller = ancestorScroller()) {
            scroller->addStickyComponent(self);
        }
    }
    // The flag is inherited from the direct parent when the view is made; a component further down
    // gets it through the parents between.
    if (auto parent = supercomponent(); parent && parent->async_) {
        async_ = true;
    }
    setNeedsDisplay();

    // The notification is built only when someone listens: most pages have no observer of it.
    static const std::string kViewLoaded = "VLComponentViewLoaded";
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    if (center.hasObserverFor(kViewLoaded)) {
        center.post(kViewLoaded, platform::Value::handle(self, "VLComponent"));
    }
    viewDidLoad();

    if (instance && instance->performance()) {
        instance->performance()->recordViewCreatePerformance((clock->mediaTime() - start) * 1000);
    }
    // This needs view_ to be set: the build inserts this view into its parent and makes the
    // children's views, and both paths call view() again.
    if (lazyCreateView_) {
        _buildViewHierarchyLazily();
    }
    // Runs after the lazy build, when the view may already have a superview, which the conversion
    // to root view coordinates depends on.
    _handleFirstScreenTime();
    if (instance && instance->performance()) {
        instance->performance()->onViewLoad(self);
    }
    return view_;
}

// Makes the default view. If a replacement returns null, view_ stays empty, and the next call of
// view() starts again with viewWillLoad.
std::shared_ptr<platform::View> VLComponent::loadView() {
    return VLView::create();
}

// Places a child's view at its index among the siblings, making views on the way where needed. A
// child that is not displayed, belongs to an ignored subtree or is lazy and not yet due is left
// alone, without a view being made for it.
void VLComponent::insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    if (!subcomponent || subcomponent->displayType() == kDisplayNone) {
        return;
    }
    // The mark travels down one level at a time: the child gets it here and hands it to its own
    // children when they are inserted into it.
    if (isViewTreeIgnored_) {
        subcomponent->setIsViewTreeIgnored(true);
        return;
    }
    if (subcomponent->isViewTreeIgnored() || componentType_ != 0) {
        return;
    }
    if (subcomponent->positionType() == kPositionFixed) {
        // Fixed children hang off the page's root view, wherever they sit in the tree.
        auto instance = vellInstance();
        auto rootView = instance ? instance->rootView() : nullptr;
        // Without a root view the child's view is not even made. The index is not used, since it
        // counts siblings in the tree and not subviews of the root view.
        auto childView = rootView ? subcomponent->view() : nullptr;
        if (childView) {
            rootView->addSubview(childView);
        }
        return;
    }
    const bool lazy = lazyCreateView_;
    // Laziness spreads to the child. A lazy parent whose view is not loaded places nothing now;
    // once its view is made, _buildViewHierarchyLazily comes back here for each child. A lazy
    // parent that is already loaded places the child at once.
    if (lazy) {
        subcomponent->setLazyCreateView(true);
    }
    // A lazy child under a parent that is not lazy is placed later by its own lazy build.
    if ((lazy && isViewLoaded()) || (!lazy && !subcomponent->lazyCreateView())) {
        // Under a parent that is not lazy, this call may make the parent's view first, so the
        // order in which components are inserted does not matter.
        auto parentView = view();
        auto childView = subcomponent->view();
        if (parentView && childView) {
            parentView->insertSubview(childView, index);
        }
    }
}

void VLComponent::willRemoveSubview(const std::shared_ptr<VLComponent>&) {}

// The view is only detached, not released, so moveToSuperview can put the same view somewhere
// else.
void VLComponent::removeFromSuperview() {
    if (view_) {
        view_->removeFromSuperview();
    }
}

// A null new parent just detaches the view. Otherwise the rules of insertSubview decide whether
// and where the view appears again, so a fixed component returns to the root view.
void VLComponent::moveToSuperview(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index) {
    if (componentType_ != 0) {
        return;
    }
    removeFromSuperview();
    if (newSupercomponent) {
        newSupercomponent->insertSubview(shared_from_this(), index);
    }
}

// view() calls this for a lazy component once its view exists. It works in both directions: up, to
// place this view in a parent that is not lazy, and down, to make and place the children. Under a
// lazy parent the first half is skipped, because the parent's own build does the placing.
void VLComponent::_buildViewHierarchyLazily() {
    auto self = shared_from_this();
    if (auto parent = supercomponent();
        parent && !parent->lazyCreateView() && !parent->_placesLazySubviewItself(*this)) {
        // The place in the parent's list is the index for the view, so the list is searched for
        // this component.
        const SubcomponentList siblings = parent->subcomponentList();
        for (size_t i = 0; i < siblings->size(); ++i) {
            if ((*siblings)[i] != self) {
                continue;
            }
            // For an ordinary lazy child this call places nothing; it matters for a fixed child,
            // which goes to the root view, and for an ignored parent, which passes its mark on.
            parent->insertSubview(self, i);
            // The parent's rule leaves a lazy child under a parent that is not lazy to the child's own
            // build, so the view of this subtree's top is placed here.
            auto view = view_;
            // The superview test leaves a view alone that the call above has placed. The others
            // repeat the conditions of insertSubview, apart from laziness, so that this direct
            // insertion does not get round them.
            if (view && !view->superview() && displayType_ != kDisplayNone && !isViewTreeIgnored_ &&
                !parent->isViewTreeIgnored() && parent->componentType() == 0 && positionType_ != kPositionFixed) {
                if (auto parentView = parent->view()) {
                    parentView->insertSubview(view, i);
                }
            }
            break;
        }
    }
    // Each child turns lazy in insertSubview, and making its view runs this same build for it, so
    // the whole subtree is made depth first.
    const SubcomponentList children = subcomponentList();
    for (size_t i = 0; i < children->size(); ++i) {
        insertSubview((*children)[i], i);
    }
}

// Fills the fields from the first styles without touching a view; view() applies them later. Apart
// from transforms and shadows, a missing key stores its default here, whereas _updateViewStyles
// leaves the field of a missing key alone.
void VLComponent::_initViewPropertyWithStyles(const platform::Value& styles) {
    // The base's own keys are read by their place in the typed record (by name from any other map). A
    // record is read in place: most elements set none of these keys, and each look-up is a table read.
    const VLStyleRecord* record = VLStyleRecord::of(styles);
    // The reader is built only for a map that is not a typed record; for a record it stays empty
    // and must not be dereferenced.
    std::optional<VLStyleReader> reader;
    if (record == nullptr) {
        reader.emplace(styles);
    }
    // The look-up returns a reference, so a key that is not set needs an empty value that outlives
    // the call.
    static const platform::Value kNil;
    auto style = [&](VLStyleKey key) -> const platform::Value& {
        if (record != nullptr) {
            const platform::Value* found = record->find(key);
            return found != nullptr ? *found : kNil;
        }
        return (*reader)[key];
    };

    // A transform object exists from here on even without transform styles (once transforms are
    // installed), so later origin updates have one to change. Without transform styles it is the default
    // object, made when first asked for.
    const platform::Value& transformStyle = style(VLStyleKey::transform);
    const platform::Value& originStyle = style(VLStyleKey::transformOrigin);
    const bool defaultTransform = !transformStyle && !originStyle && hasTransformFactory();

    const platform::Value& background = style(VLStyleKey::backgroundColor);
    // No background style means a clear colour and not an empty one; _resetStyles goes back to the
    // same default.
    std::optional<platform::Color> backgroundColor =
        background ? VLConvert::UIColor(background) : platform::Color::clear();
    if (defaultTransform) {
        // Both under the one lock they share: no outside code runs between the two stores.
        std::lock_guard<std::mutex> lock(atomicMutex_);
        // Swapping moves the old colour into the local variable, which is destroyed at the end of
        // the method, after the lock is released.
        styleBackgroundColor_.swap(backgroundColor);
        transformPending_ = true;
    } else {
        setStyleBackgroundColor(std::move(backgroundColor));
    }
    if (const platform::Value& dark = style(VLStyleKey::vellDarkSchemeBackgroundColor)) {
        setDarkSchemeBackgroundColor(VLConvert::UIColor(dark));
    }
    if (const platform::Value& light = style(VLStyleKey::vellLightSchemeBackgroundColor)) {
        setLightSchemeBackgroundColor(VLConvert::UIColor(light));
    }
    const platform::Value& image = style(VLStyleKey::backgroundImage);
    backgroundImage_ = image ? VLConvert::NSString(image) : std::nullopt;
    const platform::Value& darkImage = style(VLStyleKey::vellDarkSchemeBackgroundImage);
    const platform::Value& lightImage = style(VLStyleKey::vellLightSchemeBackgroundImage);
    // The rare block is not asked for when neither variant is given and no block exists. If one
    // exists, both fields are written even when absent, which clears older values.
    if (darkImage || lightImage || rare_.load(std::memory_order_acquire)) {
        setRare(&RareState::darkSchemeBackgroundImage_, VLConvert::NSString(darkImage));
        setRare(&RareState::lightSchemeBackgroundImage_, VLConvert::NSString(lightImage));
    }
    const platform::Value& opacity = style(VLStyleKey::opacity);
    // The defaults here and below are opaque, not clipped, visible and relatively positioned.
    opacity_ = opacity ? VLConvert::CGFloat(opacity) : 1.0;
    const platform::Value& overflow = style(VLStyleKey::overflow);
    clipToBounds_ = overflow ? VLConvert::VLClipType(overflow) : false;
    const platform::Value& visibility = style(VLStyleKey::visibility);
    visibility_ = visibility ? static_cast<int64_t>(VLConvert::VLVisibility(visibility)) : 0;
    const platform::Value& position = style(VLStyleKey::position);
    positionType_ = position ? static_cast<int64_t>(VLConvert::VLPositionType(position)) : kPositionRelative;

    // The page is asked for only where it decides something: the transform's maker and the shadows' scale.
    std::shared_ptr<VLSDKInstance> instance;
    if (transformStyle || originStyle) {
        instance = vellInstance();
        // When nothing could be made, the present transform stays as it is.
        if (auto made = makeTransform(transformStyle, originStyle, instance)) {
            setTransform(std::move(made));
        }
    }

    // The page's scale only sizes shadows: read when there is one.
    const platform::Value& shadow = style(VLStyleKey::boxShadow);
    const platform::Value& darkShadow = style(VLStyleKey::vellDarkSchemeBoxShadow);
    const platform::Value& lightShadow = style(VLStyleKey::vellLightSchemeBoxShadow);
    // Most components leave here. Handling for a style that has nothing to do with shadows must be
    // placed above this line, or it is skipped for them.
    if (!shadow && !darkShadow && !lightShadow) {
        return;
    }
    if (!instance) {
        instance = vellInstance();
    }
    // Without a page the shadow lengths are taken unscaled.
    const double scale = instance ? instance->pixelScaleFactor() : 1;
    if (shadow) {
        boxShadow_ = VLConvert::VLBoxShadow(shadow, scale);
        // This copy keeps the shadow from the first styles; _updateViewStyles and _resetStyles
        // change boxShadow_ but not this field.
        originalBoxShadow_ = boxShadow_;
    }
    if (darkShadow) {
        rareForWriting().darkSchemeBoxShadow_ = VLConvert::VLBoxShadow(darkShadow, scale);
    }
    if (lightShadow) {
        rareForWriting().lightSchemeBoxShadow_ = VLConvert::VLBoxShadow(lightShadow, scale);
    }
}

// Stores each style that is present and brings a loaded view in line with it. Keys missing from
// the map change nothing, since removed styles come through _resetStyles. Without a view the
// stored fields wait for view() to apply them.
void VLComponent::_updateViewStyles(const platform::Value& styles) {
    if (componentType_ != 0) {
        return;
    }
    auto instance = vellInstance();
    const double scale = instance ? instance->pixelScaleFactor() : 1;

    const platform::Value shadow = styles["boxShadow"];
    const platform::Value darkShadow = styles["vellDarkSchemeBoxShadow"];
    const platform::Value lightShadow = styles["vellLightSchemeBoxShadow"];
    if (shadow) {
        boxShadow_ = VLConvert::VLBoxShadow(shadow, scale);
    }
    if (darkShadow) {
        rareForWriting().darkSchemeBoxShadow_ = VLConvert::VLBoxShadow(darkShadow, scale);
    }
    if (lightShadow) {
        rareForWriting().lightSchemeBoxShadow_ = VLConvert::VLBoxShadow(lightShadow, scale);
    }
    // The choice waits until all three shadows are stored, so an update with a plain and a dark
    // shadow is judged as a whole and configured once.
    if (shadow || darkShadow || lightShadow) {
        if (auto chosen = _chooseBoxShadow()) {
            lastBoxShadow_ = chosen;
            configBoxShadow(chosen);
        }
        setNeedsDisplay();
    }

    // The colours are stored and a redraw is asked for; this method does not set the view's
    // background itself.
    if (const platform::Value color = styles["backgroundColor"]) {
        setStyleBackgroundColor(VLConvert::UIColor(color));
        setNeedsDisplay();
    }
    if (const platform::Value color = styles["vellDarkSchemeBackgroundColor"]) {
        setDarkSchemeBackgroundColor(VLConvert::UIColor(color));
        setNeedsDisplay();
    }
    if (const platform::Value color = styles["vellLightSchemeBackgroundColor"]) {
        setLightSchemeBackgroundColor(VLConvert::UIColor(color));
        setNeedsDisplay();
    }

    const platform::Value image = styles["backgroundImage"];
    const platform::Value darkImage = styles["vellDarkSchemeBackgroundImage"];
    const platform::Value lightImage = styles["vellLightSchemeBackgroundImage"];
    if (image) {
        backgroundImage_ = VLConvert::NSString(image);
    }
    if (darkImage) {
        rareForWriting().darkSchemeBackgroundImage_ = VLConvert::NSString(darkImage);
    }
    if (lightImage) {
        rareForWriting().lightSchemeBackgroundImage_ = VLConvert::NSString(lightImage);
    }
    // The second half skips the call when the conversions left no image at all.
    if ((image || darkImage || lightImage) &&
        (backgroundImage_ || rare().darkSchemeBackgroundImage_ || rare().lightSchemeBackgroundImage_)) {
        setGradientLayer();
    }

    if (const platform::Value opacity = styles["opacity"]) {
        opacity_ = VLConvert::CGFloat(opacity);
        // Opacity, clipping and visibility go straight to the layer or view and need no redraw.
        if (layer_) {
            layer_->setOpacity(opacity_);
        }
    }
    if (const platform::Value overflow = styles["overflow"]) {
        clipToBounds_ = VLConvert::VLClipType(overflow);
        if (view_) {
            view_->setClipsToBounds(clipToBounds_);
        }
    }
    if (const platform::Value position = styles["position"]) {
        // The position is not assigned here, because the lists of sticky and fixed components have
        // to change with it.
        applyPositionType(static_cast<int64_t>(VLConvert::VLPositionType(position)));
    }
    if (const platform::Value visibility = styles["visibility"]) {
        visibility_ = static_cast<int64_t>(VLConvert::VLVisibility(visibility));
        if (view_) {
            view_->setHidden(visibility_ != 0);
        }
    }

    const platform::Value transformValue = styles["transform"];
    const platform::Value origin = styles["transformOrigin"];
    // With an all-zero frame the transform is not applied now, but it is still stored below, and
    // view() applies a stored transform when it makes a view.
    auto applyTransform = [this](const std::shared_ptr<VLComponentTransform>& transform) {
        if (isZero(calculatedFrame()) || !transform) {
            return;
        }
        transform->applyTransformForView(view_);
        _adjustForRTL();
        if (layer_) {
            layer_->setNeedsDisplay();
        }
    };
    if (transformValue) {
        // A new transform without an origin keeps the one the component has. With
        // "transformOrigin" stored as "left top", an update holding just "transform" still turns
        // about the left top corner.
        const platform::Value usedOrigin = origin ? origin : this->styles()["transformOrigin"];
        auto made = makeTransform(transformValue, usedOrigin, instance);
        applyTransform(made);
        setTransform(made);
    } else if (origin) {
        // An origin alone makes no new object: the present transform is changed and applied again,
        // and without a transform there is nothing to do.
        if (auto current = transform()) {
            current->setTransformOrigin(origin);
            applyTransform(current);
        }
    }
    // A changed direction needs the adjustment even when no transform came with it.
    if (styles["direction"]) {
        _adjustForRTL();
    }
}

// Moves the component between the lists that belong to its old and new position. From sticky to
// fixed, it leaves the scroller's list here; then, on the component thread, it joins the fixed
// list and the new type is stored.
void VLComponent::applyPositionType(int64_t newType) {
    const int64_t current = positionType_;
    auto self = shared_from_this();
    if (newType == kPositionSticky) {
        if (auto scroller = ancestorScroller()) {
            scroller->addStickyComponent(self);
        }
    } else if (current == kPositionSticky) {
        if (auto scroller = ancestorScroller()) {
            scroller->removeStickyComponent(self);
        }
    }
    // The fixed list and the stored type belong to the component thread, where the manager reads them.
    std::weak_ptr<VLComponent> weak = self;
    VLPerformBlockOnComponentThread([weak, newType] {
        // The component may be gone when the block runs; then there is no type left to store and
        // no list is touched.
        auto component = weak.lock();
        if (!component) {
            return;
        }
        auto manager = component->componentManager();
        if (newType == kPositionFixed) {
            if (manager) {
                manager->addFixedComponent(component);
            }
        } else if (component->positionType_ == kPositionFixed) {
            if (manager) {
                manager->removeFixedComponent(component.get());
            }
        }
        // Stored last, because the branch above compares the old type to decide whether the
        // component has to leave the fixed list.
        component->positionType_ = newType;
    });
}

// Only stores the values: unlike _updateViewStyles it sets nothing on the layer and asks for no
// redraw.
void VLComponent::_transitionUpdateViewProperty(const platform::Value& styles) {
    if (componentType_ != 0) {
        return;
    }
    if (const platform::Value color = styles["backgroundColor"]) {
        setStyleBackgroundColor(VLConvert::UIColor(color));
    }
    if (const platform::Value color = styles["vellDarkSchemeBackgroundColor"]) {
        setDarkSchemeBackgroundColor(VLConvert::UIColor(color));
    }
    if (const platform::Value color = styles["vellLightSchemeBackgroundColor"]) {
        setLightSchemeBackgroundColor(VLConvert::UIColor(color));
    }
    if (const platform::Value opacity = styles["opacity"]) {
        opacity_ = VLConvert::CGFloat(opacity);
    }
}

// Returns each removed style to its default. The plain background becomes clear, while the scheme
// variants become none, so that the plain colour applies again. Keys not known here are passed
// over.
void VLComponent::_resetStyles(const std::vector<std::string>& keys) {
    bool gradient = false;
    for (const auto& key : keys) {
        if (key == "backgroundColor") {
            setStyleBackgroundColor(platform::Color::clear());
            setNeedsDisplay();
        } else if (key == "vellDarkSchemeBackgroundColor") {
            setDarkSchemeBackgroundColor(std::nullopt);
            setNeedsDisplay();
        } else if (key == "vellLightSchemeBackgroundColor") {
            setLightSchemeBackgroundColor(std::nullopt);
            setNeedsDisplay();
        } else if (key == "boxShadow") {
            // The shadow is remembered before the field is cleared; the other way round the old
            // one would be lost.
            lastBoxShadow_ = boxShadow_;
            boxShadow_ = nullptr;
            setNeedsDisplay();
        } else if (key == "vellDarkSchemeBoxShadow") {
            setRare(&RareState::darkSchemeBoxShadow_, nullptr);
            setNeedsDisplay();
        } else if (key == "vellLightSchemeBoxShadow") {
            setRare(&RareState::lightSchemeBoxShadow_, nullptr);
            setNeedsDisplay();
        } else if (key == "backgroundImage") {
            backgroundImage_.reset();
            gradient = true;
        } else if (key == "vellDarkSchemeBackgroundImage") {
            setRare(&RareState::darkSchemeBackgroundImage_, std::nullopt);
            gradient = true;
        } else if (key == "vellLightSchemeBackgroundImage") {
            setRare(&RareState::lightSchemeBackgroundImage_, std::nullopt);
            gradient = true;
        }
    }
    // The flag gathers the three image keys, so removing several of them tries the gradient once,
    // after all fields have changed.
    if (gradient) {
        setGradientLayer();
    }
    // The full list is handed on, since resetBorder picks out its own keys.
    resetBorder(keys);
}

// Radii and colours only change the drawing and end in a redraw; widths take up room in the layout
// and end in a new layout. The two flags gather the keys so that each follow-up happens at most
// once.
void VLComponent::resetBorder(const std::vector<std::string>& keys) {
    if (keys.empty()) {
        return;
    }
    bool display = false;
    bool layout = false;
    struct SideKey {
        const char* key;
        int side;
    };
    struct CornerKey {
        const char* key;
        int corner;
    };
    // The short form covers all four corners, and the loop after it handles single ones, so a list
    // may name either or both.
    if (contains(keys, "borderRadius")) {
        for (double& radius : borderRadii_) {
            radius = 0;
        }
        display = true;
    }
    for (const CornerKey& entry :
         {CornerKey{"borderTopLeftRadius", kTopLeft}, CornerKey{"borderTopRightRadius", kTopRight},
          CornerKey{"borderBottomLeftRadius", kBottomLeft}, CornerKey{"borderBottomRightRadius", kBottomRight}}) {
        if (contains(keys, entry.key)) {
            borderRadii_[entry.corner] = 0;
            display = true;
        }
    }
    // Widths are set to 0 on the calling thread right away; only the layout that follows from them
    // is moved to the component thread.
    if (contains(keys, "borderWidth")) {
        for (double& width : borderWidths_) {
            width = 0;
        }
        layout = true;
    }
    for (const SideKey& entry : {SideKey{"borderTopWidth", kTop}, SideKey{"borderLeftWidth", kLeft},
                                 SideKey{"borderRightWidth", kRight}, SideKey{"borderBottomWidth", kBottom}}) {
        if (contains(keys, entry.key)) {
            borderWidths_[entry.side] = 0;
            layout = true;
        }
    }
    struct ColorKeys {
        const char* all;
        const char* sides[4]; // top, left, right, bottom
        std::optional<platform::Color>* colors;
    };
    const ColorKeys colorTable[] = {
        {"borderColor",
         {"borderTopColor", "borderLeftColor", "borderRightColor", "borderBottomColor"},
         borderColorsForWriting().sides},
        {"darkSchemeBorderColor",
         {"darkSchemeBorderTopColor", "darkSchemeBorderLeftColor", "darkSchemeBorderRightColor",
          "darkSchemeBorderBottomColor"},
         rareForWriting().darkSchemeBorderColors_},
        {"lightSchemeBorderColor",
         {"lightSchemeBorderTopColor", "lightSchemeBorderLeftColor", "lightSchemeBorderRightColor",
          "lightSchemeBorderBottomColor"},
         rareForWriting().lightSchemeBorderColors_},
    };
    // Translates the order of the table into slots, which differ in the middle: entry 1 is the
    // left side, stored in slot 2, and entry 2 is the right side, stored in slot 1.
    const int sideSlots[4] = {kTop, kLeft, kRight, kBottom};
    // The plain colours go back to black; the scheme colours to none, so the plain one shows again.
    auto resetColor = [&colorTable](const std::optional<platform::Color>* colors) -> std::optional<platform::Color> {
        // The row is recognised by its array address, so the plain colours must remain the first
        // row of the table.
        if (colors == colorTable[0].colors) {
            return platform::Color::black();
        }
        return std::nullopt;
    };
    for (const ColorKeys& entry : colorTable) {
        if (contains(keys, entry.all)) {
            // All slots get the same value, so no translation is needed here, unlike for the
            // single sides below.
            for (int side = 0; side < 4; ++side) {
                entry.colors[side] = resetColor(entry.colors);
            }
            display = true;
        }
        for (int i = 0; i < 4; ++i) {
            if (contains(keys, entry.sides[i])) {
                entry.colors[sideSlots[i]] = resetColor(entry.colors);
                display = true;
            }
        }
    }
    if (display) {
        setNeedsDisplay();
    }
    if (layout) {
        // The layout node belongs to the component thread; the next tick lays the page out again.
        std::weak_ptr<VLComponent> weak = weak_from_this();
        VLPerformBlockOnComponentThread([weak] {
            auto component = weak.lock();
            if (!component) {
                return;
            }
            component->setNeedsLayout();
            // Marking the layout is not enough by itself: the manager has to be started for the
            // next tick to come.
            if (auto manager = component->componentManager()) {
                manager->startComponentTasks();
            }
        });
    }
}

// Releases the views of a whole subtree; the components stay and make new views on the next
// access. When views are reused, a fixed component keeps its view, and its children are not
// visited either.
void VLComponent::_unloadViewWithReusing(bool isReusing) {
    if (isReusing && positionType_ == kPositionFixed) {
        return;
    }
    viewWillUnload();
    if (!isReusing && transition_) {
        // The page is torn down: the transition draws no more frames.
        transition_->_stopTransitionDisplayLink();
    }
    if (view_) {
        // This is a copy of the list, because removing a recognizer changes the view's own list
        // during the loop.
        const auto recognizers = view_->gestureRecognizers();
        for (const auto& recognizer : recognizers) {
            view_->removeGestureRecognizer(recognizer);
        }
    }
    _removeAllEvents();
    auto self = shared_from_this();
    // Both lists are cleared without looking at the position type, because a component may have
    // registered for either one.
    if (auto scroller = ancestorScroller()) {
        scroller->removeStickyComponent(self);
        scroller->removeScrollToListener(self);
    }
    // The children go first, last to first, so each detaches from a parent view that still exists.
    const SubcomponentList children = subcomponentList();
    for (size_t i = children->size(); i-- > 0;) {
        (*children)[i]->_unloadViewWithReusing(isReusing);
    }
    if (view_ && view_->superview()) {
        view_->removeFromSuperview();
    }
    if (isTemplate_) {
        // A component marked as a template tells its page's script side that it is detached;
        // without a template id or a page there is no one to tell.
        const platform::Value templateId = attributes()["@templateId"];
        auto instance = vellInstance();
        if (templateId && instance) {
            if (auto bridge = VLSDKManager::bridgeMgr()) {
                bridge->callComponentHook(instance->instanceId(), templateId.stringValue(), "lifecycle", "detach",
                                          platform::Value(), nullptr);
            }
        }
    }
    // From here on view() makes a new view. The flag is cleared together with the pointer, since
    // isViewLoaded must not report a view that is gone.
    view_.reset();
    viewLoaded_.store(false, std::memory_order_release);
    if (layer_) {
        layer_->removeFromSuperlayer();
        layer_.reset();
    }
    viewDidUnload();
}

// Releases the view of this component alone. Unlike _unloadViewWithReusing it leaves the children,
// the scroller's lists and the transition as they are and sends no detach call.
void VLComponent::unloadNativeView() {
    viewWillUnload();
    if (view_) {
        const auto recognizers = view_->gestureRecognizers();
        for (const auto& recognizer : recognizers) {
            view_->removeGestureRecognizer(recognizer);
        }
    }
    _removeAllEvents();
    if (view_ && view_->superview()) {
        view_->removeFromSuperview();
    }
    view_.reset();
    viewLoaded_.store(false, std::memory_order_release);
    if (layer_) {
        layer_->removeFromSuperlayer();
        layer_.reset();
    }
    viewDidUnload();
}

void VLComponent::viewWillLoad() {}

void VLComponent::viewDidLoad() {
    // The callback receives the finished view, because view() calls this method after the styles,
    // events and accessibility values are in place.
    if (componentCallback_) {
        componentCallback_(*this, 0, platform::Value::handle(view_, "UIView"));
    }
}

void VLComponent::viewWillUnload() {}

void VLComponent::viewDidUnload() {}

// Ends the first-screen point with the first view whose bottom edge lies below the root view,
// taken as the sign that the screen is filled. The cheap checks come first, since this runs for
// each view that is made.
void VLComponent::_handleFirstScreenTime() {
    auto instance = vellInstance();
    if (!instance || !view_) {
        return;
    }
    const VLMonitor::PointRecord point =
        VLMonitor::performancePointRecordWithInstance(kPerformanceFirstScreenRender, instance);
    if (point == VLMonitor::PointRecord::Recorded) {
        return;
    }
    // Ending a point that was never started only logs, at the debug level, that it had no start: while no
    // such line would be written, where the view lies decides nothing.
    if (point == VLMonitor::PointRecord::None && !VLLog::passes(VLLogFlagDebug)) {
        return;
    }
    auto rootView = instance->rootView();
    if (!rootView) {
        return;
    }
    const platform::Rect frame = view_->frame();
    auto parentView = view_->superview();
    // The frame is given in the parent view's coordinates, so its origin is converted before the
    // comparison. A view without a parent is compared as it stands.
    const platform::Point origin = parentView ? parentView->convertPointTo(frame.origin, rootView.get()) : frame.origin;
    // One point of tolerance is allowed. With a root view 800 high, a view from 760 with height 60
    // ends at 820 and counts; one that ends at exactly 801 does not.
    if (origin.y + frame.size.height > rootView->frame().size.height + 1) {
        VLMonitor::performancePointDidEndWithInstance(kPerformanceFirstScreenRender, instance);
    }
}

// Picks and parses the image now and draws it later on the main queue. Without a view, a frame, an
// image or a gradient in its text, the background stays unchanged.
void VLComponent::setGradientLayer() {
    if (!view_ || isZero(view_->frame())) {
        return;
    }
    auto instance = vellInstance();
    // The dark image is used in the dark scheme and the light one otherwise, also when there is no
    // page. If that variant is missing, the plain image takes its place.
    std::optional<std::string> image =
        instance && instance->isDarkScheme() ? rare().darkSchemeBackgroundImage_ : rare().lightSchemeBackgroundImage_;
    if (!image) {
        image = backgroundImage_;
    }
    if (!image) {
        return;
    }
    const platform::Value info = VLUtility::linearGradientWithBackgroundImage(*image);
    if (!info) {
        return;
    }
    std::weak_ptr<VLComponent> weak = weak_from_this();
    // The block always runs later, so the view may have been unloaded by then, which is why it is
    // tested again. The bounds are read inside the block and so reflect the size at that time.
    platform::DispatchQueue::main()->async([weak, info] {
        auto self = weak.lock();
        if (!self || !self->view_) {
            return;
        }
        std::vector<platform::Color> colors;
        for (const char* key : {"startColor", "endColor"}) {
            // A missing colour is left out instead of being replaced, so the list holds two
            // colours at most.
            if (auto color = colorOf(info[key])) {
                colors.push_back(*color);
            }
        }
        auto gradient = VLUtility::gradientLayerFromColors(colors, std::nullopt, self->view_->bounds(),
                                                           info["gradientType"].integerValue());
        if (!gradient) {
            return;
        }
        // The gradient is turned into a picture and used as a pattern colour. It replaces the
        // stored background colour, so later drawing shows the gradient without knowing about it.
        if (auto picture = imageFromLayer(*gradient)) {
            self->setStyleBackgroundColor(platform::Color::pattern(picture));
            self->view_->setBackgroundColor(self->styleBackgroundColor());
            self->setNeedsDisplay();
        }
    });
}

std::shared_ptr<const platform::Image> VLComponent::imageFromLayer(platform::Layer& layer) {
    const platform::Size size = layer.frame().size;
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(size.width > 0) || !(size.height > 0)) {
        return nullptr;
    }
    // The screen's scale is passed so that the picture has the screen's resolution.
    auto context = platform::BitmapContext::create(size, platform::Screen::main().scale());
    if (!context) {
        return nullptr;
    }
    layer.renderInContext(*context);
    return context->image();
}

// The layer takes a single radius, so the top left one stands for all corners. It is read back
// from the rounded rectangle, built from the current frame, and not straight from borderRadii_.
void VLComponent::_resetNativeBorderRadius() {
    if (!layer_) {
        return;
    }
    const VLRoundedRect rounded(calculatedFrame(), borderRadii_[kTopLeft], borderRadii_[kTopRight],
                                borderRadii_[kBottomLeft], borderRadii_[kBottomRight]);
    layer_->setCornerRadius(rounded.radii().topLeft);
}

// Splits the roles at spaces and adds the trait of each to the given ones. Without roles the
// traits come back unchanged.
uint64_t VLComponent::_parseAccessibilityTraitsWithTraits(uint64_t traits,
                                                          const std::optional<std::string>& roles) const {
    if (!roles) {
        return traits;
    }
    size_t start = 0;
    const std::string& text = *roles;
    // For "button header", 13 characters long, the first piece runs from 0 to 6 and the second
    // from 7 to 13; then start is 14 and the loop ends. An empty text still makes one pass, with
    // an empty role.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        traits |= VLConvert::VLUIAccessibilityTraits(platform::Value(text.substr(start, end - start)));
        start = end + 1;
    }
    return traits;
}

// Handles the attributes that are present and ignores the others. Calling view() makes the view if
// there is none yet, so the update takes effect at once. The values kept in the rare block are
// used again when a later view is made.
void VLComponent::_configVLComponentA11yWithAttributes(const platform::Value& attributes) {
    if (componentType_ != 0 || !attributes.isDictionary()) {
        return;
    }
    if (const platform::Value value = attributes["role"]) {
        setRare(&RareState::roles_, value.stringValue());
        if (auto v = view()) {
            v->setAccessibilityTraits(_parseAccessibilityTraitsWithTraits(v->accessibilityTraits(), rare().roles_));
        }
    }
    if (const platform::Value value = attributes["ariaHidden"]) {
        // The text is what gets kept, and view() converts it back to a flag in the same way as it
        // is converted here.
        setRare(&RareState::ariaHidden_, VLConvert::NSString(value));
        if (auto v = view()) {
            v->setAccessibilityElementsHidden(VLConvert::BOOL(value));
        }
    }
    if (const platform::Value value = attributes["accessible"]) {
        setRare(&RareState::accessible_, VLConvert::NSString(value));
        if (auto v = view()) {
            v->setIsAccessibilityElement(VLConvert::BOOL(value));
        }
    }
    if (const platform::Value value = attributes["ariaLabel"]) {
        // An update changes what the reader says as the value; the label is set once, with the view.
        setRare(&RareState::ariaLabel_, VLConvert::NSString(value));
        if (auto v = view()) {
            v->setAccessibilityValue(rare().ariaLabel_.value_or(""));
        }
    }
    if (const platform::Value value = attributes["accessibilityHint"]) {
        setRare(&RareState::accessibilityHintContent_, VLConvert::NSString(value));
        if (auto v = view()) {
            v->setAccessibilityHint(rare().accessibilityHintContent_.value_or(""));
        }
    }
    if (const platform::Value value = attributes["groupAccessibilityChildren"]) {
        setRare(&RareState::groupAccessibilityChildren_, VLConvert::NSString(value));
        if (auto v = view()) {
            v->setShouldGroupAccessibilityChildren(VLConvert::BOOL(value));
        }
    }
    if (const platform::Value value = attributes["userInteractionEnabled"]) {
        // The field is stored before view() is called, because a view made by that call already
        // reads it.
        userInteractionEnabled_ = VLConvert::BOOL(value);
        if (auto v = view()) {
            v->setUserInteractionEnabled(userInteractionEnabled_);
        }
    }
    if (const platform::Value value = attributes["eventPenetrationEnabled"]) {
        // This flag is only stored; nothing on the view changes with it here.
        eventPenetrationEnabled_ = VLConvert::BOOL(value);
    }
    if (const platform::Value value = attributes["testId"]) {
        if (auto v = view()) {
            v->setAccessibilityIdentifier(value.stringValue());
        }
    }
}
