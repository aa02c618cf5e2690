/*
 * Keeps the tree of views, with its layout marks, coordinate conversions, hit testing and first
 * responder, while geometry and looks are written through to a layer made on first use. A change
 * of parent runs in fixed phases: will-move hooks, unlinking, relinking, the new window set on the
 * whole subtree, then did-move hooks. Size changes mark layout and, for views that draw, display;
 * layoutSubtree() later clears the layout marks from the top down. Hooks and delegate checks may
 * run foreign code that changes the tree or the focus, so several methods hold a strong reference
 * to the view, walk copies of lists and check state again afterwards.
 */
#include "platform/ui/View.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewLayoutPass.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform {

namespace {

// Redraw shares Resize with ScaleToFill because the redraw is not decided here: setFrame() and
// setBounds() ask for it on a size change whenever the view draws, whatever its mode. The return
// after the switch covers a value that is none of the enumerators.
ContentsGravity gravityFor(ContentMode mode) {
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return ContentsGravity::Resize;
    case ContentMode::ScaleAspectFit:
        return ContentsGravity::ResizeAspect;
    case ContentMode::ScaleAspectFill:
        return ContentsGravity::ResizeAspectFill;
    case ContentMode::Center:
        return ContentsGravity::Center;
    case ContentMode::Top:
        return ContentsGravity::Top;
    case ContentMode::Bottom:
        return ContentsGravity::Bottom;
    case ContentMode::Left:
        return ContentsGravity::Left;
    case ContentMode::Right:
        return ContentsGravity::Right;
    case ContentMode::TopLeft:
        return ContentsGravity::TopLeft;
    case ContentMode::TopRight:
        return ContentsGravity::TopRight;
    case ContentMode::BottomLeft:
        return ContentsGravity::BottomLeft;
    case ContentMode::BottomRight:
        return ContentsGravity::BottomRight;
    }
    return ContentsGravity::Resize;
}

} // namespace

// The shared pointer exists before setFrame() touches the layer. layer() can then find the owner
// through weak_from_this() and make this view the layer's delegate.
std::shared_ptr<View> View::create(const Rect& frame) {
    auto view = std::make_shared<View>();
    view->setFrame(frame);
    return view;
}

View::View() = default;

View::~View() {
    // Subviews outlive their superview only when someone else holds them; they then have none.
    for (const auto& subview : subviews_) {
        subview->superview_.reset();
        // Reads layer_ directly, since layer() would make a layer for a subview that never needed
        // one, just to detach it.
        if (subview->layer_) {
            subview->layer_->removeFromSuperlayer();
        }
    }
    for (const auto& recognizer : recognizers_) {
        recognizer->view_.reset();
    }
}

// Const getters such as frame() come through here, so the layer is mutable and may be made by a
// mere read. Before a shared pointer owns the view, weak_from_this() is empty and the layer gets
// no delegate; later calls do not make up for it, because the delegate is set just once, when the
// layer is made.
const std::shared_ptr<Layer>& View::layer() const {
    if (!layer_) {
        layer_ = makeLayer();
        if (auto self = weak_from_this().lock()) {
            // In a const method weak_from_this() gives a pointer to const, while the delegate
            // needs a view it can change.
            layer_->setDelegate(std::const_pointer_cast<View>(self));
        }
    }
    return layer_;
}

std::shared_ptr<Layer> View::makeLayer() const {
    return Layer::create();
}

Rect View::frame() const {
    return layer()->frame();
}

void View::setFrame(const Rect& frame) {
    assertMainThread();
    // The sizes compared are those of the bounds, not of the frame, because the transform stands
    // between them: under a scale of 2, a frame 100 wide gives bounds 50 wide. A frame that moves
    // without a change of size marks nothing.
    Size before = layer()->bounds().size;
    layer()->setFrame(frame);
    if (layer()->bounds().size != before) {
        setNeedsLayout();
        if (drawsContent()) {
            setNeedsDisplay();
        }
    }
}

Rect View::bounds() const {
    return layer()->bounds();
}

void View::setBounds(const Rect& bounds) {
    assertMainThread();
    Size before = layer()->bounds().size;
    layer()->setBounds(bounds);
    if (bounds.size != before) {
        setNeedsLayout();
        if (drawsContent()) {
            setNeedsDisplay();
        }
    }
}

Point View::center() const {
    return layer()->position();
}

