// Animation figures, each the median of rounds on a virtual clock (the figures are the cost of the
// work, not of waiting):
// - the presentation copies of 1,000 layers, each running three animations (opacity,
//   transform.rotation.z, bounds.size.width, default timing), computed once per frame over 600 frames;
// - 100 display links on one run loop over 600 frames, per tick;
// - one timing-function evaluation of the default curve.
// The headline lines come last: presentation_ms_per_frame_1k, display_link_us_per_tick, timing_solve_ns.

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/Transaction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace platform;

namespace {

using Steady = std::chrono::steady_clock;

double seconds(Steady::time_point from) {
    return std::chrono::duration<double>(Steady::now() - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kFrames = 600;

std::shared_ptr<BasicAnimation> animation(const char* keyPath, double from, double to) {
    auto a = BasicAnimation::create(keyPath);
    a->setFromValue(from);
    a->setToValue(to);
    a->setDuration(kFrames / 60.0);
    a->setTimingFunction(MediaTimingFunction::defaultCurve());
    return a;
}

// Milliseconds per frame for the presentation copies of every layer.
double presentationRound(VirtualClock& clock) {
    std::vector<std::shared_ptr<Layer>> layers;
    Transaction::begin();
    Transaction::setDisableActions(true);
    for (int i = 0; i < 1000; ++i) {
        auto layer = Layer::create();
        layer->setFrame({static_cast<double>(i % 40) * 10, static_cast<double>(i / 40) * 10, 8, 8});
        layer->setBackgroundColor(Color::deviceRGB(0.2, 0.4, 0.6, 1));
        layer->addAnimation(animation("opacity", 0, 1), "fade");
        layer->addAnimation(animation("transform.rotation.z", 0, M_PI), "turn");
        layer->addAnimation(animation("bounds.size.width", 8, 16), "grow");
        layers.push_back(std::move(layer));
    }
    Transaction::commit();
    const double start = clock.mediaTime();
    double sink = 0;
    const auto began = Steady::now();
    for (int frame = 1; frame <= kFrames; ++frame) {
        clock.advanceTo(start + frame / 60.0);
        for (const auto& layer : layers) {
            sink += layer->presentation()->opacity();
        }
    }
    const double elapsed = seconds(began);
    for (const auto& layer : layers) {
        layer->removeAllAnimations();
    }
    if (sink < 0) {
        std::printf("%f\n", sink);
    }
    return elapsed * 1000 / kFrames;
}

long long gTicks = 0;

// Microseconds per tick for 100 links on the main run loop.
double displayLinkRound(VirtualClock& clock) {
    long long& ticks = gTicks;
    ticks = 0;
    std::vector<std::shared_ptr<DisplayLink>> links;
    for (int i = 0; i < 100; ++i) {
        auto link = DisplayLink::create([&ticks](DisplayLink&) { ++ticks; });
        link->addToRunLoop(RunLoop::main(), RunLoop::kDefaultMode);
        links.push_back(std::move(link));
    }
    auto loop = RunLoop::main();
    const double start = std::floor(clock.mediaTime() * 60) / 60;
    const auto began = Steady::now();
    for (int frame = 1; frame <= kFrames; ++frame) {
        clock.advanceTo(start + frame / 60.0 + 1e-9);
        while (loop->runMode(RunLoop::kDefaultMode, clock.mediaTime()) == RunLoop::RunResult::HandledSource) {
        }
    }
    const double elapsed = seconds(began);
    for (const auto& link : links) {
        link->invalidate();
    }
    return ticks > 0 ? elapsed * 1e6 / static_cast<double>(ticks) : 0;
}

double timingRound() {
    const MediaTimingFunction curve = MediaTimingFunction::defaultCurve();
    constexpr int kEvaluations = 1000000;
    double sink = 0;
    const auto began = Steady::now();
    for (int i = 0; i < kEvaluations; ++i) {
        sink += curve.evaluate((i % 997) / 997.0, 1.0 / 300000);
    }
    const double elapsed = seconds(began);
    if (sink < 0) {
        std::printf("%f\n", sink);
    }
    return elapsed * 1e9 / kEvaluations;
}

} // namespace

int main() {
    auto clock = std::make_shared<VirtualClock>();
    Clock::setCurrent(clock);
    std::vector<double> presentation, links, timing;
    for (int round = 0; round < 5; ++round) {
        presentation.push_back(presentationRound(*clock));
        links.push_back(displayLinkRound(*clock));
        timing.push_back(timingRound());
    }
    // Drops the main loop's pending timers and blocks before the clock goes.
    while (RunLoop::main()->runMode(RunLoop::kDefaultMode, clock->mediaTime()) == RunLoop::RunResult::HandledSource) {
    }
    Clock::setCurrent(nullptr);
    std::printf("layers = 1000, animations per layer = 3, frames = %d\n", kFrames);
    std::printf("display links = 100, frames = %d, ticks in the last round = %lld\n", kFrames, gTicks);
    std::printf("presentation_ms_per_frame_1k: %.3f\n", median(presentation));
    std::printf("display_link_us_per_tick: %.3f\n", median(links));
    std::printf("timing_solve_ns: %.1f\n", median(timing));
    return 0;
}
