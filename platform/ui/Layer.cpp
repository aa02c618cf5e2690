/*
 * Keeps trees of layers with their geometry, look and bitmap contents, for use from several
 * threads. A layer's own mutex guards its state, links and display flag, while one process-wide
 * lock is taken first by the public methods that rearrange a tree. A redraw request queues the
 * layer with UpdateCycle, and displayIfNeeded later lets the delegate supply or draw the contents.
 * Frames, conversion and hit testing all rest on localToSuperlayer. presentation() answers a
 * separate copy with the animations applied for the current time.
 */
#include "platform/ui/Layer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/UpdateCycle.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {

// Changes to the shape of layer trees are serialised by this lock, taken before any layer's own lock
// (and never while one is held), so that a layer is never in two trees and no two layer locks nest.
std::mutex& treeMutex() {
    // Lives to the process's end: layers of other threads may change trees while statics are destroyed.
    static Immortal<std::mutex> mutex;
    return mutex.get();
}

// Swaps NaN and infinities for the fallback before a value is clamped. Comparisons with NaN are
// false, so std::clamp alone could let it through.
double sanitized(double value, double fallback = 0) {
    return std::isfinite(value) ? value : fallback;
}

} // namespace

// The default actions are declared here and not in the constructor, so a layer made directly with
// make_shared, as in makeEmptyCopy, does not get them from this step.
std::shared_ptr<Layer> Layer::create() {
    auto layer = std::make_shared<Layer>();
    layer->declareDefaultActions();
    return layer;
}

Layer::Layer() = default;
Layer::~Layer() = default;

// ---- Geometry ----

Rect Layer::bounds() const {
    return get(&State::bounds);
}
void Layer::setBounds(const Rect& bounds) {
    set(&State::bounds, bounds, "bounds");
}
Point Layer::position() const {
    return get(&State::position);
}
void Layer::setPosition(Point position) {
    set(&State::position, position, "position");
}
Point Layer::anchorPoint() const {
    return get(&State::anchorPoint);
}
void Layer::setAnchorPoint(Point anchorPoint) {
    set(&State::anchorPoint, anchorPoint, "anchorPoint");
}
double Layer::zPosition() const {
    return get(&State::zPosition);
}
// A NaN turns into 0, because sublayersInDrawingOrder sorts by this value and std::stable_sort
// needs a consistent order, which NaN would break.
void Layer::setZPosition(double zPosition) {
    set(&State::zPosition, sanitized(zPosition), "zPosition");
}
double Layer::rasterizationScale() const {
    return get(&State::rasterizationScale);
}
void Layer::setRasterizationScale(double scale) {
    setWithoutReadableValue(&State::rasterizationScale, scale, "rasterizationScale");
}
bool Layer::isDoubleSided() const {
    return get(&State::doubleSided);
}
void Layer::setDoubleSided(bool doubleSided) {
    setWithoutReadableValue(&State::doubleSided, doubleSided, "doubleSided");
}
Transform3D Layer::transform() const {
    return get(&State::transform);
}
void Layer::setTransform(const Transform3D& transform) {
    set(&State::transform, transform, "transform");
}
AffineTransform Layer::affineTransform() const {
    return transform().toAffine();
}
// Replaces the whole 3D transform, so any part of the former one that an affine transform cannot
// express is lost.
void Layer::setAffineTransform(const AffineTransform& transform) {
    setTransform(Transform3D::fromAffine(transform));
}

