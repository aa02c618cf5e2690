// The display pipeline of VLComponent: display requests, the choice between layer properties and a
// drawn bitmap, synchronous and asynchronous renderings (dropped once a newer one started), compositing
// of a subtree into one bitmap, border and background drawing, the rounded-corner mask, border styles
// from page styles and scheme changes. Main thread, except the drawing itself.
#include "engine/component/base/VLComponent.h"

#include "engine/component/base/VLComponentTransition.h"
#include "engine/component/base/VLLayer.h"
#include "engine/component/base/VLStyleRecord.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/display/VLBoxShadow.h"
#include "engine/component/display/VLDisplayQueue.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/base/VLThreadSafeCounter.h"
#include "engine/runtime/geometry/VLRoundedRect.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/View.h"

#include <cmath>
#include <numbers>
#include <string_view>
#include <typeinfo>

namespace {

// Side and corner slots of the border fields (the component base's order).
enum Side { kTop = 0, kRight = 1, kLeft = 2, kBottom = 3 };
enum Corner { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };
// Bits of the last border records.
constexpr uint32_t kRecordTop = 1;
constexpr uint32_t kRecordRight = 2;
// The bits run top, right, bottom, left while the side slots run top, right, left, bottom. A bit
// therefore can't be had by shifting by the slot: left is slot 2 but bit 8.
constexpr uint32_t kRecordBottom = 4;
constexpr uint32_t kRecordLeft = 8;

// No colour becomes a nil value, and colorOf turns a value without a colour handle back into no
// colour, so an unset colour survives the trip through the instance's chooseColor.
platform::Value colorValue(const std::optional<platform::Color>& color) {
    return color ? platform::Value::handle(std::make_shared<platform::Color>(*color), "UIColor") : platform::Value();
}

std::optional<platform::Color> colorOf(const platform::Value& value) {
    if (auto color = value.asHandle<platform::Color>()) {
        return *color;
    }
    return std::nullopt;
}

} // namespace

// One reading of the border fields, indexed by the side and corner slots above. The deciding and
// drawing methods work on such a copy, so they hold no lock while they compare or draw.
struct VLComponent::BorderDrawState {
    // Effective colours: what the page's scheme shows.
    std::optional<platform::Color> colors[4];
    std::optional<platform::Color> background;
    double widths[4] = {0, 0, 0, 0};
    double radii[4] = {0, 0, 0, 0};
    int64_t styles[4] = {3, 3, 3, 3};
    double opacity = 1;
    bool clipToBounds = false;
    bool hasClipRadius = false;
};

// Works in two steps: the fields are copied under the property lock, then the colours are chosen
// with the lock released. Opacity, widths, radii and styles come from the same locked reading, so
// a style update running on another thread can't mix into them halfway.
VLComponent::BorderDrawState VLComponent::borderDrawState() {
    BorderDrawState state;
    std::optional<platform::Color> plain[4], light[4], dark[4];
    {
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        for (int i = 0; i < 4; ++i) {
            plain[i] = borderColors().sides[i];
            light[i] = rare().lightSchemeBorderColors_[i];
            dark[i] = rare().darkSchemeBorderColors_[i];
            state.widths[i] = borderWidths_[i];
            state.radii[i] = borderRadii_[i];
            state.styles[i] = borderStyles_[i];
        }
        state.opacity = opacity_;
        state.clipToBounds = clipToBounds_;
        state.hasClipRadius = clipRadius_.has_value();
    }
    // The scheme choice asks the page instance, outside the component's lock. With schemes off it
    // answers the plain colour, so the wrapping into values it takes is skipped: this runs several
    // times for every view that comes on screen.
    auto instance = VLUtility::isDarkSchemeSupportEnabled() ? vellInstance() : nullptr;
    const bool invert = invertForDarkScheme_;
    const uint64_t scene = colorSceneType();
    // Without an instance, which includes schemes being switched off, the plain colour is the
    // answer and the light and dark ones play no part.
    auto choose = [&](const std::optional<platform::Color>& color, const std::optional<platform::Color>& lightColor,
                      const std::optional<platform::Color>& darkColor) {
        if (!instance) {
            return color;
        }
        return colorOf(
            instance->chooseColor(colorValue(color), colorValue(lightColor), colorValue(darkColor), invert, scene));
    };
    for (int i = 0; i < 4; ++i) {
        state.colors[i] = choose(plain[i], light[i], dark[i]);
    }
    state.background = choose(styleBackgroundColor(), lightSchemeBackgroundColor(), darkSchemeBackgroundColor());
    return state;
}

// A side outside the four slots answers 3, the value BorderDrawState also starts its styles with.
int64_t VLComponent::borderStyle(size_t side) const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return side < 4 ? borderStyles_[side] : 3;
}

// ---- Requests ----

