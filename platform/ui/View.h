#pragma once
// A view: a rectangle of the screen backed by a layer, with ordered subviews, layout and drawing passes,
// conversions and hit testing through transforms, touch handling, recognisers, accessibility facts and
// the responder part of text entry. The view's frame, bounds, centre and transform are its layer's
// geometry (the centre is the layer's position), so views and layers never disagree about where
// something is.
//
// Responders: each window has at most one first responder, the view that takes typing and edit actions.
// Becoming it runs: can-become; the view's begin check (a text field's delegate); the window's current
// first responder ends (its refusal stops the move; the keyboard stays up for the new one); the view is
// first responder; its begin steps, which show its input views on the keyboard (a view with none shows
// no keyboard). Resigning runs: can-resign; the view's end check; the keyboard's will-hide while the view
// still answers isFirstResponder(); the window forgets it; its end steps. Outside a window
// becomeFirstResponder() answers false but keeps the request, and carries it out when the view enters a
// window, unless the view resigned or was removed from its superview first. A first responder that
// leaves its window resigns, whatever it answers.
//
// Main thread only. Make views with View::create() or std::make_shared; the layer is made on first use by
// makeLayer(), which subclasses override to answer their own layer class, so a constructor must not touch
// the view's geometry or layer.

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"
#include "platform/ui/AssociatedValues.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/TraitCollection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Event;
class GestureRecognizer;
class Touch;
class ViewController;
class Window;

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// How a view's contents (its layer's picture) fill its bounds.
enum class ContentMode {
    ScaleToFill,     // stretched (the default)
    ScaleAspectFit,  // whole picture inside, aspect kept, centred
    ScaleAspectFill, // bounds covered, aspect kept, centred
    Redraw,          // stretched, and redrawn when the bounds change
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

class View : public std::enable_shared_from_this<View>, public LayerDelegate, public AssociatedValues {
public:
    static std::shared_ptr<View> create(const Rect& frame = Rect());
    View();
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The layer, made on first use by makeLayer() with this view as its delegate.
    const std::shared_ptr<Layer>& layer() const;

    // Geometry. The frame is the bounding box of the bounds in the superview's space through the
    // transform and anchor point; setting it keeps the transform. Subclasses that follow their frame
    // (a table that keeps its content at the bottom) override the setter and call this one.
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);

    // Look.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    // Whether the view claims to fill its bounds with opaque content: a drawing hint, kept and answered.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // The first view of the subtree (this one included, depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);

    // Interaction.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }

    // The tree. Subviews are ordered back to front; a view added somewhere leaves its old superview first.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window the view is in, or none.
    std::shared_ptr<Window> window() const { return window_.lock(); }
    void addSubview(const std::shared_ptr<View>& view);
    // An index past the end appends.
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    // A sibling that is not a subview of this view appends (above) or prepends (below).
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void exchangeSubviews(size_t first, size_t second);
    void removeFromSuperview();
    // Whether this view is `view` or lies inside it.
    bool isDescendantOf(const View& view) const;