// Maps the layer's own coordinates to its superlayer's: the anchor point is moved to the origin,
// the transform is applied around it, and the result is moved to position. With bounds (0, 0, 100,
// 50), anchor (0.5, 0.5), no transform and position (200, 100), the local point (0, 0) lands on
// (150, 75). It takes no lock, so callers holding the mutex can pass state_ directly.
AffineTransform Layer::localToSuperlayer(const State& state) {
    const Rect& b = state.bounds;
    // The bounds origin is subtracted too, so raising it shifts the sublayers the opposite way, as
    // scrolling does.
    const AffineTransform toAnchor = AffineTransform::translation(-b.origin.x - state.anchorPoint.x * b.size.width,
                                                                  -b.origin.y - state.anchorPoint.y * b.size.height);
    const AffineTransform placed = AffineTransform::concat(toAnchor, state.transform.toAffine());
    return AffineTransform::concat(placed, AffineTransform::translation(state.position.x, state.position.y));
}

AffineTransform Layer::transformToSuperlayer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localToSuperlayer(state_);
}

// The frame is not stored but derived from bounds, anchor point, transform and position. One lock
// spans the whole calculation, so the four values belong together.
Rect Layer::frame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.bounds.applying(localToSuperlayer(state_));
}

// Solves for the bounds size and position that give the wanted frame; the bounds origin, anchor
// point and transform stay as they are. With a scale of 2, a centred anchor and a zero bounds
// origin, the frame (10, 20, 100, 50) gives a bounds size of 50 by 25 and the position (60, 45).
void Layer::setFrame(const Rect& frame) {
    const Rect f = frame.standardized();
    willChangeValueForKey("bounds");
    willChangeValueForKey("position");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        AffineTransform linear = state_.transform.toAffine();
        // A translation does not affect the size. Dropping it lets a transform that only
        // translates count as identity here; the position step below still accounts for it.
        linear.tx = linear.ty = 0;
        Size size = f.size;
        // A transform that cannot be inverted, such as a scale of 0, leaves the requested size
        // unchanged.
        if (!linear.isIdentity() && linear.isInvertible()) {
            size = Rect(0, 0, f.size.width, f.size.height).applying(linear.inverted()).size;
        }
        state_.bounds.size = size;
        // Position only shifts the result, so the frame is computed once at position zero and the
        // difference is the position. In the example above the frame at zero starts at (-50, -25),
        // which gives 10 + 50 and 20 + 25.
        state_.position = Point();
        const Rect placedAtZero = state_.bounds.applying(localToSuperlayer(state_));
        state_.position = Point(f.origin.x - placedAtZero.origin.x, f.origin.y - placedAtZero.origin.y);
    }
    // Called after the lock is released, because propertyDidChange may reach setNeedsDisplay,
    // which takes the same non-recursive mutex.
    propertyDidChange("bounds");
    propertyDidChange("position");
}

// ---- Look ----

double Layer::opacity() const {
    return get(&State::opacity);
}
// NaN or an infinity becomes 1, fully opaque. Finite values are clamped, so 1.7 is stored as 1 and
// -0.2 as 0. setShadowOpacity falls back to 0 instead.
void Layer::setOpacity(double opacity) {
    set(&State::opacity, std::clamp(sanitized(opacity, 1), 0.0, 1.0), "opacity");
}
bool Layer::isHidden() const {
    return get(&State::hidden);
}
void Layer::setHidden(bool hidden) {
    setWithoutReadableValue(&State::hidden, hidden, "hidden");
}
bool Layer::masksToBounds() const {
    return get(&State::masksToBounds);
}
void Layer::setMasksToBounds(bool masks) {
    setWithoutReadableValue(&State::masksToBounds, masks, "masksToBounds");
}
double Layer::cornerRadius() const {
    return get(&State::cornerRadius);
}
void Layer::setCornerRadius(double radius) {
    set(&State::cornerRadius, std::max(0.0, sanitized(radius)), "cornerRadius");
}
double Layer::borderWidth() const {
    return get(&State::borderWidth);
}
void Layer::setBorderWidth(double width) {
    set(&State::borderWidth, std::max(0.0, sanitized(width)), "borderWidth");
}
Color Layer::borderColor() const {
    return get(&State::borderColor);
}
void Layer::setBorderColor(const Color& color) {
    set(&State::borderColor, color, "borderColor");
}
Color Layer::backgroundColor() const {
    return get(&State::backgroundColor);
}
void Layer::setBackgroundColor(const Color& color) {
    set(&State::backgroundColor, color, "backgroundColor");
}