void VLComponent::setNeedsDisplay() {
    // A compositing child has no bitmap of its own, so the request climbs the tree. If the
    // ancestor found is itself a compositing child, its own call climbs further. With no
    // compositing ancestor the request is dropped.
    if (isCompositingChild_) {
        // The nearest compositing ancestor draws this component into its own bitmap.
        for (auto ancestor = supercomponent(); ancestor; ancestor = ancestor->supercomponent()) {
            if (ancestor->useCompositing_) {
                ancestor->setNeedsDisplay();
                return;
            }
        }
        return;
    }
    if (!layer_) {
        return;
    }
    const platform::Size size = layer_->frame().size;
    // A layer with a zero side has nothing to show, so no display is asked for.
    if (size.width != 0 && size.height != 0) {
        layer_->setNeedsDisplay();
    }
}

// Runs the display pass directly instead of marking the layer as needing display. The weak
// reference lets the component go away before the block runs, and the block then does nothing.
void VLComponent::triggerDisplay() {
    std::weak_ptr<VLComponent> weak = weak_from_this();
    VLPerformBlockOnMainThread([weak] {
        auto self = weak.lock();
        if (self && self->layer_) {
            auto layer = self->layer_;
            self->_willDisplayLayer(*layer);
        }
    });
}

void VLComponent::_initCompositingAttribute(const platform::Value& attributes) {
    const platform::Value compositing = attributes["compositing"];
    // A missing attribute switches compositing off.
    useCompositing_ = !compositing.isNil() && VLConvert::BOOL(compositing);
}

uint64_t VLComponent::colorSceneType() const {
    return 2;
}

void VLComponent::didFinishDrawingLayer(bool) {}

// ---- Deciding ----

bool VLComponent::needsDrawRect() {
    // Besides compositing and uneven borders, a side still recorded from an earlier drawing keeps
    // the component on the drawn path. _drawBorderWithContext clears a side's bit when it meets
    // that side without a width. A false answer has a side effect: the layer's own corner radius
    // is set again.
    if (useCompositing_ || isCompositingChild_ || _needsDrawBorder() || lastBorderRecords_.load() != 0) {
        return true;
    }
    VL_LOG_DEBUG("No need to draw border for %@", ref());
    // The layer draws the corners itself: its radius is reset on main, at once when this is main (the
    // display pass asks here for every component it shows).
    if (platform::Thread::isMainThread()) {
        _resetNativeBorderRadius();
        return false;
    }
    std::weak_ptr<VLComponent> weak = weak_from_this();
    VLPerformBlockOnMainThread([weak] {
        if (auto self = weak.lock()) {
            self->_resetNativeBorderRadius();
        }
    });
    return false;
}

// Tells whether the border is beyond what the layer's single width, colour and radius can show.
// Four solid sides of width 1 in one colour answer false; a bottom width of 1 with the others 0
// answers true. The test goes from cheap to costly: the class of the layer, the raw fields under
// the lock, then the colours as the scheme shows them.
bool VLComponent::_needsDrawBorder() {
    if (isCompositingChild_) {
        return true;
    }
    // VLLayer is final: the type test is the class's own.
    if (layer_ && typeid(*layer_) != typeid(VLLayer)) {
        return false;
    }
    {
        // Most components have four alike sides: the same widths, radii and solid lines, and the same plain,
        // light and dark colours, which the scheme turns into the same colour for each side. That answer
        // needs no scheme question; sides that differ in any of them take the full reading below.
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        const RareState& rareState = rare();
        const auto& light = rareState.lightSchemeBorderColors_;
        const auto& dark = rareState.darkSchemeBorderColors_;
        const auto& plain = borderColors().sides;
        bool alike = true;
        for (int i = 0; i < 4 && alike; ++i) {
            alike = borderStyles_[i] == static_cast<int64_t>(VLBorderStyleType::Solid) &&
                    borderWidths_[i] == borderWidths_[0] && borderRadii_[i] == borderRadii_[0] &&
                    plain[i] == plain[0] && light[i] == light[0] && dark[i] == dark[0];
        }
        if (alike) {
            return false;
        }
    }
    // Sides that differ in the raw fields may still look alike. If just one light colour differs
    // and schemes are off, the plain colours decide, the four come out equal and the layer can do
    // the work.
    const BorderDrawState state = borderDrawState();
    for (int i = 1; i < 4; ++i) {
        if (state.widths[i] != state.widths[0] || state.radii[i] != state.radii[0] ||
            state.colors[i] != state.colors[0]) {
            return true;
        }
    }
    // Four equal dashed sides pass the comparison above but still need drawing, as _handleBorders
    // can give the layer a width and a colour, not a line style.
    for (int64_t style : state.styles) {
        if (style != static_cast<int64_t>(VLBorderStyleType::Solid)) {
            return true;
        }
    }
    return false;
}

