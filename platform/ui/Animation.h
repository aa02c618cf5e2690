#pragma once
// An animation of a layer: its timing (begin time, duration, speed, repeats, autoreverse, fill mode, a
// timing function) and its delegate. A layer holds a copy of each animation added to it; the copy holds
// the delegate strongly, so a delegate needs no other owner, and lets it go when the layer lets the
// animation go (at its removal, or at its stop when it is removed on completion).
//
// Animations are main-thread objects: they are added, started and stopped on the main thread.

#include "platform/ui/AnimationValue.h"
#include "platform/ui/MediaTimingFunction.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class Animation;

// Told when an animation starts and stops, on the main thread.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation& animation) { (void)animation; }
    // `finished` is true when the animation ran to its end, false when it was removed or replaced first.
    virtual void animationDidStop(Animation& animation, bool finished) {
        (void)animation;
        (void)finished;
    }
};

// What an animation shows outside its active time.
enum class FillMode {
    Removed,   // nothing: the model value shows before the begin and after the end
    Forwards,  // the end value stays after the end (while the animation is on the layer)
    Backwards, // the start value shows from the moment it is added until its begin
    Both,      // both of the above
};

class Animation {
public:
    virtual ~Animation() = default;

    // A copy of the animation (the delegate is shared, not copied). Layers add copies.
    virtual std::shared_ptr<Animation> copy() const = 0;
    // The key path the animation moves (empty for none).
    virtual std::string keyPath() const { return {}; }
    // The value the animation shows at the timing progress `progress` (0…1 after the timing function),
    // given the value beneath it. None when it cannot make one (values of the wrong kind).
    virtual std::optional<AnimationValue> valueAt(double progress, const AnimationValue& base) const = 0;

    // Seconds of one pass; 0 takes the transaction's duration when the animation is added.
    double duration() const { return duration_; }
    void setDuration(double duration);
    // The media time of the begin; 0 begins at the commit of the transaction that adds it.
    double beginTime() const { return beginTime_; }
    void setBeginTime(double beginTime) { beginTime_ = beginTime; }
    // How fast the animation's time runs against media time (1 by default; 0 holds it at its start).
    double speed() const { return speed_; }
    void setSpeed(double speed);
    // Passes to run, fractions allowed; 0 counts as 1; infinity runs for ever.
    double repeatCount() const { return repeatCount_; }
    void setRepeatCount(double count);
    // Each pass runs forwards, then backwards.
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool autoreverses) { autoreverses_ = autoreverses; }
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode) { fillMode_ = mode; }
    // True by default: the layer drops the animation when it ends.
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool removed) { removedOnCompletion_ = removed; }
    // None: linear (an animation added by a transaction's action gets the transaction's function).
    const std::optional<MediaTimingFunction>& timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::optional<MediaTimingFunction> function) { timingFunction_ = std::move(function); }
    std::shared_ptr<AnimationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }

    // Media seconds from the begin to the end: passes × duration (twice with autoreverse) / speed.
    double activeDuration() const;
    // The timing progress at media time `time` for an animation that began at `begin`, after the fill
    // mode and the timing function; none when the animation shows nothing then.
    std::optional<double> progressAt(double time, double begin) const;

private:
    double duration_ = 0;
    double beginTime_ = 0;
    double speed_ = 1;
    double repeatCount_ = 0;
    bool autoreverses_ = false;
    FillMode fillMode_ = FillMode::Removed;
    bool removedOnCompletion_ = true;
    std::optional<MediaTimingFunction> timingFunction_;
    std::shared_ptr<AnimationDelegate> delegate_;
};

} // namespace platform