// Moves the layer's position and leaves the size of the bounds alone, so neither layout nor
// display is marked.
void View::setCenter(Point center) {
    assertMainThread();
    layer()->setPosition(center);
}

AffineTransform View::transform() const {
    return layer()->affineTransform();
}

void View::setTransform(const AffineTransform& transform) {
    assertMainThread();
    layer()->setAffineTransform(transform);
}

void View::setHidden(bool hidden) {
    assertMainThread();
    // Kept beside the layer's own flag because isHidden() and hitTest() read it without going to
    // the layer.
    hidden_ = hidden;
    layer()->setHidden(hidden);
}

void View::setAlpha(double alpha) {
    assertMainThread();
    // Out-of-range values are pulled in before both copies are set, so 1.5 is stored and shown as
    // 1. hitTest() compares this stored value with its threshold.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    layer()->setOpacity(alpha_);
}

bool View::clipsToBounds() const {
    return layer()->masksToBounds();
}

void View::setClipsToBounds(bool clips) {
    assertMainThread();
    layer()->setMasksToBounds(clips);
}

void View::setBackgroundColor(std::optional<Color> color) {
    assertMainThread();
    // The optional is kept as given, so backgroundColor() can still tell no colour from an
    // explicit clear one; the layer gets clear for both.
    backgroundColor_ = color;
    layer()->setBackgroundColor(color ? *color : Color::clear());
}

void View::setContentMode(ContentMode mode) {
    assertMainThread();
    contentMode_ = mode;
    applyContentMode();
}

void View::applyContentMode() {
    layer()->setContentsGravity(gravityFor(contentMode_));
}

// Tags start at 0, so asking for 0 on a view whose tag was never set answers that view itself.
// With duplicate tags, an earlier (further back) subview and its whole subtree win over a later
// one.
std::shared_ptr<View> View::viewWithTag(int tag) {
    if (tag_ == tag) {
        return shared_from_this();
    }
    for (const auto& subview : subviews_) {
        if (auto found = subview->viewWithTag(tag)) {
            return found;
        }
    }
    return nullptr;
}

// The tree.

void View::addSubview(const std::shared_ptr<View>& view) {
    insertSubview(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    assertMainThread();
    // The descendant check refuses an ancestor of this view: linking it below would close a loop,
    // and the walks up through superviews would never end.
    if (!view || view.get() == this || isDescendantOf(*view)) {
        return;
    }
    insertAt(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    // The place just after the sibling. With subviews A, B, C, moving A above B starts at index 2;
    // A lies before B, so it drops to 1, and inserting into B, C gives B, A, C.
    size_t index = static_cast<size_t>(it - subviews_.begin()) + 1;
    // Moving a view already below the sibling shifts the sibling down by one.
    if (view && view->superview().get() == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) {
            --index;
        }
    }
    insertSubview(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) {
        insertSubview(view, 0);
        return;
    }
    size_t index = static_cast<size_t>(it - subviews_.begin());
    // insertAt() takes the index as it is after the view has been taken out. With A, B, C, moving
    // A below C starts at 2 and drops to 1, which gives B, A, C.
    if (view && view->superview().get() == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) {
            --index;
        }
    }
    insertSubview(view, index);
}

// Links the view at an index counted without the view itself. Callers must have ruled out null and
// cycles; insertSubview() does so, and the reordering methods pass a view that is already a
// subview here.
void View::insertAt(const std::shared_ptr<View>& view, size_t index) {
    std::shared_ptr<View> self = shared_from_this();
    if (view->superview().get() == this) {
        // A move inside the same superview: no move hooks, only a new place.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        // The list is now one shorter, so an index meant as the end can be one too large. Adding A
        // again to A, B, C asks for 3, is cut to 2 and gives B, C, A.
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    } else {
        std::shared_ptr<Window> newWindow = window();
        // Decided before anything is unlinked, while the view still reports its old window. A move
        // between two superviews of the same window skips the window hooks, and so a first
        // responder inside keeps its focus.
        bool windowChanges = view->window() != newWindow;
        view->willMoveToSuperview(self);
        if (windowChanges) {
            view->notifyWillMoveToWindow(newWindow);
        }
        // Tells the old superview and unlinks from it; a view without one passes straight through.
        // The index is cut to size after this, since the hooks run so far may have changed this
        // view's list.
        view->detachFromSuperview(true);
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
        view->superview_ = self;
        if (windowChanges) {
            // Sets the window on the whole subtree before any did-move hook runs, so those hooks
            // see the new superview and window together.
            view->moveToWindow(newWindow);
        }
        view->didMoveToSuperview();
        if (windowChanges) {
            view->notifyDidMoveToWindow();
        }
        didAddSubview(view);
        setNeedsLayout();
        view->setNeedsLayout();
    }
    // The layers follow the views' order: the sublayer goes just above the layer of the subview below it.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.begin()) {
        layer()->insertSublayer(view->layer(), 0);
    } else {
        // Placed relative to the neighbour's layer rather than by number, because the layer may
        // also hold sublayers that belong to no subview, which would make the two indexes differ.
        layer()->insertSublayerAbove(view->layer(), (*(it - 1))->layer());
    }
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this) {
        insertAt(view, subviews_.size());
    }
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this) {
        insertAt(view, 0);
    }
}