// Tells beginDrawContext whether the bitmap can do without an alpha channel. Rounded corners, an
// opacity below 1 or a background that is missing or see-through would leave pixels that must show
// what lies behind. A compositing component whose own four sides are alike also keeps its alpha
// channel, because _needsDrawBorder answers false for it.
bool VLComponent::_bitmapOpaqueWithSize(platform::Size size) {
    const BorderDrawState state = borderDrawState();
    const VLRoundedRect rounded(platform::Rect({0, 0}, size), state.radii[kTopLeft], state.radii[kTopRight],
                                state.radii[kBottomLeft], state.radii[kBottomRight]);
    return !rounded.radii().hasBorderRadius() && state.opacity == 1 && state.background &&
           state.background->alpha() == 1 && _needsDrawBorder();
}

// ---- Rendering ----

namespace {

// What one asynchronous rendering holds until its result is applied. Handed from thread to thread by
// moving, so that its last reference (and with it a component held by a compositing block) is always
// released on the main thread.
struct DisplayJob {
    std::shared_ptr<platform::Layer> layer;
    VLComponent::DisplayBlock block;
    VLComponent::DisplayCompletionBlock completion;
    // Answers true once a newer asynchronous rendering of the same component has started.
    std::function<bool()> isCancelled;
    platform::Rect bounds;
    // Weak, so that a waiting job by itself doesn't keep the component alive. The compositing
    // block is the exception, as it holds its component strongly.
    std::weak_ptr<VLComponent> component;
    // Set on the display queue after drawing, then moved into the layer on main.
    std::shared_ptr<const platform::Image> image;
};

} // namespace

// One display pass. It decides whether to draw, gets an image from the plain or the compositing
// block, sets it as the layer's contents and reports through the completion. The completion
// receives true when the contents were applied, and false when nothing was drawn or the rendering
// was dropped.
void VLComponent::_willDisplayLayer(platform::Layer& layer) {
    if (isCompositingChild_) {
        return;
    }
    const platform::Size size = calculatedFrame().size;
    // Asked once and kept, since the question may also reset the layer's corner radius.
    const bool needsDraw = needsDrawRect();
    // The drawing block is only asked for when there is something to draw: a layer that draws its own
    // corners goes straight to the completion.
    DisplayBlock block;
    if (needsDraw) {
        block = useCompositing_ ? _compositeDisplayBlock() : _displayBlock();
    }
    DisplayCompletionBlock completion = _displayCompletionBlock();
    if (!block || !needsDraw) {
        if (completion) {
            completion(layer, false);
        }
        return;
    }
    const platform::Rect bounds({0, 0}, size);
    auto applyContents = [](VLComponent& self, platform::Layer& target, const platform::Rect& rect,
                            std::shared_ptr<const platform::Image> image) {
        if (image) {
            target.setContentsScale(image->scale());
        }
        // A null image is set as well and so empties the layer's contents.
        target.setContents(std::move(image));
        // The mask is a layer-tree change, made on main with the contents it belongs to.
        if (self.borderMaskRequested_.exchange(false) && self.layer_) {
            self.layer_->setMask(self.drawBorderRadiusMaskLayer(rect));
        }
    };
    if (!async_) {
        // Drawn and applied within this call, so nothing can overtake it and the cancel test is a
        // constant false.
        auto image = block(bounds, [] { return false; });
        applyContents(*this, layer, bounds, std::move(image));
        if (completion) {
            completion(layer, true);
        }
        return;
    }

    // The counter is held by shared pointer, so the cancel test still works when the component is
    // gone.
    const std::shared_ptr<VLThreadSafeCounter> counter = displayCounter_;
    const int32_t number = counter->increase();
    auto job = std::make_unique<DisplayJob>();
    job->layer = layer.shared_from_this();
    job->block = std::move(block);
    job->completion = std::move(completion);
    // If this rendering got number 5 and a later one raises the counter to 6, the test compares 6
    // with 5 and answers true. The latest rendering stays valid until another asynchronous one
    // begins.
    job->isCancelled = [counter, number] { return counter->value() != number; };
    job->bounds = bounds;
    job->component = weak_from_this();
    // Brings the job back to main whether it was drawn or dropped, so the completion is called and
    // the job's references are released there. The job goes into a shared pointer because a
    // closure holding a unique pointer can't be copied.
    auto finish = [applyContents](std::unique_ptr<DisplayJob> done, bool drawn) {
        platform::DispatchQueue::main()->async(
            [applyContents, done = std::shared_ptr<DisplayJob>(std::move(done)), drawn] {
                bool finished = false;
                // Asked again here, because a newer rendering may have started between the end of
                // the drawing and this block. Without it an older image could replace the
                // contents.
                if (drawn && !done->isCancelled()) {
                    if (auto self = done->component.lock()) {
                        applyContents(*self, *done->layer, done->bounds, std::move(done->image));
                        finished = true;
                    }
                }
                if (done->completion) {
                    done->completion(*done->layer, finished);
                }
            });
    };
    VLDisplayQueue::addBlock([job = std::shared_ptr<DisplayJob>(std::move(job)), finish]() mutable {
        // Moves the job's contents out of the closure, which may outlive this run on the queue. If
        // the closure kept them, a component held by the compositing block could be released on
        // the drawing thread. The reset is why the lambda is mutable.
        std::unique_ptr<DisplayJob> own = std::make_unique<DisplayJob>(std::move(*job));
        job.reset();
        // A job overtaken while it waited skips the drawing but still goes through finish, so its
        // completion hears of it.
        if (own->isCancelled()) {
            finish(std::move(own), false);
            return;
        }
        own->image = own->block(own->bounds, own->isCancelled);
        finish(std::move(own), true);
    });
}

