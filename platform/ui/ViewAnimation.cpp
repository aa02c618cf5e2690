/*
 * Turns layer property changes made inside a block into basic animations and reports once when
 * they have all stopped. run pushes a Block on a stack, calls the changes and pops it; meanwhile
 * actionFor reads the innermost Block, builds an animation, makes the block's group its delegate
 * and counts it. The group calls the completion when the block is sealed and the count is zero.
 * The stack and the on/off switch are plain statics without locks.
 */
#include "platform/ui/ViewAnimation.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerKeyPath.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

#include <cmath>
#include <typeinfo>
#include <vector>

namespace platform {

namespace {

// The delegate of every animation one block makes: counts them down and runs the completion once the
// last has stopped, finished only when all of them finished.
class BlockGroup : public AnimationDelegate {
public:
    explicit BlockGroup(ViewAnimation::Completion completion) : completion_(std::move(completion)) {}

    void added() { ++pending_; }
    void animationDidStop(Animation&, bool finished) override {
        finished_ = finished_ && finished;
        if (pending_ > 0) {
            --pending_;
        }
        runIfDone();
    }
    // The block has returned: no more animations join.
    void seal() {
        sealed_ = true;
        if (pending_ == 0) {
            // Nothing animates: the completion still comes in a later turn, never inside the call.
            auto self = shared();
            // The closure holds the group strongly, since run drops its own reference on return
            // and, with nothing animating, there may be no other owner.
            RunLoop::main()->perform([self] { self->runIfDone(); });
        }
    }
    void setSelf(const std::shared_ptr<BlockGroup>& self) { self_ = self; }

private:
    std::shared_ptr<BlockGroup> shared() { return self_.lock(); }
    void runIfDone() {
        // An animation that stops while the block is still running can bring the count to zero too
        // early; sealed_ holds the completion back until no more can join.
        if (sealed_ && pending_ == 0 && completion_) {
            // Moved out and cleared before the call, so a second arrival here finds nothing to
            // run.
            ViewAnimation::Completion run = std::move(completion_);
            completion_ = nullptr;
            run(finished_);
        }
    }
    ViewAnimation::Completion completion_;
    std::weak_ptr<BlockGroup> self_;
    int pending_ = 0;
    bool sealed_ = false;
    bool finished_ = true;
};

struct Block {
    double duration = 0;
    double delay = 0;
    uint64_t options = 0;
    std::shared_ptr<BlockGroup> group;
};

// Nested blocks stack up and only the last is consulted: changes inside an inner block take its
// duration and options, not the outer ones.
std::vector<Block>& blocks() {
    static std::vector<Block> stack; // main thread only
    return stack;
}

bool& animationsEnabled() {
    static bool enabled = true; // main thread only
    return enabled;
}

// The layer properties that the animatable view properties are made of.
bool isViewAnimatable(const std::string& key) {
    return key == "bounds" || key == "position" || key == "transform" || key == "opacity" || key == "backgroundColor";
}

} // namespace

MediaTimingFunction ViewAnimationOptions::timingFunction(uint64_t options) {
    // Only bits 16 and 17 count: 0x20004 & 0x30000 gives 0x20000, ease out. Ease in-out is zero,
    // so options without curve bits reach the default.
    switch (options & kCurveMask) {
    case kCurveEaseIn:
        return MediaTimingFunction::easeIn();
    case kCurveEaseOut:
        return MediaTimingFunction::easeOut();
    case kCurveLinear:
        return MediaTimingFunction::linear();
    default:
        return MediaTimingFunction::easeInEaseOut();
    }
}

void ViewAnimation::run(double duration, double delay, uint64_t options, const std::function<void()>& animations,
                        Completion completion) {
    auto group = std::make_shared<BlockGroup>(std::move(completion));
    group->setSelf(group);
    Block block;
    // NaN, infinite and negative times become 0, so a duration of -1 applies the changes without
    // animating.
    block.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    block.delay = std::isfinite(delay) && delay > 0 ? delay : 0;
    block.options = options;
    block.group = group;
    blocks().push_back(block);
    if (animations) {
        animations();
    }
    blocks().pop_back();
    group->seal();
}

void ViewAnimation::withoutAnimation(const std::function<void()>& changes) {
    // The switch as found comes back afterwards, whatever the changes did to it.
    const bool enabled = animationsEnabled();
    animationsEnabled() = false;
    if (changes) {
        changes();
    }
    animationsEnabled() = enabled;
}

bool ViewAnimation::isAnimating() {
    return animationsEnabled() && !blocks().empty() && blocks().back().duration > 0;
}

bool ViewAnimation::makesNoActionFor(const std::string& key) {
    return !isAnimating() || !isViewAnimatable(key);
}

std::shared_ptr<Animation> ViewAnimation::actionFor(Layer& layer, const std::string& key) {
    if (!animationsEnabled() || blocks().empty() || !isViewAnimatable(key)) {
        return nullptr;
    }
    const Block& block = blocks().back();
    // A block of no duration applies its changes at once.
    if (block.duration <= 0) {
        return nullptr;
    }
    const bool fromScreen = (block.options & ViewAnimationOptions::kBeginFromCurrentState) != 0;
    // The layer must still hold its old value here, as the model value read becomes the start of
    // the animation.
    std::optional<AnimationValue> from = LayerKeyPath::read(fromScreen ? *layer.presentation() : layer, key);
    if (!from) {
        return nullptr;
    }
    auto animation = BasicAnimation::create(key);
    animation->setFromValue(std::move(from));
    animation->setDuration(block.duration);
    animation->setTimingFunction(ViewAnimationOptions::timingFunction(block.options));
    if (block.delay > 0) {
        // The start value shows while the delay runs.
        animation->setBeginTime(Clock::current()->mediaTime() + block.delay);
        animation->setFillMode(FillMode::Backwards);
    }
    animation->setDelegate(block.group);
    // Counted only once the animation is certain to be returned; counting before an early return
    // would leave the group waiting for a stop that never comes.
    block.group->added();
    return animation;
}

// ---- The view's animation operations ----

void View::animate(double duration, double delay, uint64_t options, const std::function<void()>& animations,
                   std::function<void(bool finished)> completion) {
    ViewAnimation::run(duration, delay, options, animations, std::move(completion));
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool finished)> completion) {
    ViewAnimation::run(duration, 0, 0, animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    ViewAnimation::withoutAnimation(changes);
}

void View::setAnimationsEnabled(bool enabled) {
    assertMainThread();
    animationsEnabled() = enabled;
}

bool View::areAnimationsEnabled() {
    return animationsEnabled();
}

std::optional<std::shared_ptr<Animation>> View::actionForLayer(Layer& layer, const std::string& key) {
    // The optional is filled even when the pointer in it is null, so the caller can tell an answer
    // of no animation from no answer.
    return ViewAnimation::actionFor(layer, key);
}

bool View::answersNoActionFor(const std::string& key) const {
    // The exact type test makes a subclass of View answer false, even when makesNoActionFor is
    // true.
    return typeid(*this) == typeid(View) && ViewAnimation::makesNoActionFor(key);
}

} // namespace platform
