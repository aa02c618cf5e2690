#pragma once
// The base of every page component: one element of a page with its ref, type, styles, attributes and
// event names, its place in the component tree, its layout node in the render core, the frame layout
// computed and, once the main thread asks for it, its view and layer. The manager creates it in two steps
// on the component thread (the object, then the layout node, then initWithRef); subclasses override the
// view, update and layout hooks, whose order and the snapshot getters are a stable interface.
//
// Threads: the tree, the layout node and the component-thread halves of updates belong to the component
// thread; the view, the layer and the main-thread halves to the main thread. One recursive mutex guards
// the six collections, which are kept as immutable values replaced on change, so a snapshot taken under it
// is a reference that never changes under its holder.

#include "engine/component/base/VLComponentStorage.h"
#include "engine/component/base/VLPublishedValue.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/module/VLObject.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"
#include "platform/ui/GestureRecognizer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace VellCore {
class RenderObject;
class VLCoreLayoutNode;
} // namespace VellCore
namespace VellCore {
enum class MeasureMode : int8_t;
struct VLCoreSize;
} // namespace VellCore
class VLNavigationProtocol;
namespace platform {
class BitmapContext;
class Layer;
class ShapeLayer;
class View;
} // namespace platform
class VLBoxShadow;
struct VLComponentBindings;
class VLComponentManager;
class VLDataBindingHandler;
class VLComponentTransform;
class VLComponentTransition;
class VLScrollerProtocol;
class VLThreadSafeCounter;
class VLTouchGestureRecognizer;
namespace platform {
class LongPressGestureRecognizer;
class PanGestureRecognizer;
class SwipeGestureRecognizer;
class TapGestureRecognizer;
class Touch;
} // namespace platform