// Gives the block that draws this component alone into a bitmap of its own. The component is held
// weakly until the drawing starts, then strongly while it lasts, so it can't disappear halfway
// through.
VLComponent::DisplayBlock VLComponent::_displayBlock() {
    std::weak_ptr<VLComponent> weak = weak_from_this();
    return [weak](const platform::Rect& bounds,
                  const std::function<bool()>& isCancelled) -> std::shared_ptr<const platform::Image> {
        if (isCancelled()) {
            return nullptr;
        }
        platform::Rect rect = bounds;
        if (rect.size.width == 0 || rect.size.height == 0) {
            VL_LOG_DEBUG("VLComponent width：%f,height:%ld", rect.size.width, static_cast<long>(rect.size.height));
            // One zero side replaces both: 100 by 0 becomes 0.0001 by 0.0001. The size then passes
            // drawRect's test for sides above zero.
            rect.size = platform::Size{0.0001, 0.0001};
        }
        auto self = weak.lock();
        if (!self) {
            return nullptr;
        }
        std::shared_ptr<const platform::Image> image;
        if (auto context = self->beginDrawContext(rect)) {
            // drawRect finds its target through BitmapContext::current(), so the context must be
            // pushed first. The pop below has to match it, or later drawing on this thread would
            // go to this bitmap.
            platform::BitmapContext::push(context);
            // An image returned by drawRect is used as it is. Null means that the drawing went
            // into the context, whose image is then taken.
            image = self->drawRect(rect);
            if (!image) {
                image = self->endDrawContext(context);
            }
            platform::BitmapContext::pop();
        }
        // A component is released on main only, never on a drawing thread.
        VLPerformBlockOnMainThread([self = std::move(self)] {});
        return image;
    };
}

VLComponent::DisplayBlock VLComponent::displayBlock() {
    return _displayBlock();
}

// Holds the component weakly; if it is gone when the rendering ends, the report is dropped.
VLComponent::DisplayCompletionBlock VLComponent::_displayCompletionBlock() {
    std::weak_ptr<VLComponent> weak = weak_from_this();
    return [weak](platform::Layer&, bool finished) {
        if (auto self = weak.lock()) {
            self->didFinishDrawingLayer(finished);
        }
    };
}

VLComponent::DisplayCompletionBlock VLComponent::displayCompletionBlock() {
    return _displayCompletionBlock();
}

std::shared_ptr<platform::BitmapContext> VLComponent::beginDrawContext(const platform::Rect& rect) {
    const bool opaque = _bitmapOpaqueWithSize(rect.size);
    // The bitmap is made at the screen's scale, and the display pass later copies the image's
    // scale to the layer so that both agree.
    return platform::BitmapContext::create(rect.size, platform::Screen::main().scale(),
                                           opaque ? platform::PixelFormat::RGB24 : platform::PixelFormat::ARGB32);
}

std::shared_ptr<const platform::Image>
VLComponent::endDrawContext(const std::shared_ptr<platform::BitmapContext>& context) {
    return context ? context->image() : nullptr;
}

// Draws this component and its subtree into one bitmap. The steps are first collected over the
// whole tree and then run in order, with a cancel test before each. Unlike _displayBlock, the
// block holds the component strongly, which is why the display job must be released on main.
VLComponent::DisplayBlock VLComponent::_compositeDisplayBlock() {
    std::shared_ptr<VLComponent> self = shared_from_this();
    return [self](const platform::Rect& bounds,
                  const std::function<bool()>& isCancelled) -> std::shared_ptr<const platform::Image> {
        if (isCancelled()) {
            return nullptr;
        }
        auto context = self->beginDrawContext(bounds);
        if (!context) {
            return nullptr;
        }
        platform::BitmapContext::push(context);
        std::vector<CompositingStep> steps;
        self->_collectCompositingDisplayBlocks(steps, context, isCancelled);
        for (const CompositingStep& step : steps) {
            if (isCancelled()) {
                // The context is popped on this way out too, so the thread's context stack stays
                // balanced. The half-drawn image is thrown away.
                platform::BitmapContext::pop();
                self->endDrawContext(context);
                return nullptr;
            }
            step();
        }
        platform::BitmapContext::pop();
        return self->endDrawContext(context);
    };
}