    // Move hooks, called around every change of superview or window.
    virtual void willMoveToSuperview(const std::shared_ptr<View>& newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(const std::shared_ptr<Window>& newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(const std::shared_ptr<View>& subview) { (void)subview; }
    virtual void willRemoveSubview(const std::shared_ptr<View>& subview) { (void)subview; }

    // Layout: setNeedsLayout marks the view, and the next update lays out marked views top-down;
    // layoutIfNeeded does it now for this view's part of the tree.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    // The size that fits in `size`; the current size by default.
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    // What the view would like to be when nothing constrains it; none by default.
    virtual std::optional<Size> intrinsicContentSize() const { return std::nullopt; }

    // Drawing: views that draw override drawsContent() and draw(); the layer then displays by calling
    // draw() into a bitmap of the bounds at the screen's scale, which becomes its contents.
    void setNeedsDisplay();
    virtual bool drawsContent() const { return false; }
    virtual void draw(BitmapContext& context, const Rect& rect);

    // Conversions between this view's space and another's; none means the window's space (or the root
    // view's, for a view outside any window). Views of two windows convert through the screen.
    Point convertPointTo(Point point, const View* view) const;
    Point convertPointFrom(Point point, const View* view) const;
    Rect convertRectTo(const Rect& rect, const View* view) const;
    Rect convertRectFrom(const Rect& rect, const View* view) const;

    // Hit testing: the front-most descendant under the point (this view's space) that takes touches.
    // Hidden views, views with interaction off and views whose alpha is below 0.01 answer none; a point
    // outside a view's bounds misses its subviews as well, whether it clips or not.
    virtual std::shared_ptr<View> hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;

    // The part of the window's safe-area insets that overlaps this view.
    EdgeInsets safeAreaInsets() const;
    // Called when the insets may have changed: on every view of a subtree that entered or left a window,
    // and on every view of a window whose safe-area insets or size (a rotation) changed.
    virtual void safeAreaInsetsDidChange() {}

    // Traits, and the hook called when the device's interface style changes while the view is in a window.
    TraitCollection traitCollection() const { return TraitCollection::current(); }
    virtual void traitCollectionDidChange(const TraitCollection& previous) { (void)previous; }

    // Touches that reach the view (after its recognisers); by default they go on to the superview.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Whether the view's own class (or a class between it and the plain view) takes the began or moved
    // phase itself rather than passing it on: views that arbitrate touches (a carousel deciding whether
    // its recogniser may have a touch) leave touches to such views. False for the plain view.
    virtual bool handlesTouchesBegan() const { return false; }
    virtual bool handlesTouchesMoved() const { return false; }

    // Recognisers attached to the view; a recogniser belongs to one view.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Resigns the first responder of the window when it lies in this view's subtree (this view and a
    // window included); `force` overrides a refusal. True when one resigned.
    virtual bool endEditing(bool force);

    // Responders (see above). Focusing the current first responder again does nothing and answers true;
    // resigning a view that is not first responder answers true too.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // What the keyboard shows while this view is first responder: its input view (own height, the
    // screen's width; the system keyboard when none) and the accessory view above it. Read when the begin
    // steps show them; later changes show at reloadInputViews().
    virtual std::shared_ptr<View> inputView() const { return nullptr; }
    virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
    // Whether the keyboard comes up for this view as first responder: views that take text, and views
    // with an input view of their own.
    virtual bool showsKeyboard() const { return inputView() != nullptr; }
    // Shows the input views again (a new will-show) when this view is first responder.
    void reloadInputViews();
    // Edit actions by their selector texts (EditAction.h) and custom menu actions: whether the view takes
    // the action now, and doing it (true when done). A plain view takes none.
    virtual bool canPerformAction(const std::string& action, const void* sender) const;
    virtual bool performAction(const std::string& action, const void* sender);

    // Accessibility facts.
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool element) { accessibilityElement_ = element; }
    // Views that derive these facts from what they show override the two getters.
    virtual std::string accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    std::string accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::string hint) { accessibilityHint_ = std::move(hint); }
    virtual std::string accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }
    std::string accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    uint64_t accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(uint64_t traits) { accessibilityTraits_ = traits; }
    bool accessibilityElementsHidden() const { return accessibilityElementsHidden_; }
    void setAccessibilityElementsHidden(bool hidden) { accessibilityElementsHidden_ = hidden; }
    bool accessibilityViewIsModal() const { return accessibilityViewIsModal_; }
    void setAccessibilityViewIsModal(bool modal) { accessibilityViewIsModal_ = modal; }
    // Readers take the children of this view as one group.
    bool shouldGroupAccessibilityChildren() const { return shouldGroupAccessibilityChildren_; }
    void setShouldGroupAccessibilityChildren(bool group) { shouldGroupAccessibilityChildren_ = group; }
    // The two-finger double tap of an assistive reader; true when the view handled it (false by default).
    virtual bool accessibilityPerformMagicTap() { return false; }
    // The swipe up and down of an assistive reader on an adjustable element (the adjustable trait), and
    // the moment the reader's focus leaves the element. Nothing by default.
    virtual void accessibilityIncrement() {}
    virtual void accessibilityDecrement() {}
    virtual void accessibilityElementDidLoseFocus() {}

    // The controller whose view this is, if any.
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

    // LayerDelegate: views that draw fill their layer through draw(); the others keep their contents.
    bool displayLayer(Layer& layer) override;

    // Animation blocks (ViewAnimation.h, defined in ViewAnimation.cpp): inside `animations`, changes of
    // frame, bounds, centre, transform, alpha and background colour animate over `duration` after `delay`
    // on the curve of `options` (ViewAnimationOptions); `completion` runs once they have all stopped,
    // with false when one was removed or replaced first. A duration of 0 applies the changes at once and
    // completes in the next turn.
    static void animate(double duration, double delay, uint64_t options, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = nullptr);
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = nullptr);
    // Runs `changes` with animations switched off, then puts the switch back as it found it.
    static void performWithoutAnimation(const std::function<void()>& changes);
    // The global switch of view animations, on at start: while off, blocks apply their changes at once
    // and complete in the next turn.
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    // LayerDelegate: outside an animation block a view's layer takes its changes without animation.
    std::optional<std::shared_ptr<Animation>> actionForLayer(Layer& layer, const std::string& key) override;
    // What a plain view's actionForLayer answers; false (ask) for subclasses, which may answer otherwise.
    bool answersNoActionFor(const std::string& key) const override;
    void drawLayer(Layer& layer, BitmapContext& context) override;