// Derives from VLObject so that the class registry can make it and scripts can call its exports.
// The component is the delegate of every recogniser it puts on its view.
class VLComponent : public VLObject,
                    public VLComponentInterface,
                    public platform::GestureRecognizerDelegate,
                    public std::enable_shared_from_this<VLComponent> {
public:
    // Position types of a component (the layout core numbers its own differently).
    enum PositionType : int64_t {
        kPositionRelative = 0,
        kPositionAbsolute = 1,
        kPositionSticky = 2,
        kPositionFixed = 3,
    };
    // Display types: 0 none (detached, no view), 1 shown.
    enum DisplayType : uint64_t {
        kDisplayNone = 0,
        kDisplayShown = 1,
    };
    // The transition options, one bit per animated property.
    enum TransitionOption : uint64_t {
        kTransitionWidth = 1,
        kTransitionHeight = 2,
        kTransitionRight = 4,
        kTransitionLeft = 8,
        kTransitionBottom = 16,
        kTransitionTop = 32,
        kTransitionBackgroundColor = 64,
        kTransitionTransform = 128,
        kTransitionOpacity = 256,
    };
    // Measures the component's content for a width and height (either NaN when unconstrained).
    using MeasureBlock = std::function<platform::Size(double width, double height)>;
    // Optional observer: kind 0 when the view was loaded (value: the view), 1 when styles were updated.
    using ComponentCallback = std::function<void(VLComponent& component, int kind, const platform::Value& value)>;
    // An immutable child list, shared by every snapshot taken while it is current.
    using SubcomponentList = std::shared_ptr<const std::vector<std::shared_ptr<VLComponent>>>;

    // Makers of the objects later parts of the engine provide (transforms and transitions). Until one is
    // installed a component has none.
    using TransformFactory = std::function<std::shared_ptr<VLComponentTransform>(
        const platform::Value& value, const platform::Value& origin, const std::shared_ptr<VLSDKInstance>& instance)>;
    using NativeTransformFactory = std::function<std::shared_ptr<VLComponentTransform>(
        const platform::AffineTransform& transform, const std::shared_ptr<VLSDKInstance>& instance)>;
    using TransitionFactory = std::function<std::shared_ptr<VLComponentTransition>(const platform::Value& styles)>;
    static void setTransformFactory(TransformFactory factory);
    static void setNativeTransformFactory(NativeTransformFactory factory);
    static void setTransitionFactory(TransitionFactory factory);

    // Registers the class objects of VLComponent and VLDivComponent under their class names and makes
    // VLLayer the layer class of the runtime's VLView. Idempotent.
    static void install();
    // How the class registry makes components of each class: in blocks kept for the next components.
    template <typename C> static std::shared_ptr<C> vl_allocate() {
        return std::allocate_shared<C>(VLComponentAllocator<C>());
    }
    // The process-wide copy counter, for tests.
    static void setCopyCounterForTesting(uint64_t value);
    // Whether the block of rarely set members was made (tests: a plain component has none).
    bool hasRareStateForTesting() const { return rare_.load() != nullptr; }
    bool hasBorderColorsForTesting() const { return borderColors_.load() != nullptr; }

    // The factory object: no state beyond the defaults, no virtual calls. initWithRef completes it.
    VLComponent();
    ~VLComponent() override;
    VLComponent(const VLComponent&) = delete;
    VLComponent& operator=(const VLComponent&) = delete;

    // The designated initialiser (component thread). The layout node may already be attached.
    // Subclasses call the base first.
    virtual void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                             const platform::Value& attributes, const platform::Value& events,
                             const std::shared_ptr<VLSDKInstance>& instance);
    // A copy of a recycle-list template with its subtree under a new ref "<n>copy_of<template ref>"
    // (component thread).
    virtual std::shared_ptr<VLComponent> copyWithZone();

    // VLComponentInterface.
    std::string ref() const override;
    std::string type() const override;
    std::string className() const override;
    // Made on first access (main thread); none for a virtual component and for a compositing child.
    std::shared_ptr<platform::View> view() override;
    bool isViewLoaded() const override;
    platform::Rect calculatedFrame() const override;
    std::shared_ptr<VLSDKInstance> vellInstance() const override;
    platform::Value styles() const override;
    platform::Value attributes() const override;
    bool hasAdd() const override;
    void setHasAdd(bool hasAdd) override;
    bool ignoreInteraction() const override;
    void fireEvent(const std::string& eventName, const platform::Value& params) override;
    void schemeDidChange(const std::string& schemeName) override;
    bool invertForDarkScheme() const override;
    void setNavigationWithStyles(const platform::Value& styles) override;
    bool eventPenetrationEnabled() const override;
    bool accessibilityMagicTapEvent() const override;

    // Snapshots taken under the component's lock (any thread).
    platform::Value events() const;
    platform::Value pseudoClassStyles() const;
    std::vector<std::shared_ptr<VLComponent>> subcomponents() const;
    // The same children without copying the list.
    SubcomponentList subcomponentList() const;
    size_t subcomponentCount() const;
    // How many times the child list has changed: something worked out from the children stays true while
    // the number is the same (the list itself may change in place, keeping its address).
    uint64_t subcomponentChangeCount() const;
    std::shared_ptr<VLComponent> supercomponent() const;
    // How many components the walk up the supercomponents passes, this one included (component thread).
    // Each component remembers its count for as long as no parent link anywhere changed.
    uint64_t _treeDepth();
    // False until the initialiser made the child list (a subclass that skips the base has none).
    bool hasSubcomponentList() const;

    // Plain properties.
    void setIgnoreInteraction(bool value);
    void setInvertForDarkScheme(bool value);
    int64_t positionType() const;
    uint64_t componentType() const;
    void setComponentType(uint64_t type);
    bool isTemplate() const;
    void setIsTemplate(bool value);
    std::shared_ptr<VLComponent> templateComponent() const;
    bool lazyCreateView() const;
    void setLazyCreateView(bool value);
    bool isViewTreeIgnored() const;
    void setIsViewTreeIgnored(bool value);
    bool isViewFrameSyncWithCalculated() const;
    void setIsViewFrameSyncWithCalculated(bool value);
    ComponentCallback componentCallback() const;
    void setComponentCallback(ComponentCallback callback);
    uint64_t displayType() const;
    // The same value does nothing; 0 detaches the component with its layout node and removes its view;
    // back to 1 rebuilds the view hierarchy under the former parent. Both ask for layout.
    void setDisplayType(uint64_t displayType);
    platform::Point absolutePosition() const;
    void setAbsolutePosition(platform::Point position);
    bool isCompositingChild() const;
    void setIsCompositingChild(bool value);
    bool useCompositing() const;
    std::shared_ptr<platform::Layer> layer() const;
    // "<type:0x… ref=…> view".
    std::string description() const;

    // Atomic properties, written on one thread and read on the other.
    std::shared_ptr<VLComponentTransform> transform() const;
    void setTransform(std::shared_ptr<VLComponentTransform> transform);
    std::optional<platform::Color> styleBackgroundColor() const;
    void setStyleBackgroundColor(std::optional<platform::Color> color);
    std::optional<platform::Color> darkSchemeBackgroundColor() const;
    void setDarkSchemeBackgroundColor(std::optional<platform::Color> color);
    std::optional<platform::Color> lightSchemeBackgroundColor() const;
    void setLightSchemeBackgroundColor(std::optional<platform::Color> color);

    // View state read by subclasses and tests (main thread after creation).
    double opacity() const { return opacity_; }
    int64_t visibility() const { return visibility_; }
    bool clipToBounds() const { return clipToBounds_; }
    bool userInteractionEnabled() const { return userInteractionEnabled_; }
    const std::optional<std::string>& ariaLabel() const { return rare().ariaLabel_; }
    const std::optional<std::string>& roles() const { return rare().roles_; }
    const std::optional<std::string>& clipRadius() const { return clipRadius_; }
    bool customEvent() const { return customEvent_; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    std::shared_ptr<VLBoxShadow> boxShadow() const { return boxShadow_; }
    double borderTopWidth() const { return borderWidths_[0]; }
    double borderRadius(size_t corner) const { return corner < 4 ? borderRadii_[corner] : 0; }
    const std::shared_ptr<VLThreadSafeCounter>& displayCounter() const { return displayCounter_; }

    // Child tree (component thread).
    // False without a child or for an index beyond the count (logged); an index equal to the count appends.
    virtual bool _insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index);
    void _removeSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, bool removeCssNode);
    // Detaches from the parent (deleting the layout node); the parent reference is kept.
    virtual void _removeFromSupercomponent();
    void _removeFromSupercomponent(bool removeCssNode);
    virtual void _moveToSupercomponent(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index);
    // A hook for subclasses; nothing in the engine calls it.
    virtual void _didInserted();
    // Every descendant, parents before children.
    void _collectSubcomponents(std::vector<std::shared_ptr<VLComponent>>& into) const;
    // The nearest ancestor adopting VLScrollerProtocol, cached weakly.
    std::shared_ptr<VLScrollerProtocol> ancestorScroller();
    // Whether the core counts this component's type as the given one.
    bool _isAffineTypeAs(const std::string& type) const;

    // Layout node and measuring (component thread).
    void _setRenderObject(VellCore::VLCoreLayoutNode* node);
    VellCore::VLCoreLayoutNode* flexCssNode() const;
    // None in the base; components sized by their content answer one.
    virtual MeasureBlock measureBlock();
    // Marks the layout node and its ancestors dirty, stopping at the first one already dirty.
    virtual void setNeedsLayout();
    bool needsLayout() const;
    // Unlinks and deletes a child's layout node (called inside this component's lock).
    void removeSubcomponentCssNode(const std::shared_ptr<VLComponent>& subcomponent);
    // Layout keys of a style update and of its resets (the layout bridge applies them).
    virtual void _updateCSSNodeStyles(const platform::Value& styles);
    virtual void _resetCSSNodeStyles(const std::vector<std::string>& keys);

    // Layout results (component thread, from the manager).
    void _setIsLayoutRTL(bool isRTL);
    bool isLayoutRTL() const;
    virtual bool _isCalculatedFrameChanged(const platform::Rect& frame);
    virtual void _assignCalculatedFrame(const platform::Rect& frame);
    virtual double _getInnerContentMainSize();
    virtual void _assignInnerContentMainSize(double size);
    virtual void _frameDidCalculated(bool changed);
    virtual void _layoutPlatform();
    // Main thread, after a changed frame was applied.
    void _layoutDidFinish();
    virtual void layoutDidFinish();
    // Mirrors the layer inside right-to-left scrollers (the layout bridge).
    virtual void _adjustForRTL();

    // Updates: the manager runs the component-thread half at once and queues the main-thread half.
    virtual void _updateStylesOnComponentThread(const platform::Value& styles,
                                                const std::vector<std::string>& resetStyles, bool isUpdateStyles);
    virtual void _updateStylesOnMainThread(const platform::Value& styles, const std::vector<std::string>& resetStyles);
    virtual void _updateAttributesOnComponentThread(const platform::Value& attributes);
    virtual void _updateAttributesOnMainThread(const platform::Value& attributes);
    void _addEventOnComponentThread(const std::string& eventName);
    void _removeEventOnComponentThread(const std::string& eventName);
    virtual void _addEventOnMainThread(const std::string& eventName);
    virtual void _removeEventOnMainThread(const std::string& eventName);
    // Merges the map into the styles under the lock.
    void _modifyStyles(const platform::Value& styles);
    virtual bool _isTransitionNone();
    virtual bool _hasTransitionPropertyInStyles(const platform::Value& styles);
    bool _isTransitionTag(const platform::Value& styles);
    bool _isTransitionOnMainThreadStyles(const platform::Value& styles);
    std::shared_ptr<VLComponentTransition> transition() const { return transition_; }
    // Extra parameters that later events carry, by event name (any thread).
    void _addEventParams(const platform::Value& params);
    platform::Value _paramsForEvent(const std::string& eventName) const;
    // Climbs to the root while the page tracks components; subclasses that load content override it.
    virtual void readyToRender();

    // Pseudo-class styles (component thread): answers the plain styles and keeps the keys holding ":".
    platform::Value parseStyles(const platform::Value& styles);
    // Forgets the reset keys holding ":"; with none left the component stops listening for "active".
    void resetPseudoClassStyles(const std::vector<std::string>& keys);
    bool isListenPseudoTouch() const { return isListenPseudoTouch_; }
    // ---- Pseudo-class styles, main thread (VLComponentPseudoClass.cpp) ----
    // The plain style name of a key: the text before its first ":".
    static std::string getPseudoKey(const std::string& key);
    // The entries for one state by plain name: those naming it alone, then those naming it and another.
    platform::Value getPseudoClassStyles(const std::string& pseudoClass) const;
    // The entries with exactly `level` colons whose key mentions the state.
    platform::Value getPseudoClassStyles(const std::string& pseudoClass, unsigned level) const;
    // The entries naming exactly these states, in any order.
    platform::Value getPseudoClassStylesByKeys(const std::vector<std::string>& pseudoClasses) const;
    // Applies state styles through the component thread and records them by plain name.
    void updatePseudoClassStyles(const platform::Value& styles);
    // Puts the ordinary styles back; names only a state had set go back to their defaults ("").
    void recoveryPseudoStyles(const platform::Value& styles);
    // Every state value applied so far, by plain name (main thread).
    platform::Value updatedPseudoClassStyles() const { return rare().updatedPseudoClassStyles_; }

    // Data binding of recycle-list templates: the binding maps split off by the manager. These and the
    // three row operations below go to the installed binding handler (component thread).
    virtual void _storeBindingsWithProps(const platform::Value& props, const platform::Value& styles,
                                         const platform::Value& attributes, const platform::Value& events);
    void updateBindingData(const platform::Value& data);
    void attachSlotEvent(const platform::Value& data);
    void detachSlotEvent(const platform::Value& data);
    static void setDataBindingHandler(std::shared_ptr<VLDataBindingHandler> handler);
    // The binding state, made on first use, and whether there is one (component thread).
    VLComponentBindings& bindings();
    const VLComponentBindings* existingBindings() const { return bindings_.get(); }
    // Hands a copy's own render object to the parent's layout node (appended); nothing when the copy has
    // none of its own or the parent has no node.
    void _linkOwnedRenderObjectToParent(const VLComponent& parent);

    // Views (main thread).
    virtual std::shared_ptr<platform::View> loadView();
    virtual void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index);
    virtual void willRemoveSubview(const std::shared_ptr<VLComponent>& subcomponent);
    virtual void removeFromSuperview();
    virtual void moveToSuperview(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index);
    virtual void _buildViewHierarchyLazily();
    // Whether this component puts the view of a lazily built child in place itself (a list hosts its
    // rows in table cells), so that the child's own lazy build leaves its view where it is.
    virtual bool _placesLazySubviewItself(const VLComponent&) const { return false; }
    virtual void _unloadViewWithReusing(bool isReusing);
    void unloadNativeView();
    static platform::Rect _fixIllegalFrame(const platform::Rect& frame);
    virtual void viewWillLoad();
    virtual void viewDidLoad();
    virtual void viewWillUnload();
    virtual void viewDidUnload();
    // Marks the layer for display (the display pipeline draws it).
    virtual void setNeedsDisplay();
    // The layer asks the component to draw into it; nothing until the display pipeline draws.
    virtual void _willDisplayLayer(platform::Layer& layer);
    void setNativeTransform(const platform::AffineTransform& transform);
    void setGradientLayer();
    static std::shared_ptr<const platform::Image> imageFromLayer(platform::Layer& layer);
    virtual void _resetNativeBorderRadius();
    uint64_t _parseAccessibilityTraitsWithTraits(uint64_t traits, const std::optional<std::string>& roles) const;
    void _configVLComponentA11yWithAttributes(const platform::Value& attributes);
    // View styles: read at initialisation (component thread), applied and reset on update (main thread).
    void _initViewPropertyWithStyles(const platform::Value& styles);
    virtual void _updateViewStyles(const platform::Value& styles);
    void _transitionUpdateViewProperty(const platform::Value& styles);
    virtual void _resetStyles(const std::vector<std::string>& keys);
    void resetBorder(const std::vector<std::string>& keys);
    // Ends the page's screen-render point when the new view reaches below the root view; containers that
    // measure the first screen themselves override it.
    virtual void _handleFirstScreenTime();
    // Subclass hooks of the main-thread halves of updates.
    virtual void updateStyles(const platform::Value& styles);
    virtual void resetStyles(const std::vector<std::string>& resetStyles);
    virtual void updateAttributes(const platform::Value& attributes);

    // Seams that later parts of the engine fill: navigation bar, compositing, borders and shadows,
    // events and gestures. Empty here.
    virtual void _setupNavBarWithStyles(const platform::Value& styles, const platform::Value& attributes);
    virtual void _updateNavBarAttributes(const platform::Value& attributes);
    virtual void _initCompositingAttribute(const platform::Value& attributes);
    virtual void _handleBorders(const platform::Value& styles, bool isUpdating);
    virtual bool _needsDrawBorder();
    virtual std::shared_ptr<VLBoxShadow> _chooseBoxShadow();
    virtual void configBoxShadow(const std::shared_ptr<VLBoxShadow>& shadow);
    virtual void _initEvents(const platform::Value& events);
    virtual void _initPseudoEvents(bool listen);
    virtual void _removeAllEvents();
    virtual uint64_t colorSceneType() const;

    // ---- Display pipeline and box shadows (VLComponentDisplay.cpp, VLComponentBoxShadow.cpp) ----
    // Renders a box into an image (none: nothing) for bounds, giving up when isCancelled turns true.
    using DisplayBlock = std::function<std::shared_ptr<const platform::Image>(
        const platform::Rect& bounds, const std::function<bool()>& isCancelled)>;
    using DisplayCompletionBlock = std::function<void(platform::Layer& layer, bool finished)>;
    // One drawing step of a compositing component.
    using CompositingStep = std::function<void()>;
    virtual bool needsDrawRect();
    // Draws into the current context; none means "take the context's image".
    virtual std::shared_ptr<const platform::Image> drawRect(const platform::Rect& rect);
    virtual void didFinishDrawingLayer(bool finished);
    virtual DisplayBlock _displayBlock();
    DisplayBlock displayBlock();
    virtual DisplayCompletionBlock _displayCompletionBlock();
    DisplayCompletionBlock displayCompletionBlock();
    void triggerDisplay();
    std::shared_ptr<platform::BitmapContext> beginDrawContext(const platform::Rect& rect);
    std::shared_ptr<const platform::Image> endDrawContext(const std::shared_ptr<platform::BitmapContext>& context);
    virtual DisplayBlock _compositeDisplayBlock();
    void _collectCompositingDisplayBlocks(std::vector<CompositingStep>& blocks,
                                          const std::shared_ptr<platform::BitmapContext>& context,
                                          const std::function<bool()>& isCancelled);
    void _drawBorderWithContext(platform::BitmapContext& context, platform::Size size);
    bool _bitmapOpaqueWithSize(platform::Size size);
    std::shared_ptr<platform::ShapeLayer> drawBorderRadiusMaskLayer(const platform::Rect& rect);
    bool hasBorderRadiusMaskLayer();
    // Sides stroked by the last border drawing: top 1, right 2, bottom 4, left 8.
    uint32_t lastBorderRecords() const { return lastBorderRecords_.load(); }
    bool isAsync() const { return async_; }
    void setAsync(bool value) { async_ = value; }
    // Border styles by side, 1 dotted, 2 dashed, 3 solid (top, right, left, bottom).
    int64_t borderStyle(size_t side) const;
    static std::shared_ptr<VLBoxShadow> getViewBoxShadow(const std::shared_ptr<platform::View>& view);
    void resetViewLayer();
    static bool equalBoxShadow(const std::shared_ptr<VLBoxShadow>& a, const std::shared_ptr<VLBoxShadow>& b);
    std::shared_ptr<VLBoxShadow> lastBoxShadow() const { return lastBoxShadow_; }

    // ---- Layout bridge (VLComponentLayout.cpp), component thread unless noted ----
    // The keyword tables of the layout styles: a keyword text gives the core's integer, anything else
    // (a non-text too) the table's default.
    static int32_t fxDirection(const platform::Value& value);
    static int32_t fxFlexDirection(const platform::Value& value);
    static int32_t fxAlign(const platform::Value& value);
    static int32_t fxAlignSelf(const platform::Value& value);
    static int32_t fxWrap(const platform::Value& value);
    static int32_t fxJustify(const platform::Value& value);
    static int32_t fxPositionType(const platform::Value& value);
    // Writes the 33 layout keys of the map into the node; a node is marked dirty only when a value
    // changes (a NaN always does), and any layout key ends with setNeedsLayout.
    void _fillCSSNode(const platform::Value& styles, bool isUpdate);
    // Resets the listed layout keys to their defaults.
    void _resetCSSNode(const std::vector<std::string>& keys);
    // The value in points (page units times the page's scale), or the default when it reads as NaN.
    double judgePropValuePropValue(const platform::Value& value, double defaultValue) const;
    double VLPixelType(const platform::Value& value) const;
    // The stored style for a hyphenated key ("width", "margin-left", "flex-grow"…); NaN otherwise.
    float getCssStyleValueForKey(const std::string& key) const;
    // The stored integers; without a node 0, 0, 0, 3, -1, 0 and 1 (left to right).
    int32_t getCssStyleFlexDirection() const;
    int32_t getCssStyleFlexWrap() const;
    int32_t getCssStyleJustifyContent() const;
    int32_t getCssStyleAlignItems() const;
    int32_t getCssStyleAlignSelf() const;
    int32_t getCssStylePositionType() const;
    int32_t getCssDirection() const;
    // A laid-out edge or size in page units as "%f"; "0" for other keys and without a node.
    std::string convertLayoutValueToStyleValue(const std::string& key) const;
    // A container width that is never 0: the style width, the parent's, the page's, the screen's.
    double safeContainerStyleWidth() const;
    // Sends layout styles through the core as if the page had set them.
    void updateLayoutStyles(const platform::Value& styles);
    // The measure function of nodes of self-sizing components: the node's component's measureBlock with
    // the width and height; 0 by 0 without a component or block.
    static VellCore::VLCoreSize flexCssNodeMeasure(VellCore::VLCoreLayoutNode* node, float width,
                                                   VellCore::MeasureMode widthMode, float height,
                                                   VellCore::MeasureMode heightMode);
    // Right to left: the core's flag while right-to-left layout is enabled; mirrored children inside
    // components whose views scroll.
    bool isDirectionRTL() const;
    virtual bool shouldTransformSubviewsWhenRTL() const;
    // Main thread.
    void _layoutDirectionDidChanged(bool isRTL);
    virtual void layoutDirectionDidChanged(bool isRTL);

    // ---- Navigation-bar items (VLComponentNavBar.cpp) ----
    // The registered navigation handler, or none.
    std::shared_ptr<VLNavigationProtocol> navigator() const;
    // Each moves the handler's call to the main thread.
    void setNavigationBarHidden(bool hidden);
    // Kept under "barTintColor" in the page's bar description; nothing for none.
    void setNavigationBackgroundColor(const std::optional<platform::Color>& color);
    // Positions 0 centre, 1 right, 2 left, 3 more; the item is kept under the position's name.
    void setNavigationItemWithParam(const platform::Value& param, int64_t position);
    // The item description of an item source ({"type", "style", "attr"}), passed on at once.
    void _parse(const platform::Value& source,
                const std::function<void(const platform::Value& item)>& resultBlock) const;

    // ---- Events and gestures (engine/component/events/VLComponentEvents.cpp), main thread unless noted ----
    // Sends the event to the page script with "timestamp" (ms since 1970) and, inside a recycle list, the
    // virtual component's "componentId"; the parameters win over both. Any thread.
    void fireEvent(const std::string& eventName, const platform::Value& params, const platform::Value& domChanges);
    // The "@templateId" of the component or its nearest ancestor; none at a cell slot or past the top.
    static std::optional<std::string>
    recursiveFindTemplateIdWithComponent(const std::shared_ptr<VLComponent>& component);
    // Hooks called after the base set up or tore down an event; subclasses handle events of their own.
    virtual void addEvent(const std::string& eventName);
    virtual void removeEvent(const std::string& eventName);
    void addAppearEvent();
    void removeAppearEvent();
    void addDisappearEvent();
    void removeDisappearEvent();
    void removePseudoTouchEvent();
    void addAccessibilityMagicTapEvent();
    void removeAccessibilityMagicTapEvent();
    void addStopPropagationEvent(const std::string& name);
    void removeStopPropagationEvent();
    void addClickEvent();
    void removeClickEvent();
    void onClick(platform::GestureRecognizer& recognizer);
    void addSwipeEvent();
    void removeSwipeEvent();
    void onSwipe(platform::GestureRecognizer& recognizer);
    void addLongPressEvent();
    void removeLongPressEvent();
    void onLongPress(platform::GestureRecognizer& recognizer);
    void addPanGesture();
    void addPanStartEvent();
    void addPanMoveEvent();
    void addPanEndEvent();
    void addHorizontalPanEvent();
    void addVerticalPanEvent();
    void onPan(platform::GestureRecognizer& recognizer);
    void removePanStartEvent();
    void removePanMoveEvent();
    void removePanEndEvent();
    void removeHorizontalPanEvent();
    void removeVerticalPanEvent();
    void checkRemovePanGesture();
    // The component's touch recogniser, made and put on the view on first use.
    std::shared_ptr<VLTouchGestureRecognizer> touchGesture();
    void addTouchStartEvent();
    void addTouchMoveEvent();
    void addTouchEndEvent();
    void addTouchCancelEvent();
    void removeTouchStartEvent();
    void removeTouchMoveEvent();
    void removeTouchEndEvent();
    void removeTouchCancelEvent();
    void checkRemoveTouchGesture();
    // Whether the recogniser may receive the touch: asks this component's stop-propagation listener
    // about a touch no listener has stopped yet and marks the touch with the answer.
    bool gestureShouldStopPropagation(platform::GestureRecognizer& recognizer, platform::Touch& touch);
    // The touch description of events: "screenX"/"screenY", "pageX"/"pageY" in page units, "identifier".
    platform::Value touchResultWithScreenLocation(platform::Point screenLocation, platform::Point pageLocation,
                                                  const std::optional<int64_t>& identifier) const;
    // This component when it is a recycle list, none at the page root, else the parent's answer.
    std::shared_ptr<VLComponent> getRecycleListComponent();
    // What the recognisers' delegate answers.
    bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;
    bool shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                       platform::GestureRecognizer& other) override;
    bool shouldRequireFailureOf(platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) override;
    // The recognisers and flags in place (main thread), for the scrolling containers and tests.
    std::shared_ptr<platform::TapGestureRecognizer> tapGesture() const { return rare().tapGesture_; }
    const std::vector<std::shared_ptr<platform::SwipeGestureRecognizer>>& swipeGestures() const {
        return rare().swipeGestures_;
    }
    std::shared_ptr<platform::LongPressGestureRecognizer> longPressGesture() const { return rare().longPressGesture_; }
    std::shared_ptr<platform::PanGestureRecognizer> panGesture() const { return rare().panGesture_; }
    std::shared_ptr<VLTouchGestureRecognizer> existingTouchGesture() const { return rare().touchGesture_; }
    bool enableScreenEdgePanGesture() const { return rare().enableScreenEdgePanGesture_; }
    bool listenStopPropagation() const { return rare().listenStopPropagation_; }
    bool appearEvent() const { return appearEvent_; }
    bool disappearEvent() const { return disappearEvent_; }