// Adds the drawing steps of this component and its descendants, parents before children, so that
// children paint over them. A contributing component adds a step that saves the state and draws,
// then its children's steps, then a step that restores. Translations therefore add up: a child at
// (10, 20) with its own child at (5, 5) draws the latter at (15, 25).
void VLComponent::_collectCompositingDisplayBlocks(std::vector<CompositingStep>& blocks,
                                                   const std::shared_ptr<platform::BitmapContext>& context,
                                                   const std::function<bool()>& isCancelled) {
    const BorderDrawState state = borderDrawState();
    platform::Rect frame = calculatedFrame();
    if (useCompositing_ && !isCompositingChild_) {
        // The compositing component's bitmap is its own box.
        frame.origin = platform::Point{0, 0};
    }
    const bool movesOrigin = frame.origin.x != 0 || frame.origin.y != 0;
    const bool hasBackground = state.background && state.background->alpha() > 0;
    // A component that doesn't contribute adds no save or restore, yet its children are still
    // visited. They need no shift from it when its origin is (0, 0), and an origin elsewhere makes
    // it contribute as long as needsDrawRect agrees.
    const bool contributes = needsDrawRect() && (hasBackground || state.clipToBounds || movesOrigin);
    if (contributes) {
        std::weak_ptr<VLComponent> weak = weak_from_this();
        // The component that owns the bitmap needs no clip, as the bitmap is exactly its box.
        const bool clips = isCompositingChild_ && state.clipToBounds;
        blocks.push_back([weak, context, frame, clips, isCancelled] {
            // Saved before the early return below, since the matching restore step runs even when
            // the component is gone. The translation comes first as well, so the children's steps
            // keep their place.
            context->saveState();
            context->translate(frame.origin.x, frame.origin.y);
            auto self = weak.lock();
            if (!self || isCancelled()) {
                return;
            }
            const platform::Rect rect({0, 0}, frame.size);
            if (clips) {
                context->clipToRect(rect);
            }
            // The base drawRect paints into the current context, which is the shared bitmap, and
            // returns null. An image from an override is drawn into the box here.
            if (auto image = self->drawRect(rect)) {
                context->drawImage(*image, rect);
            }
            VLPerformBlockOnMainThread([self = std::move(self)] {});
        });
    }
    const SubcomponentList children = subcomponentList();
    if (children) {
        for (const auto& child : *children) {
            // Stops adding children once cancelled; the restore step below is still added and
            // keeps the pairs whole.
            if (isCancelled()) {
                break;
            }
            child->_collectCompositingDisplayBlocks(blocks, context, isCancelled);
        }
    }
    if (contributes) {
        blocks.push_back([context] { context->restoreState(); });
    }
}

// Paints into the current context and returns null, which tells the caller to go on with that
// context. An empty size, or no current context, draws nothing.
std::shared_ptr<const platform::Image> VLComponent::drawRect(const platform::Rect& rect) {
    if (rect.size.width <= 0 || rect.size.height <= 0) {
        VL_LOG_DEBUG("No need to draw border for %@, because width or height is zero", ref());
        return nullptr;
    }
    if (auto context = platform::BitmapContext::current()) {
        _drawBorderWithContext(*context, rect.size);
    }
    return nullptr;
}