protected:
    // The layer this view is backed by; a plain Layer by default. Called once, on first use.
    virtual std::shared_ptr<Layer> makeLayer() const;

    // Steps of the responder sequences for views that edit: the begin check (false: the view does not
    // become first responder), the begin steps (by default: show the input views), the end check (false:
    // the view stays first responder; not asked when forced) and the end steps.
    virtual bool shouldBeginFirstResponder() { return true; }
    virtual void firstResponderDidBegin() { presentInputViews(); }
    virtual bool shouldEndFirstResponder() { return true; }
    virtual void firstResponderDidEnd() {}
    // Puts this view's input views on the keyboard (or hides the keyboard when it shows none); nothing
    // when it is no longer first responder, as after resigning inside its own begin steps.
    void presentInputViews();

private:
    friend class ViewController;
    friend class Window;
    friend class ViewLayoutPass;

    // Resigns when first responder: `force` skips the checks; `hideKeyboard` false when focus moves on to
    // another view (the keyboard stays up).
    bool endFirstResponder(bool force, bool hideKeyboard);
    void insertAt(const std::shared_ptr<View>& view, size_t index);
    void detachFromSuperview(bool notify);
    // Tells the subtree that it is moving into `window` (none: out of any window).
    void moveToWindow(const std::shared_ptr<Window>& window);
    void notifyWillMoveToWindow(const std::shared_ptr<Window>& window);
    void notifyDidMoveToWindow();
    void layoutSubtree();
    size_t depth() const;
    // The map of this view's space into its root view's space, and that root.
    AffineTransform transformToRoot(const View** root) const;
    AffineTransform transformToScreen() const;
    void applyContentMode();

    mutable std::shared_ptr<Layer> layer_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<Window> window_;
    std::weak_ptr<ViewController> controller_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::optional<Color> backgroundColor_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    bool needsLayout_ = false;
    // becomeFirstResponder() was asked outside a window.
    bool focusPending_ = false;
    int tag_ = 0;
    bool accessibilityElement_ = false;
    bool accessibilityElementsHidden_ = false;
    bool accessibilityViewIsModal_ = false;
    bool shouldGroupAccessibilityChildren_ = false;
    uint64_t accessibilityTraits_ = 0;
    std::string accessibilityLabel_;
    std::string accessibilityHint_;
    std::string accessibilityValue_;
    std::string accessibilityIdentifier_;
};

} // namespace platform