std::shared_ptr<const Image> Layer::contents() const {
    return get(&State::contents);
}
void Layer::setContents(std::shared_ptr<const Image> contents) {
    setWithoutReadableValue(&State::contents, std::move(contents), "contents");
}
ContentsGravity Layer::contentsGravity() const {
    return get(&State::contentsGravity);
}
void Layer::setContentsGravity(ContentsGravity gravity) {
    setWithoutReadableValue(&State::contentsGravity, gravity, "contentsGravity");
}
double Layer::contentsScale() const {
    return get(&State::contentsScale);
}
// A zero, negative or non-finite scale is ignored and the former one stays.
void Layer::setContentsScale(double scale) {
    if (scale > 0 && std::isfinite(scale)) {
        setWithoutReadableValue(&State::contentsScale, scale, "contentsScale");
    }
}

std::shared_ptr<Layer> Layer::mask() const {
    return get(&State::mask);
}
// A layer that is its own mask would hold a strong reference to itself and never be freed, so that
// call is ignored.
void Layer::setMask(std::shared_ptr<Layer> mask) {
    if (mask.get() == this) {
        return;
    }
    setWithoutReadableValue(&State::mask, std::move(mask), "mask");
}

Color Layer::shadowColor() const {
    return get(&State::shadowColor);
}
void Layer::setShadowColor(const Color& color) {
    set(&State::shadowColor, color, "shadowColor");
}
Size Layer::shadowOffset() const {
    return get(&State::shadowOffset);
}
void Layer::setShadowOffset(Size offset) {
    set(&State::shadowOffset, offset, "shadowOffset");
}
double Layer::shadowRadius() const {
    return get(&State::shadowRadius);
}
void Layer::setShadowRadius(double radius) {
    set(&State::shadowRadius, std::max(0.0, sanitized(radius)), "shadowRadius");
}
double Layer::shadowOpacity() const {
    return get(&State::shadowOpacity);
}
void Layer::setShadowOpacity(double opacity) {
    set(&State::shadowOpacity, std::clamp(sanitized(opacity), 0.0, 1.0), "shadowOpacity");
}
std::optional<Path> Layer::shadowPath() const {
    return get(&State::shadowPath);
}
void Layer::setShadowPath(std::optional<Path> path) {
    setWithoutReadableValue(&State::shadowPath, std::move(path), "shadowPath");
}

// ---- Tree ----

std::shared_ptr<Layer> Layer::superlayer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return superlayer_.lock();
}

// Answers a copy of the list, so callers can walk it without the lock while other threads change
// the tree.
std::vector<std::shared_ptr<Layer>> Layer::sublayers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sublayers_;
}

// Orders the sublayers back to front by zPosition, with equal values keeping their list order: z
// values 0, 1, 0 give the first, the third, then the second.
std::vector<std::shared_ptr<Layer>> Layer::sublayersInDrawingOrder() const {
    std::vector<std::shared_ptr<Layer>> list = sublayers();
    std::vector<std::pair<double, std::shared_ptr<Layer>>> keyed;
    keyed.reserve(list.size());
    bool sorted = true;
    for (auto& layer : list) {
        // Each z is read once and kept with its layer. Reading it inside the comparison would take
        // locks repeatedly, and a change from another thread could make the sort inconsistent.
        const double z = layer->zPosition();
        sorted = sorted && (keyed.empty() || keyed.back().first <= z);
        keyed.emplace_back(z, std::move(layer));
    }
    if (!sorted) {
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (size_t i = 0; i < keyed.size(); ++i) {
        list[i] = std::move(keyed[i].second);
    }
    return list;
}

// Takes the layer out of its superlayer's list; the tree lock is held by the caller.
void Layer::detachLocked() {
    std::shared_ptr<Layer> parent;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parent = superlayer_.lock();
        // The link is cleared under this layer's lock, and the parent's lock is taken only after
        // that one is released, so the two never nest. Erasing the entry below may drop the last
        // list reference, so a caller needs its own reference to the layer.
        superlayer_.reset();
    }
    if (parent) {
        std::lock_guard<std::mutex> lock(parent->mutex_);
        auto& list = parent->sublayers_;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& l) { return l.get() == this; }),
                   list.end());
    }
}