void View::exchangeSubviews(size_t first, size_t second) {
    assertMainThread();
    if (first >= subviews_.size() || second >= subviews_.size() || first == second) {
        return;
    }
    std::swap(subviews_[first], subviews_[second]);
    // Putting each layer back at its subview's index, from back to front, brings the layers into
    // the new order after the swap.
    for (size_t i = 0; i < subviews_.size(); ++i) {
        layer()->insertSublayer(subviews_[i]->layer(), i);
    }
}

void View::removeFromSuperview() {
    assertMainThread();
    // A focus asked for outside a window is dropped with the view's place in the tree.
    focusPending_ = false;
    std::shared_ptr<View> superview = this->superview();
    if (!superview) {
        return;
    }
    // The superview's list may hold the last reference to this view. Without this one, the view
    // could be destroyed at the unlinking, before its did-move hooks run.
    std::shared_ptr<View> self = shared_from_this();
    bool windowChanges = window() != nullptr;
    // The superview is told here, ahead of the view's own hooks, and detachFromSuperview() is then
    // called with false so that it is not told twice.
    superview->willRemoveSubview(self);
    willMoveToSuperview(nullptr);
    if (windowChanges) {
        notifyWillMoveToWindow(nullptr);
    }
    detachFromSuperview(false);
    if (windowChanges) {
        moveToWindow(nullptr);
    }
    didMoveToSuperview();
    if (windowChanges) {
        notifyDidMoveToWindow();
    }
}

// Unlinks view and layer but leaves window_ as it was: the caller updates it with moveToWindow(),
// or keeps it when the window stays the same.
void View::detachFromSuperview(bool notify) {
    std::shared_ptr<View> superview = this->superview();
    if (!superview) {
        return;
    }
    std::shared_ptr<View> self = shared_from_this();
    if (notify) {
        superview->willRemoveSubview(self);
    }
    auto& siblings = superview->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    superview_.reset();
    layer()->removeFromSuperlayer();
}

// Starts at the view itself, so a view counts as its own descendant; endEditing() relies on this
// when the view it is called on has the focus.
bool View::isDescendantOf(const View& view) const {
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v == &view) {
            return true;
        }
    }
    return false;
}

void View::notifyWillMoveToWindow(const std::shared_ptr<Window>& window) {
    // Focus ends while window_ still names the old window, since isFirstResponder() and the end
    // steps look it up there. It is forced because a refusal cannot keep a view in a window it is
    // leaving.
    if (window != this->window() && isFirstResponder()) {
        endFirstResponder(true, true);
    }
    willMoveToWindow(window);
    if (auto controller = controller_.lock()) {
        controller->viewWillMoveToWindow(window != nullptr);
    }
    // A copy, because the hooks may add or remove subviews during the walk.
    std::vector<std::shared_ptr<View>> subviews = subviews_;
    for (const auto& subview : subviews) {
        subview->notifyWillMoveToWindow(window);
    }
}

void View::moveToWindow(const std::shared_ptr<Window>& window) {
    window_ = window;
    for (const auto& subview : subviews_) {
        subview->moveToWindow(window);
    }
}

void View::notifyDidMoveToWindow() {
    // A drawing view whose layer has no contents yet asks for its first picture here; one that
    // comes back with contents still on its layer is not redrawn for the move.
    if (window() && drawsContent() && !layer()->contents()) {
        setNeedsDisplay();
    }
    didMoveToWindow();
    safeAreaInsetsDidChange();
    if (auto controller = controller_.lock()) {
        controller->viewDidMoveToWindow(window() != nullptr);
    }
    // Carries out a focus asked for outside a window. The flag is cleared first, so the request is
    // tried once: if the view refuses now, a later window does not try again.
    if (focusPending_ && window()) {
        focusPending_ = false;
        becomeFirstResponder();
    }
    std::vector<std::shared_ptr<View>> subviews = subviews_;
    for (const auto& subview : subviews) {
        subview->notifyDidMoveToWindow();
    }
}

