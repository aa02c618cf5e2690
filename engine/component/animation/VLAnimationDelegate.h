#pragma once
// The delegate of one layer animation of the animation module: when the animation starts it puts the
// final value on the model layer (so the layer keeps it once the animation goes), and when it stops it
// gives a bounds animation's layer its anchor point back, takes the animation off the layer and reports
// whether it ran to its end.
//
// Threads: main (animations start and stop there).

#include "engine/component/animation/VLAnimationInfo.h"
#include "platform/ui/Animation.h"

#include <functional>
#include <memory>

class VLAnimationDelegate : public platform::AnimationDelegate {
public:
    using FinishBlock = std::function<void(bool finished)>;

    static std::shared_ptr<VLAnimationDelegate> initWithAnimationInfo(std::shared_ptr<VLAnimationInfo> info,
                                                                      FinishBlock finishBlock);

    void animationDidStart(platform::Animation& animation) override;
    // Sets the record's final state on the model layer, when the component and its view still exist.
    void applyTransform();
    void animationDidStop(platform::Animation& animation, bool finished) override;

    const FinishBlock& finishBlock() const { return finishBlock_; }
    void setFinishBlock(FinishBlock block) { finishBlock_ = std::move(block); }
    const std::shared_ptr<VLAnimationInfo>& animationInfo() const { return animationInfo_; }
    void setAnimationInfo(std::shared_ptr<VLAnimationInfo> info) { animationInfo_ = std::move(info); }

    // Gives the layer of a bounds record its remembered anchor point back, the frame kept, unless another
    // bounds animation of the module still runs on it (that one gives the anchor back when it stops).
    static void restoreAnchorPoint(const VLAnimationInfo& info);

private:
    std::shared_ptr<VLAnimationInfo> animationInfo_;
    FinishBlock finishBlock_;
};