// placement: 0 at `index`, 1 above `sibling`, -1 below it.
void Layer::insertLocked(const std::shared_ptr<Layer>& layer, const Layer* sibling, int placement, size_t index) {
    // A layer cannot become a sublayer of itself or of one of its own sublayers.
    if (!layer || isDescendantOf(*layer)) {
        return;
    }
    // Held so that the old superlayer's list drops its reference only after this one took it.
    std::shared_ptr<Layer> keep = layer;
    // Detaching comes before the position is worked out, so an index counts the list without the
    // layer. Moving A to index 1 in [A, B, C] first leaves [B, C] and then gives [B, A, C].
    layer->detachLocked();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& list = sublayers_;
        // An index past the end appends; addSublayer relies on this by passing the largest size_t.
        size_t at = std::min(index, list.size());
        if (placement != 0) {
            auto it = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.get() == sibling; });
            if (it == list.end()) {
                // A sibling that is null, the layer itself or not in this list is not found; the
                // layer then goes to the very front for above, or to the very back for below.
                at = placement > 0 ? list.size() : 0;
            } else {
                at = static_cast<size_t>(it - list.begin()) + (placement > 0 ? 1 : 0);
            }
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), layer);
    }
    // The parent's lock was released with the block above. The link up is weak, so a sublayer does
    // not keep its superlayer alive.
    std::lock_guard<std::mutex> lock(layer->mutex_);
    layer->superlayer_ = weak_from_this();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    std::lock_guard<std::mutex> tree(treeMutex());
    insertLocked(layer, nullptr, 0, static_cast<size_t>(-1));
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    std::lock_guard<std::mutex> tree(treeMutex());
    insertLocked(layer, nullptr, 0, index);
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling) {
    std::lock_guard<std::mutex> tree(treeMutex());
    insertLocked(layer, sibling.get(), 1, 0);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling) {
    std::lock_guard<std::mutex> tree(treeMutex());
    insertLocked(layer, sibling.get(), -1, 0);
}

void Layer::replaceSublayer(const std::shared_ptr<Layer>& old, const std::shared_ptr<Layer>& replacement) {
    if (!old || old == replacement) {
        return;
    }
    std::lock_guard<std::mutex> tree(treeMutex());
    // Only a direct sublayer of this layer can be replaced; for any other the call does nothing.
    if (old->superlayer().get() != this) {
        return;
    }
    if (!replacement) {
        old->detachLocked();
        return;
    }
    // Tested here as well because insertLocked refuses such a layer silently, and old would then
    // be removed with nothing in its place.
    if (isDescendantOf(*replacement)) {
        return;
    }
    // Placing it just below old gives it old's place: replacing B with X turns [A, B, C] into [A,
    // X, B, C] and then [A, X, C].
    insertLocked(replacement, old.get(), -1, 0);
    old->detachLocked();
}

void Layer::removeFromSuperlayer() {
    // Declared before the lock guard and so destroyed after it. If the superlayer held the last
    // other reference, the layer is freed once the tree lock is released, not in the middle of
    // detachLocked.
    std::shared_ptr<Layer> keep = weak_from_this().lock();
    std::lock_guard<std::mutex> tree(treeMutex());
    detachLocked();
}