// Fills the background in the rounded box, then strokes the four sides one by one, each with its
// own width, colour and dash. The line's centre runs half a width inside the box, so the stroke's
// outer edge meets the box's edge. This may run on the display queue, so changes to the view go to
// main and the mask is merely requested.
void VLComponent::_drawBorderWithContext(platform::BitmapContext& context, platform::Size size) {
    const BorderDrawState state = borderDrawState();
    const double W = size.width;
    const double H = size.height;
    const VLRoundedRect rounded(platform::Rect({0, 0}, size), state.radii[kTopLeft], state.radii[kTopRight],
                                state.radii[kBottomLeft], state.radii[kBottomRight]);
    const double tl = rounded.radii().topLeft;
    const double tr = rounded.radii().topRight;
    const double bl = rounded.radii().bottomLeft;
    const double br = rounded.radii().bottomRight;

    context.setAlpha(state.opacity);
    if (state.background && state.background->alpha() > 0) {
        context.setFillColor(*state.background);
        context.fill(platform::Path::roundedRect(platform::Rect({0, 0}, size), tl, tr, bl, br));
        // The bitmap carries the background now; the view's own would paint it twice.
        std::weak_ptr<VLComponent> weak = weak_from_this();
        VLPerformBlockOnMainThread([weak] {
            auto self = weak.lock();
            if (self && self->view_) {
                self->view_->setBackgroundColor(platform::Color::clear());
            }
        });
    }

    constexpr double pi = std::numbers::pi;
    const double* w = state.widths;
    // A side counts as present by its width alone. The arcs below ask this of their neighbours to
    // settle how far round a corner they go.
    const bool top = w[kTop] > 0, left = w[kLeft] > 0, bottom = w[kBottom] > 0, right = w[kRight] > 0;
    // A radius smaller than half the line leaves its arc a point.
    auto inner = [](double radius, double width) { return std::max(0.0, radius - width / 2); };
    struct SideDraw {
        int side;
        uint32_t record;
    };
    for (const SideDraw& entry : {SideDraw{kTop, kRecordTop}, SideDraw{kLeft, kRecordLeft},
                                  SideDraw{kBottom, kRecordBottom}, SideDraw{kRight, kRecordRight}}) {
        const double width = w[entry.side];
        if (!(width > 0)) {
            // Drops the side's record, so that needsDrawRect can go back to the layer once the
            // remaining records are gone too. The records are changed atomically because drawing
            // and deciding may run on different threads.
            lastBorderRecords_.fetch_and(~entry.record);
            continue;
        }
        switch (static_cast<VLBorderStyleType>(state.styles[entry.side])) {
        case VLBorderStyleType::Dotted:
            // The pattern grows with the line: at width 2, dotted is 2 on and 2 off, dashed 6 on
            // and 6 off.
            context.setLineDash(0, {width, width});
            break;
        case VLBorderStyleType::Dashed:
            context.setLineDash(0, {3 * width, 3 * width});
            break;
        default:
            // An empty pattern gives a solid line and clears the dash that the previous side may
            // have set.
            context.setLineDash(0, {});
            break;
        }
        context.setLineWidth(width);
        context.setStrokeColor(state.colors[entry.side].value_or(platform::Color::clear()));
        context.beginPath();
        switch (entry.side) {
        case kTop:
            // A corner between two present sides is shared: the top takes the 45 degrees from
            // -pi/4 to -pi/2 and the right side the rest. Without a right side the top starts at 0
            // and strokes the whole quarter. The arc's radius is cut by half the width: radius 10
            // with width 4 gives 8, and the stroke then covers 6 to 10.
            context.addArc(W - tr, tr, inner(tr, width), right ? -pi / 4 : 0, -pi / 2, 1);
            // Begins a new piece of the path at the line's start. With radius 1 and width 4 the
            // arc shrinks to a point at y = 1 while the line lies at y = 2; without the move the
            // two would be joined.
            context.moveTo(W - tr, width / 2);
            context.lineTo(tl, width / 2);
            context.addArc(tl, tl, inner(tl, width), -pi / 2, left ? -3 * pi / 4 : -pi, 1);
            break;
        case kLeft:
            // This arc starts at the left line and runs up towards the middle of the corner. Its
            // angles rise, so the last argument is 0 where the other arcs, with falling angles,
            // pass 1. It ends away from the line, and the move below returns to the line's top.
            context.addArc(tl, tl, inner(tl, width), -pi, top ? -3 * pi / 4 : -pi / 2, 0);
            context.moveTo(width / 2, tl);
            context.lineTo(width / 2, H - bl);
            context.addArc(bl, H - bl, inner(bl, width), pi, bottom ? 3 * pi / 4 : pi / 2, 1);
            break;
        case kBottom:
            context.addArc(bl, H - bl, inner(bl, width), left ? 3 * pi / 4 : pi, pi / 2, 1);
            context.moveTo(bl, H - width / 2);
            context.lineTo(W - br, H - width / 2);
            context.addArc(W - br, H - br, inner(br, width), pi / 2, right ? pi / 4 : 0, 1);
            break;
        default:
            context.addArc(W - br, H - br, inner(br, width), bottom ? pi / 4 : pi / 2, 0, 1);
            context.moveTo(W - width / 2, H - br);
            context.lineTo(W - width / 2, tr);
            context.addArc(W - tr, tr, inner(tr, width), 0, top ? -pi / 4 : -pi / 2, 1);
            break;
        }
        context.strokePath();
        // Marks the side as drawn, which keeps needsDrawRect answering true until a drawing finds
        // the side without a width.
        lastBorderRecords_.fetch_or(entry.record);
    }
    // In a compositing bitmap the same context serves later components, so no dash is left behind.
    context.setLineDash(0, {});

    const bool radiiEqual =
        state.radii[0] == state.radii[1] && state.radii[0] == state.radii[2] && state.radii[0] == state.radii[3];
    // One corner radius on the layer can't clip four different corners, so unequal radii ask for a
    // mask. Only the flag is set here; the display pass takes it back with exchange when it
    // applies the contents, so one request makes one mask.
    if (state.clipToBounds && state.hasClipRadius && !radiiEqual) {
        borderMaskRequested_ = true;
    }
}

// ---- The rounded mask ----

bool VLComponent::hasBorderRadiusMaskLayer() {
    // Radii up to 0.001 count as square corners, so 0.0005 in each slot answers false.
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    for (double radius : borderRadii_) {
        if (radius > 0.001) {
            return true;
        }
    }
    return false;
}

