#pragma once
// A layer: the drawn rectangle behind every view, with its geometry (bounds, position, anchor point, a
// 4×4 transform, z position), its look (background, border, corner radius, opacity, contents, mask,
// shadow) and its sublayers. The compositor draws a tree of layers; the update cycle displays layers
// marked with setNeedsDisplay at the next update.
//
// Threads: a layer that is not in a window may be made and set on any thread. Each layer guards its own
// properties with its own lock; the compositor reads them under it, and no delegate or subclass call ever
// runs while a layer's lock is held. Changes to the tree (adding, removing, replacing sublayers) are
// serialised process-wide, so that two threads never see a layer in two trees.
//
// Geometry: a point q of the layer's own space (its bounds) lands in the superlayer's space at
//     position + ((q − bounds.origin − anchorPoint · bounds.size) × transform)
// with the transform taken as its affine part: a perspective (m34) or depth component is flattened, as
// the compositor draws it, and conversions and hit tests follow the same flattened geometry.

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"
#include "platform/graphics/Transform3D.h"
#include "platform/ui/AssociatedValues.h"
#include "platform/ui/LayerAnimations.h"

#include <any>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {

class Animation;
class LayerDelegate;

// Where the contents picture sits in the bounds when its size differs from theirs. Top is the top edge
// on screen.
enum class ContentsGravity {
    Resize,           // stretched to fill the bounds (the default)
    ResizeAspect,     // scaled to fit inside, aspect kept, centred
    ResizeAspectFill, // scaled to cover, aspect kept, centred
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

class Layer : public std::enable_shared_from_this<Layer>, public AssociatedValues {
public:
    // Layers are shared objects: make them with create() (or std::make_shared for subclasses), so that
    // sublayers, the update cycle and delegates can refer to them.
    static std::shared_ptr<Layer> create();
    Layer();
    ~Layer() override;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry.
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point position() const;
    void setPosition(Point position);
    // In unit coordinates of the bounds; (0.5, 0.5), the centre, by default.
    Point anchorPoint() const;
    void setAnchorPoint(Point anchorPoint);
    // Sublayers draw and are hit in ascending z position; equal ones in their order.
    double zPosition() const;
    void setZPosition(double zPosition);
    Transform3D transform() const;
    void setTransform(const Transform3D& transform);
    // The transform's affine part, and setting the transform from an affine one.
    AffineTransform affineTransform() const;
    void setAffineTransform(const AffineTransform& transform);
    // The bounding box of the bounds in the superlayer's space. Setting it keeps the transform: the bounds
    // get the size that, transformed, spans the frame's size (exact for scales, flips and quarter turns),
    // and the position moves so that the frame answered afterwards is the frame given.
    Rect frame() const;
    void setFrame(const Rect& frame);

    // Look.
    // 0 to 1 (clamped); below 1 the layer and its sublayers are drawn as one group.
    double opacity() const;
    void setOpacity(double opacity);
    bool isHidden() const;
    void setHidden(bool hidden);
    // Sublayers and contents are clipped to the bounds, rounded by the corner radius.
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);
    // The radius of every corner of the background, the border and the clip (negative is read as 0).
    double cornerRadius() const;
    void setCornerRadius(double radius);
    double borderWidth() const;
    void setBorderWidth(double width);
    // Opaque black by default.
    Color borderColor() const;
    void setBorderColor(const Color& color);
    // Clear (none) by default.
    Color backgroundColor() const;
    void setBackgroundColor(const Color& color);

    // Contents: a picture drawn in the bounds by the gravity; the scale (pixels per point of the picture
    // as the layer reads it, 1 by default) sizes it for the gravities that do not resize.
    std::shared_ptr<const Image> contents() const;
    void setContents(std::shared_ptr<const Image> contents);
    ContentsGravity contentsGravity() const;
    void setContentsGravity(ContentsGravity gravity);
    double contentsScale() const;
    void setContentsScale(double scale);

    // Stored only (the compositor draws every layer at the screen's scale and draws both faces): the
    // scale a rasterised layer would be drawn at (1 by default), and whether the layer shows when turned
    // away from the viewer (true by default).
    double rasterizationScale() const;
    void setRasterizationScale(double scale);
    bool isDoubleSided() const;
    void setDoubleSided(bool doubleSided);

    // A layer whose alpha masks this layer and its sublayers; it lies in this layer's space and belongs
    // to no tree of its own.
    std::shared_ptr<Layer> mask() const;
    void setMask(std::shared_ptr<Layer> mask);

    // Shadow: the colour (opaque black), the offset ((0, −3)), the blur radius (3) and the opacity (0, so
    // no shadow until it is raised). Without a path the shadow takes the rounded bounds' shape.
    Color shadowColor() const;
    void setShadowColor(const Color& color);
    Size shadowOffset() const;
    void setShadowOffset(Size offset);
    double shadowRadius() const;
    void setShadowRadius(double radius);
    double shadowOpacity() const;
    void setShadowOpacity(double opacity);
    std::optional<Path> shadowPath() const;
    void setShadowPath(std::optional<Path> path);

