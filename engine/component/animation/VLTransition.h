#pragma once
// One component's CSS transitions: the properties named in "transitionProperty" move from their current
// value to the new one frame by frame on the transition's own display link, and every frame writes the
// intermediate values into the component's layout node and view, so layout follows while they move.
// Other styles of the same update apply at once.
//
// Threads: everything but the view half of a frame runs on the component thread, where the display
// link is scheduled; the component is held weakly, and a frame whose component is gone draws nothing.
// A transition keeps itself alive from its start to its last frame; the link holds it weakly and is
// invalidated when the component is torn down or released.
// The animation module may prepare a transition on the main thread (filter styles and start values)
// before it hands it to the component thread.

#include "engine/component/animation/VLTransitionInfo.h"
#include "engine/component/base/VLComponentTransition.h"
#include "platform/foundation/Value.h"
#include "platform/ui/MediaTimingFunction.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Color;
class DisplayLink;
} // namespace platform
class VLComponent;

class VLTransition : public VLComponentTransition, public std::enable_shared_from_this<VLTransition> {
public:
    // Option bits of the transition properties.
    static constexpr uint64_t kWidth = 1;
    static constexpr uint64_t kHeight = 2;
    static constexpr uint64_t kRight = 4;
    static constexpr uint64_t kLeft = 8;
    static constexpr uint64_t kBottom = 16;
    static constexpr uint64_t kTop = 32;
    static constexpr uint64_t kBackgroundColor = 64;
    static constexpr uint64_t kTransform = 128;
    static constexpr uint64_t kOpacity = 256;

    // Makes the component base give a component whose styles hold "transitionProperty" a VLTransition.
    static void install();

    struct Key {
        explicit Key() = default;
    };
    explicit VLTransition(Key);
    ~VLTransition() override;
    VLTransition(const VLTransition&) = delete;
    VLTransition& operator=(const VLTransition&) = delete;

    // A transition without options, as the animation module prepares for layout animations: it animates
    // what its filter styles hold, from its old filter styles.
    static std::shared_ptr<VLTransition> create();
    // The options of the names in "transitionProperty", split at "," as written (a name with a leading
    // space is not recognised).
    static std::shared_ptr<VLTransition> initWithStyles(const platform::Value& styles);
    // The bit of one property name; 0 for any other name.
    static uint64_t transitionOptionsFromString(const std::string& name);

    // VLComponentTransition.
    uint64_t options() const override { return transitionOptions_; }
    bool hasTransitionOptionInStyles(const platform::Value& styles) const override {
        return _hasTransitionOptionInStyles(styles);
    }
    // A style update (component thread): animated keys start moving after the delay, the rest apply at
    // once. The reset keys are not used.
    void _handleTransitionWithStyles(const platform::Value& styles, const std::vector<std::string>& resetStyles,
                                     const std::shared_ptr<VLComponent>& target) override;

    // Whether any key of the styles has a bit of the options.
    bool _hasTransitionOptionInStyles(const platform::Value& styles) const;
    // Applies styles at once: the layout keys on the calling thread, the view styles on the main thread.
    // Nothing without a component.
    static void updateFutileStyles(const platform::Value& styles, const std::vector<std::string>& resetStyles,
                                   const std::shared_ptr<VLComponent>& target);
    // The link runs and more than 4 frames were drawn.
    bool _isTransitionRunning() const;

    // Frames (component thread).
    void _startTransitionDisplayLink();
    // Invalidates and drops the link for good, on the component thread (carried there from any other
    // thread); a start scheduled earlier makes no new one.
    void _stopTransitionDisplayLink() override;
    void _handleTransitionDisplayLink();
    // Writes the frame of the current counter into the component.
    void _calculatetransitionProcessingStyle();
    // Counter and duration 0; the quantities and both style maps dropped.
    void _resetProcessAnimationParameter();
    // The frames of the current duration: ⌊max(d × 60 / 1000, 1)⌋.
    uint64_t frameCount() const;
    // The progress of frame n (the counter before it), through the curve except on the last frame and
    // for the linear timing function.
    double progressForFrame(uint64_t n) const;