// Builds a mask in the shape of the rounded box. Without rounded corners it answers null, which
// the display pass hands to the layer as no mask.
std::shared_ptr<platform::ShapeLayer> VLComponent::drawBorderRadiusMaskLayer(const platform::Rect& rect) {
    if (!hasBorderRadiusMaskLayer()) {
        return nullptr;
    }
    double radii[4];
    {
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        std::copy(std::begin(borderRadii_), std::end(borderRadii_), radii);
    }
    const VLRoundedRect rounded(rect, radii[kTopLeft], radii[kTopRight], radii[kBottomLeft], radii[kBottomRight]);
    auto mask = platform::ShapeLayer::create();
    mask->setFrame(rect);
    // The frame places the mask at the rect, while the path is measured in the mask's own space
    // and so starts at (0, 0). Using the rect's origin in both would shift the shape twice.
    const platform::Rect local({0, 0}, rect.size);
    mask->setPath(platform::Path::roundedRect(local, rounded.radii().topLeft, rounded.radii().topRight,
                                              rounded.radii().bottomLeft, rounded.radii().bottomRight));
    return mask;
}

// ---- Border styles ----

void VLComponent::_handleBorders(const platform::Value& styles, bool isUpdating) {
    // Read before the fields change, so that the end of the method can tell whether an update
    // moves the border from the layer to the drawing.
    const bool drewBefore = isUpdating ? _needsDrawBorder() : false;
    // Most elements set no border key: the record says so at once (a plain map in one walk over its few
    // keys), sparing the thirty lookups.
    const VLStyleReader style(styles);
    const bool anyBorderKey = style.hasBorderKey();
    // The scale matters just for widths and radii, so without a border key the instance isn't
    // asked. A missing instance also gives 1.
    const double scale = [&] {
        if (!anyBorderKey) {
            return 1.0;
        }
        auto instance = vellInstance();
        return instance ? instance->pixelScaleFactor() : 1.0;
    }();
    bool groups[6] = {false, false, false, false, false, false};
    {
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        // The first pass starts from solid black sides of width 0 and square corners. An update
        // keeps the present values and replaces those whose keys appear.
        if (!isUpdating) {
            // The plain colours' block answers the plain black while there is none: only another black,
            // or a block already made, needs the store.
            const platform::Color black = platform::Color::black();
            const bool store = !(black == plainBorderColor()) || borderColors_.load(std::memory_order_acquire);
            for (int i = 0; i < 4; ++i) {
                borderStyles_[i] = static_cast<int64_t>(VLBorderStyleType::Solid);
                if (store) {
                    borderColorsForWriting().sides[i] = black;
                }
                borderWidths_[i] = 0;
                borderRadii_[i] = 0;
            }
        }
        // Each group: the key for all four, then the side keys in the order that overrides it.
        struct Key {
            VLStyleKey key;
            int slot;
        };
        // The side keys are applied after the shared one and so win over it: a borderWidth of 2
        // with a borderTopWidth of 5 gives 5 for the top and 2 for the rest. A nil value counts as
        // absent and leaves the slot alone. The answer tells whether the group had a key.
        auto apply = [&](VLStyleKey all, std::initializer_list<Key> sides, auto&& assign) {
            bool present = false;
            if (const platform::Value& value = style[all]; !value.isNil()) {
                for (int i = 0; i < 4; ++i) {
                    assign(i, value);
                }
                present = true;
            }
            for (const Key& side : sides) {
                if (const platform::Value& value = style[side.key]; !value.isNil()) {
                    assign(side.slot, value);
                    present = true;
                }
            }
            return present;
        };
        // The converted values are stored with the property lock still held, so borderDrawState
        // can't read a half-applied style. The blocks for colours are opened for writing just when
        // a colour key is there.
        if (anyBorderKey) {
            groups[0] = apply(VLStyleKey::borderStyle,
                              {{VLStyleKey::borderTopStyle, kTop},
                               {VLStyleKey::borderLeftStyle, kLeft},
                               {VLStyleKey::borderBottomStyle, kBottom},
                               {VLStyleKey::borderRightStyle, kRight}},
                              [&](int i, const platform::Value& v) {
                                  borderStyles_[i] = static_cast<int64_t>(VLConvert::VLBorderStyle(v));
                              });
            groups[1] = apply(
                VLStyleKey::borderColor,
                {{VLStyleKey::borderTopColor, kTop},
                 {VLStyleKey::borderLeftColor, kLeft},
                 {VLStyleKey::borderBottomColor, kBottom},
                 {VLStyleKey::borderRightColor, kRight}},
                [&](int i, const platform::Value& v) { borderColorsForWriting().sides[i] = VLConvert::UIColor(v); });
            groups[2] = apply(VLStyleKey::vellDarkSchemeBorderColor,
                              {{VLStyleKey::vellDarkSchemeBorderTopColor, kTop},
                               {VLStyleKey::vellDarkSchemeBorderLeftColor, kLeft},
                               {VLStyleKey::vellDarkSchemeBorderRightColor, kRight},
                               {VLStyleKey::vellDarkSchemeBorderBottomColor, kBottom}},
                              [&](int i, const platform::Value& v) {
                                  rareForWriting().darkSchemeBorderColors_[i] = VLConvert::UIColor(v);
                              });
            groups[3] = apply(VLStyleKey::vellLightSchemeBorderColor,
                              {{VLStyleKey::vellLightSchemeBorderTopColor, kTop},
                               {VLStyleKey::vellLightSchemeBorderLeftColor, kLeft},
                               {VLStyleKey::vellLightSchemeBorderRightColor, kRight},
                               {VLStyleKey::vellLightSchemeBorderBottomColor, kBottom}},
                              [&](int i, const platform::Value& v) {
                                  rareForWriting().lightSchemeBorderColors_[i] = VLConvert::UIColor(v);
                              });
            groups[4] =
                apply(VLStyleKey::borderWidth,
                      {{VLStyleKey::borderTopWidth, kTop},
                       {VLStyleKey::borderLeftWidth, kLeft},
                       {VLStyleKey::borderBottomWidth, kBottom},
                       {VLStyleKey::borderRightWidth, kRight}},
                      [&](int i, const platform::Value& v) { borderWidths_[i] = VLConvert::VLPixelType(v, scale); });
            groups[5] =
                apply(VLStyleKey::borderRadius,
                      {{VLStyleKey::borderTopLeftRadius, kTopLeft},
                       {VLStyleKey::borderTopRightRadius, kTopRight},
                       {VLStyleKey::borderBottomLeftRadius, kBottomLeft},
                       {VLStyleKey::borderBottomRightRadius, kBottomRight}},
                      [&](int i, const platform::Value& v) { borderRadii_[i] = VLConvert::VLPixelType(v, scale); });
        }
    }
    // The first pass ends with the fields set; redrawing and the layer's properties concern
    // updates.
    if (!isUpdating) {
        return;
    }
    for (bool present : groups) {
        if (present) {
            setNeedsDisplay();
        }
    }
    if (componentType() != 0 || !layer_) {
        return;
    }
    // Three cases follow. A border that starts to be drawn clears the layer's own, one that the
    // layer can show is written to it, and one that was drawn before and still is needs no more
    // than the redraw requested above.
    const bool drawsNow = _needsDrawBorder();
    if (drawsNow && !drewBefore) {
        // The drawing takes over what the layer showed.
        layer_->setCornerRadius(0);
        layer_->setBorderWidth(0);
        layer_->setBackgroundColor(platform::Color());
    } else if (!drawsNow) {
        // On a plain VLLayer the four sides have proved alike here, so the top's width and colour
        // stand for the whole border.
        const BorderDrawState state = borderDrawState();
        _resetNativeBorderRadius();
        layer_->setBorderWidth(state.widths[kTop]);
        layer_->setBorderColor(state.colors[kTop].value_or(platform::Color::clear()));
        // While a transition animates the background, setting the colour here would overwrite the
        // one it is moving through.
        const bool transitionAnimatesBackground =
            transition_ && (transition_->options() & kTransitionBackgroundColor) != 0;
        if (!transitionAnimatesBackground) {
            layer_->setBackgroundColor(state.background.value_or(platform::Color()));
        }
    }
}