    // The tree. A layer added somewhere leaves its old superlayer first.
    std::shared_ptr<Layer> superlayer() const;
    std::vector<std::shared_ptr<Layer>> sublayers() const;
    // The sublayers back to front: by ascending z position, equal ones in their order.
    std::vector<std::shared_ptr<Layer>> sublayersInDrawingOrder() const;
    void addSublayer(const std::shared_ptr<Layer>& layer);
    // An index past the end appends.
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    // A sibling that is not a sublayer of this layer appends (above) or prepends (below).
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling);
    // Puts `replacement` where `old` is; nothing happens when `old` is not a sublayer of this layer.
    void replaceSublayer(const std::shared_ptr<Layer>& old, const std::shared_ptr<Layer>& replacement);
    void removeFromSuperlayer();
    // Whether `other` is this layer or one of its superlayers.
    bool isDescendantOf(const Layer& other) const;

    // Weak: the delegate's owner keeps it alive.
    std::shared_ptr<LayerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<LayerDelegate> delegate);

    // Display. setNeedsDisplay marks the layer; the update cycle calls display() at the next update.
    void setNeedsDisplay();
    bool needsDisplay() const;
    // Displays now when marked.
    void displayIfNeeded();
    // The delegate's displayLayer when it takes over; otherwise the layer draws with drawInContext into
    // a bitmap of its bounds at the screen's scale, which becomes its contents (and that scale its
    // contents scale). Bounds without area leave the contents alone.
    virtual void display();
    // The delegate's drawLayer by default. Subclasses that draw themselves override it.
    virtual void drawInContext(BitmapContext& context);

    // Keyed properties: values a subclass stores on the layer by key (colours, sizes, numbers). Setting
    // one whose key needsDisplayForKey answers true marks the layer for display, as changes of the built-in
    // properties (named "bounds", "position", "opacity" and so on) do for such keys.
    void setValue(const std::string& key, std::any value);
    std::any value(const std::string& key) const;
    template <typename T> std::optional<T> valueAs(const std::string& key) const {
        std::any v = value(key);
        if (const T* typed = std::any_cast<T>(&v)) {
            return *typed;
        }
        return std::nullopt;
    }
    // False for every key by default.
    virtual bool needsDisplayForKey(const std::string& key) const;

    // Conversion between the spaces of two layers of a tree (none: the root's space).
    Point convertPointTo(Point point, const Layer* layer) const;
    Point convertPointFrom(Point point, const Layer* layer) const;
    Rect convertRectTo(const Rect& rect, const Layer* layer) const;
    Rect convertRectFrom(const Rect& rect, const Layer* layer) const;
    // The map of this layer's space into its superlayer's (the flattened geometry above).
    AffineTransform transformToSuperlayer() const;

    // The front-most layer under `point` (in the superlayer's space) among this layer and its visible
    // sublayers, or none. A layer that masks to its bounds is missed, sublayers included, outside them.
    std::shared_ptr<Layer> hitTest(Point point);
    // Whether the point of the layer's own space lies inside its bounds.
    virtual bool containsPoint(Point point) const;

    // Draws the layer and its sublayers into the context, the layer's bounds at the context's user-space
    // origin (the compositor's drawing, without the layer's own position and transform).
    void renderInContext(BitmapContext& context);

    // The copy of the layer as it is on screen: a copy of its properties (no sublayers, no superlayer),
    // made under its lock, with every animation the layer runs applied at the clock's media time. The
    // compositor draws presentation copies.
    std::shared_ptr<Layer> presentation() const;

    // Animations (defined in LayerAnimations.cpp). addAnimation adds a copy of the animation under the
    // key, stopping one that holds the key already (did stop, not finished); it begins at the commit of
    // the current transaction unless it has a begin time. An animation whose key path names no
    // animatable property is refused with a log line. Removing stops animations unfinished.
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    // The animation the layer runs under the key, read-only (the compositor reads it on other threads).
    std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    // The action of a change of the property `key`, run on the main thread unless the transaction
    // disables actions: the delegate's answer when it gives one; otherwise, for the properties that
    // animate by default, a basic animation from the presentation value with the transaction's duration
    // and timing function; otherwise none.
    virtual std::shared_ptr<Animation> actionForKey(const std::string& key);
    // The layer a presentation copy was made from (itself for a model layer).
    std::shared_ptr<Layer> modelLayer() const;

    // Draws what a subclass shows besides the contents (a shape, a gradient) into the layer's bounds:
    // called by the compositor on presentation copies, above the contents and below the sublayers.
    virtual void drawOwnContent(BitmapContext& context) const;
    // Whether drawOwnContent draws anything (false for a plain layer).
    virtual bool hasOwnContent() const { return false; }

