#pragma once
// View animation blocks: View::animate runs a block in which changes of a view's frame, bounds, centre,
// transform, alpha and background colour become basic animations of the view's layer, all with the
// block's duration, delay and curve; its completion runs once every one of them has stopped. The
// option bits are the platform's.
//
// Main thread only, as views are.

#include "platform/ui/Animation.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Layer;

// The option bits of View::animate.
struct ViewAnimationOptions {
    // Touches reach the animated views during the animation.
    static constexpr uint64_t kAllowUserInteraction = 1u << 1;
    // Animations start from what is on screen rather than from the model value before the change.
    static constexpr uint64_t kBeginFromCurrentState = 1u << 2;
    // The curve, in bits 16 and 17.
    static constexpr uint64_t kCurveEaseInOut = 0;
    static constexpr uint64_t kCurveEaseIn = 0x10000;
    static constexpr uint64_t kCurveEaseOut = 0x20000;
    static constexpr uint64_t kCurveLinear = 0x30000;
    static constexpr uint64_t kCurveMask = 0x30000;

    // The timing function of the curve bits.
    static MediaTimingFunction timingFunction(uint64_t options);
};

// The state of the animation blocks open on the main thread, asked by views for their layers' actions.
class ViewAnimation {
public:
    using Completion = std::function<void(bool finished)>;

    // Runs `animations` as one block (View::animate).
    static void run(double duration, double delay, uint64_t options, const std::function<void()>& animations,
                    Completion completion);
    // Runs `changes` with animations switched off (even inside a block), then puts the switch back.
    static void withoutAnimation(const std::function<void()>& changes);
    // Whether animations are on and the innermost open block animates (one with a duration): its changes
    // then become animations of the layers.
    static bool isAnimating();
    // The action of a view's layer for a change of `key`: none outside a block (and for keys that views do
    // not animate); inside one, the block's animation.
    static std::shared_ptr<Animation> actionFor(Layer& layer, const std::string& key);
    // Whether actionFor answers none for `key` now, whatever the layer.
    static bool makesNoActionFor(const std::string& key);
};

} // namespace platform
