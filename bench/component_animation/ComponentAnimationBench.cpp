// Transition frames and the timing curve:
// - 100 components, each with width, opacity and transform transitions of 1,000 ms (60 frames), placed
//   in a window through the core; every frame of every transition is drawn, the component-thread half
//   (frame values, layout-node writes, the hand-off to main) and the main-thread half (view styles, the
//   transform applied to the layer) timed apart. Layout is excluded: the page's own display tick is off
//   and the transitions' links never start (their delay is longer than the run), so each frame is the
//   transitions' own work only.
// - the transition's curve solver against the platform's cubic-bezier timing function on the same
//   control points and the same inputs (the progress of 60 frames, with a transition's tolerance).
// Medians of interleaved rounds. The headline lines come last: bezier_vs_platform_ratio,
// transition_frame_us (both halves, per component and frame).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/component/animation/VLTransition.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/component/manager/VLDisplayLinkManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/view/VLView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

using Steady = std::chrono::steady_clock;
using platform::Value;

double microsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::micro>(Steady::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kComponents = 100;
constexpr int kFrames = 60;
constexpr int kRounds = 11;

// Runs the main loop until everything the component thread posted before now has run there.
void drainMain() {
    std::atomic<bool> done{false};
    VLPerformBlockSyncOnComponentThread([&] { VLPerformBlockOnMainThread([&] { done.store(true); }); });
    while (!done.load()) {
        platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode, 0.01);
    }
}

// Runs what is ready on the main loop now (the frames' view halves).
void runMainNow() {
    while (platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode, 0) ==
           platform::RunLoop::RunResult::HandledSource) {
    }
}

Value body() {
    Value boxes = Value::array();
    for (int i = 0; i < kComponents; ++i) {
        Value style = Value::dictionary({{"width", 60},
                                         {"height", 20},
                                         {"margin", 2},
                                         {"backgroundColor", "#1e88e5"},
                                         {"opacity", 1},
                                         {"transform", "rotate(0deg)"},
                                         {"transitionProperty", "width,opacity,transform"},
                                         {"transitionDuration", "1000"},
                                         // Longer than the run: the frames are drawn by the rounds below.
                                         {"transitionDelay", "100000000"},
                                         {"transitionTimingFunction", "ease-in-out"}});
        boxes.asArray()->addObject(Value::dictionary({{"type", "div"},
                                                      {"ref", "b" + std::to_string(i)},
                                                      {"style", style},
                                                      {"attr", Value::dictionary()},
                                                      {"event", Value::array()}}));
    }
    return Value::dictionary(
        {{"type", "div"},
         {"ref", "_root"},
         {"style", Value::dictionary({{"backgroundColor", "#ffffff"}, {"flexDirection", "row"}, {"flexWrap", "wrap"}})},
         {"attr", Value::dictionary()},
         {"event", Value::array()},
         {"children", boxes}});
}

struct FrameFigures {
    double componentThread = 0;
    double mainThread = 0;
};

// One round: every transition gets a new target, then all 60 frames of all 100 are drawn.
FrameFigures frameRound(const std::string& pageId, const std::vector<std::shared_ptr<VLComponent>>& components,
                        int round) {
    const bool out = round % 2 == 0;
    const Value target = Value::dictionary({{"width", out ? 120 : 60},
                                            {"opacity", out ? 0.2 : 1},
                                            {"transform", out ? "rotate(90deg) scale(1.5)" : "rotate(0deg)"}});
    std::vector<std::shared_ptr<VLTransition>> transitions;
    VLPerformBlockSyncOnComponentThread([&] {
        for (const auto& component : components) {
            VLCoreBridge::callUpdateStyle(pageId, component->ref(), target);
            transitions.push_back(std::dynamic_pointer_cast<VLTransition>(component->transition()));
        }
    });
    drainMain();
    FrameFigures figures;
    for (int frame = 0; frame < kFrames; ++frame) {
        VLPerformBlockSyncOnComponentThread([&] {
            const auto start = Steady::now();
            for (const auto& transition : transitions) {
                transition->_handleTransitionDisplayLink();
            }
            figures.componentThread += microsSince(start);
        });
        const auto start = Steady::now();
        runMainNow();
        figures.mainThread += microsSince(start);
    }
    // The tick after the last frame ends each transition.
    VLPerformBlockSyncOnComponentThread([&] {
        for (const auto& transition : transitions) {
            transition->_handleTransitionDisplayLink();
        }
    });
    drainMain();
    figures.componentThread /= kComponents * kFrames;
    figures.mainThread /= kComponents * kFrames;
    return figures;
}