protected:
    // A new, empty layer of the same class; copyForPresentation fills in the properties. Subclasses with
    // properties of their own override both, calling the base class's copyForPresentation first.
    virtual std::shared_ptr<Layer> makeEmptyCopy() const;
    virtual void copyForPresentation(Layer& copy) const;
    // The lock of this layer's properties, for subclasses' own properties. Never call out while holding it.
    std::mutex& propertyMutex() const { return mutex_; }
    // Tells the layer that the keyed or built-in property `key` changed (outside the lock): marks it for
    // display when needsDisplayForKey says so.
    void propertyDidChange(const std::string& key);
    // Tells the layer that the property `key` is about to change (outside the lock): runs its action.
    void willChangeValueForKey(const std::string& key);
    // For classes that do not change actionForKey (and whose subclasses cannot): lets sets to a value the
    // property has skip the action step when it would make no action. Called by their constructors.
    void declareDefaultActions() { defaultActions_ = true; }

private:
    struct State {
        Rect bounds;
        Point position;
        Point anchorPoint{0.5, 0.5};
        double zPosition = 0;
        Transform3D transform;
        double opacity = 1;
        bool hidden = false;
        bool masksToBounds = false;
        double cornerRadius = 0;
        double borderWidth = 0;
        Color borderColor = Color::deviceGrey(0, 1);
        Color backgroundColor;
        std::shared_ptr<const Image> contents;
        ContentsGravity contentsGravity = ContentsGravity::Resize;
        double contentsScale = 1;
        double rasterizationScale = 1;
        bool doubleSided = true;
        std::shared_ptr<Layer> mask;
        Color shadowColor = Color::deviceGrey(0, 1);
        Size shadowOffset{0, -3};
        double shadowRadius = 3;
        double shadowOpacity = 0;
        std::optional<Path> shadowPath;
        std::map<std::string, std::any> values;
    };

    template <typename T> T get(T State::*field) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_.*field;
    }
    template <typename T> void set(T State::*field, T value, const char* key) {
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Color>) {
            // Setting the value the property has changes nothing; its action step is still run whenever
            // it could make an action (an equal value animates inside an animation, from and to itself).
            // What the action step would ask about is read in the same lock as the comparison; the
            // delegate's reference is dropped outside it.
            bool same;
            UnchangedSetOwner owner;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                same = sameValue(state_.*field, value);
                if (same && defaultActions_) {
                    owner.presentationCopy = !model_.expired();
                    owner.delegate = delegate_.lock();
                }
            }
            if (same) {
                const std::string name(key);
                if (unchangedValueMakesNoAction(name, owner)) {
                    propertyDidChange(name);
                    return;
                }
            }
        }
        willChangeValueForKey(key);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::swap(state_.*field, value);
        }
        // The old value (now in `value`) is released outside the lock.
        propertyDidChange(key);
    }
    // For the built-in properties that have no value to animate from (LayerKeyPath cannot read them):
    // their change has no action, unless a keyed value of the same name stands in for them, so the
    // action machinery runs only then.
    template <typename T> void setWithoutReadableValue(T State::*field, T value, const char* key) {
        bool keyed = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_.values.empty() || state_.values.count(key) == 0) {
                std::swap(state_.*field, value);
                keyed = false;
            }
        }
        if (keyed) {
            willChangeValueForKey(key);
            std::lock_guard<std::mutex> lock(mutex_);
            std::swap(state_.*field, value);
        }
        // The old value (now in `value`) is released outside the lock.
        propertyDidChange(key);
    }
    static bool sameValue(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }
    static bool sameValue(const Color& a, const Color& b) { return a == b; }
    // Whether the action step of a set of `key` to the value it has would make no action and ask no one:
    // off the main thread or with actions disabled; for a presentation copy; for a layer whose actions
    // are the default ones, when its delegate answers none without being asked, or, without a delegate,
    // when no implicit animation would be made.
    // The owner's part of that question, read under the layer's lock (only for default actions).
    struct UnchangedSetOwner {
        bool presentationCopy = false;
        std::shared_ptr<LayerDelegate> delegate;
    };
    bool unchangedValueMakesNoAction(const std::string& key, const UnchangedSetOwner& owner);
    static AffineTransform localToSuperlayer(const State& state);
    AffineTransform transformToRoot() const;
    void insertLocked(const std::shared_ptr<Layer>& layer, const Layer* sibling, int placement, size_t index);
    void detachLocked();

    mutable std::mutex mutex_;
    State state_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    std::weak_ptr<LayerDelegate> delegate_;
    std::weak_ptr<Layer> model_;
    bool needsDisplay_ = false;
    bool defaultActions_ = false;
    LayerAnimations animations_;
};

} // namespace platform