    // The timing curve through (0, 0), (p1x, p1y), (p2x, p2y), (1, 1).
    void unitBezierp1x(double p1x, double p1y, double p2x, double p2y);
    double sampleCurveX(double t) const { return ((ax_ * t + bx_) * t + cx_) * t; }
    double sampleCurveY(double t) const { return ((ay_ * t + by_) * t + cy_) * t; }
    double sampleCurveDerivativeX(double t) const { return (3.0 * ax_ * t + 2.0 * bx_) * t + cx_; }
    // The curve parameter where X is x: at most 8 Newton steps, then bisection.
    double solveCurveX(double x, double epsilon) const;
    // The progress at x: Y of the solved parameter.
    double solveWithx(double x, double epsilon) const { return sampleCurveY(solveCurveX(x, epsilon)); }

    // The maps the animation module prepares a transition with (component thread once handed over).
    platform::Value filterStyles() const { return filterStyles_; }
    void setFilterStyles(const platform::Value& styles) { filterStyles_ = styles; }
    platform::Value oldFilterStyles() const { return oldFilterStyles_; }
    void setOldFilterStyles(const platform::Value& styles) { oldFilterStyles_ = styles; }
    const std::vector<VLTransitionInfo>& propertyArray() const { return propertyArray_; }
    uint64_t transitionOptions() const { return transitionOptions_; }
    std::shared_ptr<VLComponent> targetComponent() const { return targetComponent_.lock(); }

    // State read by tests and benchmarks.
    uint64_t transitionCount() const { return transitionCount_; }
    float transitionDuration() const { return transitionDuration_; }
    float transitionDelay() const { return transitionDelay_; }
    const std::optional<platform::MediaTimingFunction>& transitionTimingFunction() const {
        return transitionTimingFunction_;
    }
    std::shared_ptr<platform::DisplayLink> transitionDisplayLink() const { return transitionDisplayLink_; }

private:
    // Drops the counter and the quantities; the start values (the last frame's) stay.
    void _rollBackTransitionWithStyles(const platform::Value& styles);
    void _suspendTransitionDisplayLink();
    void _awakeTransitionDisplayLink();
    // The quantities of every key of the filter styles, appended.
    void _resloveTransitionProperty();
    void _dealTransitionWithProperty(const std::string& key);
    void _dealTransformTransition(const std::shared_ptr<VLComponent>& component);
    // The colour of a start or target value, inverted for the dark scheme where the component asks so.
    std::array<double, 4> colorComponentsOf(const platform::Value& value, const std::string& key,
                                            const std::shared_ptr<VLComponent>& component) const;
    static std::vector<double> _dealWithColor(const platform::Color& color);
    platform::Value& _filterStyles();
    platform::Value& _oldFilterStyles();

    double ax_ = 0, bx_ = 0, cx_ = 0, ay_ = 0, by_ = 0, cy_ = 0;
    float transitionDuration_ = 0;
    float transitionDelay_ = 0;
    uint64_t transitionCount_ = 0;
    std::optional<platform::MediaTimingFunction> transitionTimingFunction_;
    std::shared_ptr<platform::DisplayLink> transitionDisplayLink_;
    platform::Value filterStyles_;
    platform::Value oldFilterStyles_;
    std::vector<VLTransitionInfo> propertyArray_;
    uint64_t transitionOptions_ = 0;
    std::weak_ptr<VLComponent> targetComponent_;
    // Parts of the target transform that do not move, written into every frame at their constant value
    // so that the frames keep what the target holds.
    std::string transformConstantText_;
    // Set once the component is torn down: no start makes a new link after that.
    bool stopped_ = false;
    // Set from the start to the last frame (or the teardown).
    std::shared_ptr<VLTransition> keepAlive_;
};