// Nanoseconds per evaluation over the same inputs for both solvers.
struct CurveFigures {
    double ours = 0;
    double platform = 0;
};

CurveFigures curveRound() {
    const double points[][4] = {
        {0.25, 0.1, 0.25, 1}, {0.42, 0, 1, 1}, {0, 0, 0.58, 1}, {0.42, 0, 0.58, 1}, {0.68, -0.55, 0.27, 1.55},
    };
    constexpr int kRepeats = 400;
    // A 1,000 ms transition's tolerance.
    constexpr double kEpsilon = 1.0 / (1000.0 * 1000.0);
    CurveFigures figures;
    volatile double sink = 0;
    int evaluations = 0;
    for (const auto& p : points) {
        auto ours = VLTransition::create();
        ours->unitBezierp1x(p[0], p[1], p[2], p[3]);
        const auto theirs = platform::MediaTimingFunction::withControlPoints(p[0], p[1], p[2], p[3]);
        auto start = Steady::now();
        double total = 0;
        for (int r = 0; r < kRepeats; ++r) {
            for (int n = 0; n < kFrames - 1; ++n) {
                total += ours->solveWithx((n + 1) / static_cast<double>(kFrames), kEpsilon);
            }
        }
        figures.ours += microsSince(start) * 1000;
        sink = sink + total;
        start = Steady::now();
        total = 0;
        for (int r = 0; r < kRepeats; ++r) {
            for (int n = 0; n < kFrames - 1; ++n) {
                total += theirs.evaluate((n + 1) / static_cast<double>(kFrames), kEpsilon);
            }
        }
        figures.platform += microsSince(start) * 1000;
        sink = sink + total;
        evaluations += kRepeats * (kFrames - 1);
    }
    figures.ours /= evaluations;
    figures.platform /= evaluations;
    return figures;
}

} // namespace

int main() {
    VLCoreBridge::install();
    VLComponentManager::install();
    VLComponentFactory::registerComponent("div", "VLDivComponent", Value::dictionary());

    auto instance = VLSDKInstance::create();
    instance->storeFrame(platform::Rect(0, 0, 375, 812));
    auto rootView = VLView::create(platform::Rect(0, 0, 375, 812));
    instance->setRootView(rootView);
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();
    window->addSubview(rootView);
    drainMain();
    const std::string pageId = instance->instanceId();

    std::vector<std::shared_ptr<VLComponent>> components;
    VLPerformBlockSyncOnComponentThread([&] {
        VLCoreBridge::callCreateBody(pageId, body());
        // One layout pass places the views; after it the page's display tick stays off, so no frame
        // below includes layout.
        manager->handleDisplayLink();
        VLDisplayLinkManager::sharedInstance().unregisterDisplayClient(manager);
        for (int i = 0; i < kComponents; ++i) {
            components.push_back(manager->vlComponentForRef("b" + std::to_string(i)));
        }
    });
    drainMain();

    std::vector<double> componentHalf, mainHalf, total, ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        const FrameFigures frames = frameRound(pageId, components, round);
        componentHalf.push_back(frames.componentThread);
        mainHalf.push_back(frames.mainThread);
        total.push_back(frames.componentThread + frames.mainThread);
        const CurveFigures curve = curveRound();
        ours.push_back(curve.ours);
        theirs.push_back(curve.platform);
    }

    VLPerformBlockSyncOnComponentThread([&] {
        manager->unload();
        VellCore::RenderManager::GetInstance().ClosePage(pageId);
    });
    components.clear();
    drainMain();

    std::printf("component_thread_frame_us: %.3f\n", median(componentHalf));
    std::printf("main_thread_frame_us: %.3f\n", median(mainHalf));
    std::printf("bezier_ns: %.1f\n", median(ours));
    std::printf("platform_bezier_ns: %.1f\n", median(theirs));
    std::printf("bezier_vs_platform_ratio: %.3f\n", median(ours) / median(theirs));
    std::printf("transition_frame_us: %.3f\n", median(total));
    return 0;
}