size_t View::depth() const {
    size_t depth = 0;
    for (auto v = superview(); v; v = v->superview()) {
        ++depth;
    }
    return depth;
}

// Layout.

void View::setNeedsLayout() {
    assertMainThread();
    // A view already marked is not handed to the layout pass again, so repeated calls before the
    // next layout cost nothing.
    if (needsLayout_) {
        return;
    }
    needsLayout_ = true;
    ViewLayoutPass::markNeedsLayout(shared_from_this());
}

void View::layoutIfNeeded() {
    assertMainThread();
    // A marked ancestor lays out first: its layoutSubviews may move or resize this view.
    std::shared_ptr<View> top = shared_from_this();
    // The climb goes to the root instead of stopping at the first marked view, so the outermost
    // one wins. If the root and the parent are marked but the grandparent between them is not,
    // layout starts at the root.
    for (auto v = superview(); v; v = v->superview()) {
        if (v->needsLayout_) {
            top = v;
        }
    }
    top->layoutSubtree();
}

void View::layoutSubtree() {
    std::shared_ptr<View> self = shared_from_this();
    if (needsLayout_) {
        // Cleared before the layout code runs, so a setNeedsLayout() made inside it marks the view
        // anew for a later pass instead of being wiped out at the end.
        needsLayout_ = false;
        std::shared_ptr<ViewController> controller = controller_.lock();
        if (controller) {
            controller->viewWillLayoutSubviews();
        }
        layoutSubviews();
        if (controller) {
            controller->viewDidLayoutSubviews();
        }
    }
    // Copied after layoutSubviews(), so subviews added there are laid out in this pass. Unmarked
    // views are walked through as well, because a marked one may lie below them.
    std::vector<std::shared_ptr<View>> subviews = subviews_;
    for (const auto& subview : subviews) {
        subview->layoutSubtree();
    }
}

void View::layoutSubviews() {}

Size View::sizeThatFits(Size size) const {
    (void)size;
    return bounds().size;
}

void View::sizeToFit() {
    Size fitted = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame(Rect(f.origin, fitted));
}

// Drawing.

void View::setNeedsDisplay() {
    assertMainThread();
    if (drawsContent()) {
        layer()->setNeedsDisplay();
    }
}

void View::draw(BitmapContext& context, const Rect& rect) {
    (void)context;
    (void)rect;
}

bool View::displayLayer(Layer& layer) {
    (void)layer;
    // Views that do not draw keep whatever contents were set on their layer.
    return !drawsContent();
}

void View::drawLayer(Layer& layer, BitmapContext& context) {
    // The rectangle handed to draw() is the whole of the layer's bounds, not a changed part of it.
    draw(context, layer.bounds());
}

// Conversions.

AffineTransform View::transformToRoot(const View** root) const {
    AffineTransform t;
    const View* v = this;
    while (auto superview = v->superview_.lock()) {
        t = AffineTransform::concat(t, v->layer()->transformToSuperlayer());
        v = superview.get();
    }
    *root = v;
    return t;
}

AffineTransform View::transformToScreen() const {
    const View* root = nullptr;
    AffineTransform t = transformToRoot(&root);
    // The last step takes the root's own geometry, which transformToRoot() leaves out, so that
    // views under different roots meet in one space.
    return AffineTransform::concat(t, root->layer()->transformToSuperlayer());
}

Point View::convertPointTo(Point point, const View* view) const {
    std::shared_ptr<Window> ownWindow;
    if (!view) {
        ownWindow = window();
        view = ownWindow.get();
    }
    const View* root = nullptr;
    AffineTransform toRoot = transformToRoot(&root);
    if (!view) {
        return toRoot.apply(point);
    }
    const View* otherRoot = nullptr;
    AffineTransform otherToRoot = view->transformToRoot(&otherRoot);
    // Under a common root the point goes up one chain and down the other. With plain views at (10,
    // 20) and (30, 5) in the root, the point (1, 1) becomes (11, 21) there and (-19, 16) in the
    // other view.
    if (root == otherRoot) {
        return otherToRoot.inverted().apply(toRoot.apply(point));
    }
    return view->transformToScreen().inverted().apply(transformToScreen().apply(point));
}

