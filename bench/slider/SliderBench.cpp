// The neighbour slider's tick on virtual time, each figure the median of interleaved rounds. A strip of
// 100 items 12 points wide in a 375-point view keeps its most, 30, loaded, with a delegate that hears every
// scroll and an indicator. A round of the strip is a scripted scroll 40 items round in 3 s, 180 ticks,
// each tick's step timed (the eased offset, then didScroll: the wrap, loading and unloading as the window
// moves, the 30 container transforms, the delegate and the indicator). A round of the direct form sets the
// same centres, transforms, opacities, rasterisation scales, touch and hidden flags on the same 30
// containers in one transaction with actions off, 180 times. The rounds alternate.
// The headline lines come last: neighbor_tick_vs_direct_ratio, neighbor_tick_us.
#include "bench/support/BenchTiming.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLSliderNeighborDataSource.h"
#include "engine/components/slider/VLSliderNeighborDelegate.h"
#include "engine/components/slider/VLSliderNeighborView.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Transform3D.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;

constexpr int kItems = 100;
constexpr double kItemWidth = 12;
constexpr int kTicks = 180;
constexpr double kScrollSeconds = kTicks / 60.0;
constexpr int kDistance = 40;
constexpr int kRounds = 15;

class Items : public VLSliderNeighborDataSource {
public:
    Items() {
        for (int i = 0; i < kItems; ++i) {
            views.push_back(platform::View::create(platform::Rect(0, 0, kItemWidth, 200)));
        }
    }
    int64_t numberOfItemsInSliderNeighbor(VLSliderNeighborView&) override { return kItems; }
    std::shared_ptr<platform::View> sliderNeighborViewForItemAtIndex(VLSliderNeighborView&, int64_t index,
                                                                     const std::shared_ptr<platform::View>&) override {
        ++loads;
        return views[static_cast<size_t>(index)];
    }
    std::vector<std::shared_ptr<platform::View>> views;
    long loads = 0;
};

class Listener : public VLSliderNeighborDelegate {
public:
    void sliderNeighborDidScroll(VLSliderNeighborView& slider) override { last = slider.scrollOffset(); }
    void sliderNeighborDidScrollToItemAtIndex(VLSliderNeighborView&, int64_t index) override { target = index; }
    bool answersDidScrollToItemAtIndex() const override { return true; }
    double last = 0;
    int64_t target = 0;
};

// Microseconds per tick of one scripted scroll, the clock moved between the ticks.
double stripRound(platform::VirtualTime& time, VLSliderNeighborView& strip) {
    const int64_t target = (strip.currentItemIndex() + kDistance) % kItems;
    strip.scroll2ItemViewAtIndexDuration(target, kScrollSeconds);
    // The ticks come from here, not from the view's timer.
    strip.stopAnimation();
    double total = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
        time.clock().advanceBy(1.0 / 60);
        const auto start = Clock::now();
        strip.step();
        total += microsSince(start);
    }
    return total / kTicks;
}

// Microseconds per pass of setting the containers' state directly.
double directRound(const std::vector<std::shared_ptr<platform::View>>& containers, const platform::Point& centre) {
    double total = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
        const double fraction = tick / static_cast<double>(kTicks);
        const auto start = Clock::now();
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        for (size_t i = 0; i < containers.size(); ++i) {
            const auto& container = containers[i];
            const auto& layer = container->layer();
            const double offset = static_cast<double>(i) - 15 + fraction;
            layer->setOpacity(1);
            container->setCenter(centre);
            container->setUserInteractionEnabled(i == 15);
            layer->setRasterizationScale(3);
            platform::Transform3D transform;
            transform.m34 = -0.002;
            layer->setTransform(transform.translated(offset * kItemWidth, 0, 0));
            container->setHidden(false);
        }
        platform::Transaction::commit();
        total += microsSince(start);
    }
    return total / kTicks;
}

} // namespace

int main() {
    platform::VirtualTime time;
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();

    auto items = std::make_shared<Items>();
    auto listener = std::make_shared<Listener>();
    auto strip = VLSliderNeighborView::create(platform::Rect(0, 100, 375, 200));
    window->addSubview(strip);
    strip->setDelegate(listener);
    strip->setDataSource(items);
    auto dots = VLIndicatorView::create(platform::Rect(0, 180, 375, 20));
    strip->addSubview(dots);
    strip->setIndicator(dots);
    time.runUntil([&] { return !strip->timer(); }, 5);
    std::printf("loaded items: %lld of %d\n", static_cast<long long>(strip->visibleItemViews().size()), kItems);

    // The direct form's own containers, as many as the strip loads, in a view of the same size.
    auto plain = platform::View::create(platform::Rect(0, 300, 375, 200));
    window->addSubview(plain);
    std::vector<std::shared_ptr<platform::View>> containers;
    for (size_t i = 0; i < strip->visibleItemViews().size(); ++i) {
        auto container = platform::View::create(platform::Rect(0, 0, kItemWidth, 200));
        container->addSubview(platform::View::create(platform::Rect(0, 0, kItemWidth, 200)));
        plain->addSubview(container);
        containers.push_back(container);
    }
    const platform::Point centre(187.5, 100);

    std::vector<double> ticks, direct;
    const long loadsBefore = items->loads;
    for (int round = 0; round < kRounds; ++round) {
        ticks.push_back(stripRound(time, *strip));
        direct.push_back(directRound(containers, centre));
    }
    const double tick = median(ticks);
    const double plainPass = median(direct);
    std::printf("items loaded per round: %.1f, containers afterwards: %zu\n",
                static_cast<double>(items->loads - loadsBefore) / kRounds, strip->contentView()->subviews().size());
    std::printf("direct_pass_us: %.3f\n", plainPass);
    std::printf("neighbor_tick_vs_direct_ratio: %.3f\n", tick / plainPass);
    std::printf("neighbor_tick_us: %.3f\n", tick);
    return 0;
}