// Counts a layer as its own descendant, which is how insertLocked refuses to add a layer to
// itself. The walk locks one layer at a time through superlayer(), so the caller must not hold
// this layer's mutex.
bool Layer::isDescendantOf(const Layer& other) const {
    if (this == &other) {
        return true;
    }
    for (auto layer = superlayer(); layer; layer = layer->superlayer()) {
        if (layer.get() == &other) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<LayerDelegate> Layer::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void Layer::setDelegate(std::weak_ptr<LayerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

// ---- Display ----

void Layer::setNeedsDisplay() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Repeated requests before the next display collapse into one, since only the call that
        // raises the flag queues the layer.
        if (needsDisplay_) {
            return;
        }
        needsDisplay_ = true;
    }
    // The queue is given a weak reference, after the lock is released.
    UpdateCycle::main().addLayerNeedingDisplay(weak_from_this());
}

bool Layer::needsDisplay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return needsDisplay_;
}

void Layer::displayIfNeeded() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!needsDisplay_) {
            return;
        }
        // Cleared before drawing, so a setNeedsDisplay made while display() runs raises the flag
        // and queues the layer again.
        needsDisplay_ = false;
    }
    display();
}

// The delegate is asked first, and an answer of true ends the work there. Otherwise the content is
// drawn into a new bitmap of the bounds size at the main screen's scale, which becomes the
// contents.
void Layer::display() {
    if (auto d = delegate(); d && d->displayLayer(*this)) {
        return;
    }
    const Size size = bounds().size;
    // Written as a negated test so that a NaN size is turned away too. The previous contents stay
    // in place.
    if (!(size.width > 0 && size.height > 0)) {
        return;
    }
    const double scale = Screen::main().scale();
    std::shared_ptr<BitmapContext> context = BitmapContext::create(size, scale);
    if (!context) {
        return;
    }
    // The context is also the thread's current one, for drawing code that asks for it.
    BitmapContext::push(context);
    drawInContext(*context);
    BitmapContext::pop();
    setContents(context->takeImage());
    setContentsScale(scale);
}

void Layer::drawInContext(BitmapContext& context) {
    if (auto d = delegate()) {
        d->drawLayer(*this, context);
    }
}

// An empty value removes the key, any other one replaces what was stored.
void Layer::setValue(const std::string& key, std::any value) {
    willChangeValueForKey(key);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& values = state_.values;
        if (!value.has_value()) {
            auto it = values.find(key);
            if (it != values.end()) {
                // The old value is moved out into the parameter, here and by the swap below, so it
                // is destroyed after the lock is released. Its destructor may then call back into
                // this layer without a deadlock.
                value = std::move(it->second);
                values.erase(it);
            }
        } else {
            std::swap(values[key], value);
        }
    }
    propertyDidChange(key);
}

std::any Layer::value(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = state_.values.find(key);
    return it == state_.values.end() ? std::any() : it->second;
}

bool Layer::needsDisplayForKey(const std::string& key) const {
    (void)key;
    return false;
}

// Schedules a redraw only for keys that needsDisplayForKey accepts; the version here accepts none.
void Layer::propertyDidChange(const std::string& key) {
    if (needsDisplayForKey(key)) {
        setNeedsDisplay();
    }
}

// ---- Conversion and hit testing ----

AffineTransform Layer::transformToRoot() const {
    AffineTransform toRoot;
    const Layer* layer = this;
    std::shared_ptr<Layer> parent = superlayer();
    std::shared_ptr<Layer> hold;
    while (parent) {
        toRoot = AffineTransform::concat(toRoot, layer->transformToSuperlayer());
        // Owns the layer that the raw pointer refers to, because parent is reassigned two lines
        // further down and might have been the last reference.
        hold = parent;
        layer = hold.get();
        parent = layer->superlayer();
    }
    return toRoot;
}

// Goes through the root's coordinates; a null layer means that the root's coordinates are the
// answer.
Point Layer::convertPointTo(Point point, const Layer* layer) const {
    const Point inRoot = transformToRoot().apply(point);
    return layer ? layer->transformToRoot().inverted().apply(inRoot) : inRoot;
}