Point View::convertPointFrom(Point point, const View* view) const {
    if (!view) {
        std::shared_ptr<Window> ownWindow = window();
        if (ownWindow) {
            return ownWindow->convertPointTo(point, this);
        }
        const View* root = nullptr;
        // With no window, the point is taken to be in the root view's space, the mirror of what
        // convertPointTo() answers for a null view.
        return transformToRoot(&root).inverted().apply(point);
    }
    return view->convertPointTo(point, this);
}

// Converts all four corners and returns the upright box around them, since under rotation any
// corner can become the leftmost or topmost. A 10 by 10 square turned by 45 degrees gives a box
// about 14.14 wide and high, so converting there and back can enlarge a rectangle.
Rect View::convertRectTo(const Rect& rect, const View* view) const {
    Rect r = rect.standardized();
    Point corners[4] = {
        convertPointTo(Point(r.minX(), r.minY()), view),
        convertPointTo(Point(r.maxX(), r.minY()), view),
        convertPointTo(Point(r.minX(), r.maxY()), view),
        convertPointTo(Point(r.maxX(), r.maxY()), view),
    };
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

Rect View::convertRectFrom(const Rect& rect, const View* view) const {
    if (!view) {
        std::shared_ptr<Window> ownWindow = window();
        if (ownWindow) {
            return ownWindow->convertRectTo(rect, this);
        }
    } else {
        return view->convertRectTo(rect, this);
    }
    Rect r = rect.standardized();
    const View* root = nullptr;
    AffineTransform fromRoot = transformToRoot(&root).inverted();
    return r.applying(fromRoot);
}

// Hit testing.

std::shared_ptr<View> View::hitTest(Point point, const Event* event) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) {
        return nullptr;
    }
    if (!pointInside(point, event)) {
        return nullptr;
    }
    // Later subviews lie in front, so the walk runs backwards and the first hit wins. When no
    // subview takes the point, this view answers itself.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const std::shared_ptr<View>& subview = *it;
        // The inverse of the subview's map to its superlayer brings the point into the subview's
        // own space, which is what its hitTest() expects.
        Point local = subview->layer()->transformToSuperlayer().inverted().apply(point);
        if (auto hit = subview->hitTest(local, event)) {
            return hit;
        }
    }
    return shared_from_this();
}

bool View::pointInside(Point point, const Event* event) const {
    (void)event;
    // The point is in this view's own space, so it is tested against the bounds, whose origin need
    // not be zero, and not against the frame.
    return bounds().contains(point);
}

// Safe area.

EdgeInsets View::safeAreaInsets() const {
    std::shared_ptr<Window> window = this->window();
    if (!window) {
        return EdgeInsets();
    }
    EdgeInsets insets = window->windowSafeAreaInsets();
    Rect windowBounds = window->bounds();
    // Measured in the window's space, so for a rotated view the insets refer to its upright box
    // there, not to its own edges.
    Rect r = convertRectTo(bounds(), window.get());
    auto part = [](double inset, double overlap, double extent) {
        // What is left of the inset after the view's distance from that window edge, at most the
        // view's extent. With a top inset of 50, a view 100 high at y 30 gets 20, one at y 60 gets
        // 0, and one 10 high at y 0 gets 10. The inner max keeps the upper limit from falling
        // below the lower one, which std::clamp does not allow.
        return std::clamp(inset - overlap, 0.0, std::max(0.0, extent));
    };
    EdgeInsets result;
    result.top = part(insets.top, r.minY() - windowBounds.minY(), r.height());
    result.left = part(insets.left, r.minX() - windowBounds.minX(), r.width());
    result.bottom = part(insets.bottom, windowBounds.maxY() - r.maxY(), r.height());
    result.right = part(insets.right, windowBounds.maxX() - r.maxX(), r.width());
    return result;
}

// Touches.

void View::touchesBegan(const TouchSet& touches, const Event& event) {
    // Each plain view passes the touches up in turn, so they climb until an override keeps them or
    // the root is reached, where they are dropped.
    if (auto superview = this->superview()) {
        superview->touchesBegan(touches, event);
    }
}

void View::touchesMoved(const TouchSet& touches, const Event& event) {
    if (auto superview = this->superview()) {
        superview->touchesMoved(touches, event);
    }
}

