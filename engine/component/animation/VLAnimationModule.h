#pragma once
// The page module "animation": `transition` animates one component of the page towards target styles.
// Transform, opacity, background colour, and width and height as the layer's bounds move through layer
// animations inside one transaction; with "needLayout", width and height move through a transition of
// the layout instead, so that the page is laid out at every frame. The callback hears once whether every
// animation of the call ran to its end.
//
// Threads: called on the main thread; the component is looked up on the component thread, the
// animations run on the main thread, a layout transition on the component thread.

#include "engine/component/animation/VLAnimationInfo.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VLComponent;
class VLTransition;

class VLAnimationModule : public VLModuleProtocol, public std::enable_shared_from_this<VLAnimationModule> {
public:
    // Whether every animation of one call ran to its end. Each call has its own, so that the calls of one
    // page do not answer with each other's outcome.
    using SuccessFlag = std::shared_ptr<std::atomic<bool>>;

    static void vl_exports(VLExportTable& table);
    // Registers the module's class object under its class name (idempotent); the engine's default
    // modules register it as "animation".
    static void install();

    // The exported method: the component's reference (its ref, optionally followed by "@" and more), the
    // arguments ("styles", "duration" and "delay" in milliseconds, "timingFunction", "needLayout").
    void transition(platform::Value ref, platform::Value args, VLModuleCallback callback);

    // What one call builds (main thread). Also prepares the layout transition when "needLayout" is true:
    // `needLayout` tells whether it was, `transition` and `transitionDic` receive the prepared transition
    // and its timing styles.
    std::vector<std::shared_ptr<VLAnimationInfo>> animationInfoArrayFromArgs(const platform::Value& args,
                                                                             const std::shared_ptr<VLComponent>& target,
                                                                             bool* needLayout,
                                                                             std::shared_ptr<VLTransition>* transition,
                                                                             platform::Value* transitionDic);
    // Prepares the layout transition of one property ("width" or "height") when the styles hold it.
    void transitionWithArgs(const platform::Value& args, const std::string& property,
                            const std::shared_ptr<VLComponent>& target, const std::shared_ptr<VLTransition>& transition,
                            const platform::Value& transitionDic);
    // The animations of one call (main thread).
    void animation(const std::shared_ptr<VLComponent>& target, const platform::Value& args,
                   const VLModuleCallback& callback, const SuccessFlag& success);
    // Starts one record's layer animation (or, without a duration, puts its final value at once); an
    // animation that stops unfinished clears the call's flag.
    void _createCAAnimation(const std::shared_ptr<VLAnimationInfo>& info, const SuccessFlag& success);

    // The flag of the latest call (true before any).
    bool isAnimationedSuccess() const;
    void setIsAnimationedSuccess(bool success);

private:
    // The module for blocks that outlive the call.
    std::shared_ptr<VLAnimationModule> retainedSelf();

    mutable std::mutex mutex_;
    SuccessFlag latest_;
    // The layout transitions still moving, kept alive here (their display links hold them weakly).
    // Component thread only.
    std::vector<std::shared_ptr<VLTransition>> layoutTransitions_;
};