// ---- Schemes ----

void VLComponent::schemeDidChange(const std::string&) {
    // Without a loaded view and a layer there is nothing on screen to recolour; later readings
    // choose their colours by the scheme of that moment.
    if (!isViewLoaded() || !layer_) {
        return;
    }
    if (_needsDrawBorder()) {
        setNeedsDisplay();
    } else {
        // Widths, radii and line styles have no scheme variants, so the layer needs just its two
        // colours again. On the drawn path above, the redraw chooses the colours itself.
        const BorderDrawState state = borderDrawState();
        layer_->setBorderColor(state.colors[kTop].value_or(platform::Color::clear()));
        layer_->setBackgroundColor(state.background.value_or(platform::Color()));
    }
    // A gradient may exist for one scheme alone, so any of the three images is enough to have it
    // set up again.
    if (backgroundImage_ || rare().darkSchemeBackgroundImage_ || rare().lightSchemeBackgroundImage_) {
        setGradientLayer();
    }
    if (auto shadow = _chooseBoxShadow()) {
        lastBoxShadow_ = shadow;
        configBoxShadow(shadow);
    }
}

// A dark page takes the dark shadow; a light one, or a component without an instance, takes the
// light shadow. If that one isn't set, the plain shadow serves: a dark page with just a light and
// a plain shadow gets the plain one. Null means that none applies.
std::shared_ptr<VLBoxShadow> VLComponent::_chooseBoxShadow() {
    auto instance = vellInstance();
    std::shared_ptr<VLBoxShadow> chosen =
        instance && instance->isDarkScheme() ? rare().darkSchemeBoxShadow_ : rare().lightSchemeBoxShadow_;
    return chosen ? chosen : boxShadow_;
}