void View::touchesEnded(const TouchSet& touches, const Event& event) {
    if (auto superview = this->superview()) {
        superview->touchesEnded(touches, event);
    }
}

void View::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (auto superview = this->superview()) {
        superview->touchesCancelled(touches, event);
    }
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    assertMainThread();
    if (!recognizer) {
        return;
    }
    if (auto old = recognizer->view()) {
        if (old.get() == this) {
            return;
        }
        // The old view lets go first, so that the recogniser is never in the lists of two views.
        old->removeGestureRecognizer(recognizer);
    }
    recognizers_.push_back(recognizer);
    recognizer->view_ = weak_from_this();
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    assertMainThread();
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) {
        return;
    }
    recognizer->detachedFromView();
    recognizers_.erase(it);
}

// Responders.

bool View::endEditing(bool force) {
    assertMainThread();
    std::shared_ptr<Window> window = this->window();
    std::shared_ptr<View> responder = window ? window->firstResponder() : nullptr;
    if (!responder || !responder->isDescendantOf(*this)) {
        return false;
    }
    // Goes straight to the shared end sequence, so an override of resignFirstResponder() does not
    // run here. Leaving a window and passing the focus to another view take the same path.
    return responder->endFirstResponder(force, true);
}

bool View::isFirstResponder() const {
    std::shared_ptr<Window> window = this->window();
    return window && window->firstResponder().get() == this;
}

bool View::becomeFirstResponder() {
    assertMainThread();
    if (isFirstResponder()) {
        return true;
    }
    // Asked before the window is looked at, so a view that cannot take focus leaves no pending
    // request behind.
    if (!canBecomeFirstResponder()) {
        return false;
    }
    std::shared_ptr<Window> window = this->window();
    if (!window) {
        focusPending_ = true;
        return false;
    }
    focusPending_ = false;
    std::shared_ptr<View> self = shared_from_this();
    // Asked before the current responder is disturbed, so a refusal here leaves the focus where it
    // was.
    if (!shouldBeginFirstResponder()) {
        return false;
    }
    if (std::shared_ptr<View> old = window->firstResponder()) {
        // Not forced, so the old responder may refuse and keep the focus; the false for the
        // keyboard leaves it up for this view.
        if (!old->endFirstResponder(false, false)) {
            return false;
        }
    }
    // The checks and the old responder's end steps run outside code: the view may have left the window,
    // or become first responder (or seen another one do so) meanwhile.
    if (this->window() != window) {
        return false;
    }
    if (window->firstResponder()) {
        return isFirstResponder();
    }
    window->firstResponder_ = self;
    // Runs after the window records the view, because presentInputViews() does nothing for a view
    // that is not first responder. The answer is true even if these steps give the focus up again.
    firstResponderDidBegin();
    return true;
}

bool View::resignFirstResponder() {
    assertMainThread();
    // Cleared even when the view is not first responder, so that resigning also cancels a focus
    // still waiting for a window.
    focusPending_ = false;
    return endFirstResponder(false, true);
}

bool View::endFirstResponder(bool force, bool hideKeyboard) {
    if (!isFirstResponder()) {
        // Having nothing to end counts as success, so callers read false purely as a refusal.
        return true;
    }
    std::shared_ptr<View> self = shared_from_this();
    if (!force && (!canResignFirstResponder() || !shouldEndFirstResponder())) {
        return false;
    }
    std::shared_ptr<Window> window = this->window();
    if (!window || window->firstResponder() != self) {
        return true; // resigned meanwhile, by the checks themselves
    }
    // The keyboard and the menu are told while the window still names this view; the end steps
    // come after it has been forgotten, so isFirstResponder() already answers false in them unless
    // the view has been focused again.
    if (hideKeyboard) {
        KeyboardService::shared().dismiss(*this);
    }
    MenuController::shared().responderDidResign(*this);
    window->firstResponder_.reset();
    firstResponderDidEnd();
    return true;
}

void View::presentInputViews() {
    if (isFirstResponder()) {
        KeyboardService::shared().present(shared_from_this());
    }
}

void View::reloadInputViews() {
    assertMainThread();
    presentInputViews();
}

bool View::canPerformAction(const std::string& action, const void* sender) const {
    (void)action;
    (void)sender;
    return false;
}

bool View::performAction(const std::string& action, const void* sender) {
    (void)action;
    (void)sender;
    return false;
}

} // namespace platform