protected:
    std::shared_ptr<VLComponentManager> componentManager() const;
    // A new, uninitialised object of this component's class (the class registered for its type).
    virtual std::shared_ptr<VLComponent> _makeEmptyCopy() const;
    // The copy of this component and its descendants; each copy with its ref is added to `registrations`.
    std::shared_ptr<VLComponent>
    _copyTree(std::vector<std::pair<std::weak_ptr<VLComponent>, std::string>>& registrations);

private:
    // Layout bridge: the frame task on the main thread, and the scale lengths are converted with.
    void _applyCalculatedFrame();
    double pixelScaleFactorForLayout() const;

    void applyPositionType(int64_t newType);
    // Takes one of the attributes every component reads (initialiser); other keys are left alone.
    void readBaseAttribute(const std::string& key, const platform::Value& value);
    // The subcomponent list to change, under propertyMutex_: the current one itself when no snapshot of it
    // is out, else a copy that becomes the current one, so snapshots never change.
    std::vector<std::shared_ptr<VLComponent>>& changeableSubcomponents();
    static bool hasTransformFactory();
    // The next transform() makes the default transform (no transform styles) and keeps it.
    void setDefaultTransformPending();
    static std::shared_ptr<VLComponentTransform> makeTransform(const platform::Value& value,
                                                               const platform::Value& origin,
                                                               const std::shared_ptr<VLSDKInstance>& instance);

    // Black as the platform makes it without a colour hook: what a side's colour is until set.
    static const platform::Color& plainBorderColor();

    // What most components never set: the scheme variants of colours, images and shadows, the
    // accessibility attributes, the gesture recognisers with their flags, pseudo-class styles and event
    // parameters. They live in one block made the first time one of them is set, so a plain component
    // stays small; until then every reader gets these defaults. Each member keeps the thread and lock rules it had as a
    // member of the component.
    struct RareState {
        std::optional<platform::Color> darkSchemeBackgroundColor_;
        std::optional<platform::Color> lightSchemeBackgroundColor_;
        std::optional<std::string> darkSchemeBackgroundImage_;
        std::optional<std::string> lightSchemeBackgroundImage_;
        std::shared_ptr<VLBoxShadow> darkSchemeBoxShadow_;
        std::shared_ptr<VLBoxShadow> lightSchemeBoxShadow_;
        // By side, as the plain border colours.
        std::optional<platform::Color> darkSchemeBorderColors_[4];
        std::optional<platform::Color> lightSchemeBorderColors_[4];

        std::optional<std::string> roles_;
        std::optional<std::string> ariaLabel_;
        std::optional<std::string> ariaHidden_;
        std::optional<std::string> accessible_;
        std::optional<std::string> accessibilityHintContent_;
        std::optional<std::string> groupAccessibilityChildren_;
        std::optional<std::string> testId_;

        // Events and gestures (main thread).
        std::shared_ptr<platform::TapGestureRecognizer> tapGesture_;
        std::vector<std::shared_ptr<platform::SwipeGestureRecognizer>> swipeGestures_;
        std::shared_ptr<platform::LongPressGestureRecognizer> longPressGesture_;
        std::shared_ptr<platform::PanGestureRecognizer> panGesture_;
        // The other pans the page's pan was made to wait for.
        std::vector<std::weak_ptr<platform::GestureRecognizer>> panWaitsFor_;
        std::shared_ptr<VLTouchGestureRecognizer> touchGesture_;
        std::string stopPropagationName_;
        bool listenPanStart_ = false;
        bool listenPanMove_ = false;
        bool listenPanEnd_ = false;
        bool listenHorizontalPan_ = false;
        bool listenVerticalPan_ = false;
        bool enableScreenEdgePanGesture_ = false;
        bool listenStopPropagation_ = false;

        // Pseudo-class styles and event parameters (under propertyMutex_), and the pseudo-class values
        // applied so far, by plain name (main thread).
        platform::Value pseudoClassStyles_;
        platform::Value eventParameters_;
        platform::Value updatedPseudoClassStyles_;
    };
    // The plain border colours by side (top, right, left, bottom), under propertyMutex_ where they were
    // read and written under it before. Every side starts as the platform's black; a block of their own
    // holds them once one may differ (a colour set or reset, or a colour hook answering another black), so
    // a component with plain borders never makes it. Made and read as the rare block is.
    struct BorderColors {
        std::optional<platform::Color> sides[4] = {plainBorderColor(), plainBorderColor(), plainBorderColor(),
                                                   plainBorderColor()};
    };
    const BorderColors& borderColors() const;
    BorderColors& borderColorsForWriting();

    // The block, or the defaults while there is none (any thread; never makes it).
    const RareState& rare() const;
    // The block, made on the first call (any thread: of two threads making it at once, one block wins).
    RareState& rareForWriting();
    // Sets a member; a default value while there is no block leaves it unmade, since reads answer the
    // default already.
    template <typename T> void setRare(T RareState::*member, std::type_identity_t<T> value) {
        if (RareState* made = rare_.load(std::memory_order_acquire)) {
            made->*member = std::move(value);
        } else if (!(value == T{})) {
            rareForWriting().*member = std::move(value);
        }
    }

    // Guards styles, attributes, events, subcomponents, pseudo-class styles and event parameters, and the
    // parent reference and calculated frame that other threads read.
    mutable std::recursive_mutex propertyMutex_;
    std::string ref_;
    std::string type_;
    std::weak_ptr<VLSDKInstance> vellInstance_;
    std::weak_ptr<VLComponent> supercomponent_;
    std::weak_ptr<VLScrollerProtocol> ancestorScroller_;
    // Replaced under propertyMutex_; styles() snapshots read it without the lock.
    VLPublishedValue styles_;
    platform::Value attributes_;
    platform::Value events_;
    SubcomponentList subcomponents_;
    uint64_t subcomponentChanges_ = 0;
    bool hasSubcomponentList_ = false;
    // Written on the component thread, read on the main thread.
    std::atomic<bool> isListenPseudoTouch_{false};

    VellCore::VLCoreLayoutNode* flexCssNode_ = nullptr;
    // A copy's render object when no list or parent object owns it.
    std::unique_ptr<VellCore::RenderObject> ownedRenderObject_;
    platform::Rect calculatedFrame_;
    platform::Point absolutePosition_;
    double innerContentMainSize_ = -1;
    // Written on the component thread, read on the main thread.
    std::atomic<bool> isLayoutDirectionRTL_{false};
    std::atomic<bool> isLastLayoutDirectionRTL_{false};
    std::atomic<int64_t> positionType_{kPositionRelative};
    std::atomic<uint64_t> displayType_{kDisplayShown};

    // Atomic properties.
    mutable std::mutex atomicMutex_;
    // Made on first use while pending: most components never get a transform style, and the default
    // object is what every reader would get from the initialiser.
    mutable std::shared_ptr<VLComponentTransform> transform_;
    mutable bool transformPending_ = false;
    std::optional<platform::Color> styleBackgroundColor_;

    std::shared_ptr<VLComponentTransition> transition_;
    std::shared_ptr<VLThreadSafeCounter> displayCounter_;

    // The view and what it shows (main thread once the view exists).
    std::shared_ptr<platform::View> view_;
    // Whether view_ is set, for the readers on other threads (layout runs on the component thread).
    std::atomic<bool> viewLoaded_{false};
    std::shared_ptr<platform::Layer> layer_;
    std::optional<std::string> backgroundImage_;
    double opacity_ = 1;
    int64_t visibility_ = 0;
    bool clipToBounds_ = false;
    std::shared_ptr<VLBoxShadow> originalBoxShadow_;
    std::shared_ptr<VLBoxShadow> lastBoxShadow_;
    std::shared_ptr<VLBoxShadow> boxShadow_;
    // Borders by side (top, right, left, bottom) and corner (top left, top right, bottom left, bottom
    // right); the display pipeline fills them from styles.
    double borderWidths_[4] = {0, 0, 0, 0};
    double borderRadii_[4] = {0, 0, 0, 0};

    // Accessibility and interaction attributes.
    std::optional<std::string> clipRadius_;
    bool userInteractionEnabled_ = true;
    std::atomic<bool> eventPenetrationEnabled_{false};
    bool accessibilityMagicTapEvent_ = false;
    bool customEvent_ = false;
    bool cancelsTouchesInView_ = true;

    std::atomic<uint64_t> componentType_{0};
    std::atomic<bool> isTemplate_{false};
    std::shared_ptr<VLComponent> templateComponent_;
    std::unique_ptr<VLComponentBindings> bindings_;
    std::atomic<bool> lazyCreateView_{false};
    std::atomic<bool> isViewTreeIgnored_{false};
    std::atomic<bool> useCompositing_{false};
    std::atomic<bool> isCompositingChild_{false};
    bool async_ = false;
    bool isViewFrameSyncWithCalculated_ = true;
    // Read by the runtime on other threads.
    std::atomic<bool> invertForDarkScheme_{false};
    std::atomic<bool> hasAdd_{false};
    std::atomic<bool> ignoreInteraction_{false};
    ComponentCallback componentCallback_;

    // ---- Events and gestures (main thread) ----
    bool appearEvent_ = false;
    bool disappearEvent_ = false;

    // ---- Display pipeline ----
    // What one border drawing reads, copied under the property lock when it starts.
    struct BorderDrawState;
    BorderDrawState borderDrawState();
    int64_t borderStyles_[4] = {3, 3, 3, 3};
    // Written by the drawing, read on main.
    std::atomic<uint32_t> lastBorderRecords_{0};
    // Set by a border drawing that needs the rounded mask; main applies it together with the contents.
    std::atomic<bool> borderMaskRequested_{false};
    // The inner layer of the inset shadow on the view, so that a replacing shadow removes it.
    std::weak_ptr<platform::Layer> appliedInnerLayer_;
    // The tree depth last counted (0: never) and the number of parent-link changes it was counted at,
    // both written on the component thread; whether it was ever counted is read where links change.
    std::atomic<uint64_t> treeDepth_{0};
    uint64_t treeDepthAt_ = 0;
    // Owned: made by rareForWriting, freed with the component.
    std::atomic<RareState*> rare_{nullptr};
    std::atomic<BorderColors*> borderColors_{nullptr};
};