Point Layer::convertPointFrom(Point point, const Layer* layer) const {
    const Point inRoot = layer ? layer->transformToRoot().apply(point) : point;
    return transformToRoot().inverted().apply(inRoot);
}

Rect Layer::convertRectTo(const Rect& rect, const Layer* layer) const {
    AffineTransform map = transformToRoot();
    if (layer) {
        // The two maps are joined before the rect is converted. Converting to the root and back
        // separately would take an upright rect around a rotated shape twice and could enlarge it.
        map = AffineTransform::concat(map, layer->transformToRoot().inverted());
    }
    return rect.applying(map);
}

Rect Layer::convertRectFrom(const Rect& rect, const Layer* layer) const {
    AffineTransform map = layer ? layer->transformToRoot() : AffineTransform();
    map = AffineTransform::concat(map, transformToRoot().inverted());
    return rect.applying(map);
}

bool Layer::containsPoint(Point point) const {
    return bounds().contains(point);
}

// The point is in the superlayer's coordinates. The answer is the front-most, deepest layer
// containing it, or null. Opacity plays no part, so a fully transparent layer can still be hit.
std::shared_ptr<Layer> Layer::hitTest(Point point) {
    Point local;
    bool masks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_.hidden) {
            return nullptr;
        }
        const AffineTransform toSuper = localToSuperlayer(state_);
        // A layer squashed flat, for instance by a scale of 0, has no way back from the point to
        // local coordinates and is skipped with its sublayers.
        if (!toSuper.isInvertible()) {
            return nullptr;
        }
        local = toSuper.inverted().apply(point);
        masks = state_.masksToBounds;
    }
    // Without masking, sublayers that reach outside the bounds can still be hit. The lock is
    // already released here, as containsPoint reads the bounds through it.
    if (masks && !containsPoint(local)) {
        return nullptr;
    }
    const std::vector<std::shared_ptr<Layer>> order = sublayersInDrawingOrder();
    // Front-most first: the reverse of the drawing order.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (auto hit = (*it)->hitTest(local)) {
            return hit;
        }
    }
    if (containsPoint(local)) {
        return shared_from_this();
    }
    return nullptr;
}

void Layer::renderInContext(BitmapContext& context) {
    Compositor::renderInContext(*this, context);
}

// ---- Presentation ----

std::shared_ptr<Layer> Layer::presentation() const {
    std::shared_ptr<Layer> copy;
    {
        const LayerAnimations::CopyScope copying;
        copy = makeEmptyCopy();
    }
    copyForPresentation(*copy);
    // Going through modelLayer() lets a copy made from another copy point to the original as well,
    // while that one is alive.
    std::shared_ptr<Layer> model = modelLayer();
    {
        std::lock_guard<std::mutex> lock(copy->mutex_);
        copy->model_ = model;
    }
    animations_.apply(*copy, Clock::current()->mediaTime());
    return copy;
}

// For a presentation copy this is the layer it was made from; an ordinary layer, or a copy whose
// model is gone, answers itself.
std::shared_ptr<Layer> Layer::modelLayer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto model = model_.lock()) {
        return model;
    }
    return std::const_pointer_cast<Layer>(weak_from_this().lock());
}

std::shared_ptr<Layer> Layer::makeEmptyCopy() const {
    return std::make_shared<Layer>();
}

// The state is read into locals under this layer's lock and written under the copy's lock, so the
// two locks never nest.
void Layer::copyForPresentation(Layer& copy) const {
    State state;
    std::weak_ptr<LayerDelegate> delegate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = state_;
        delegate = delegate_;
    }
    std::lock_guard<std::mutex> lock(copy.mutex_);
    copy.state_ = std::move(state);
    copy.delegate_ = std::move(delegate);
}

void Layer::drawOwnContent(BitmapContext& context) const {
    (void)context;
}

} // namespace platform
