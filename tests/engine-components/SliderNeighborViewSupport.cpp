/*
 * Backs the slider tests with a data source of plain views keyed by index, a delegate that logs
 * what it hears, and the window they run in. The slider takes its views from the source and
 * reports to the delegate; tests then read the logs and the containers' transforms. make has to
 * run before a test touches the slider. A second make builds a new slider on the same source, so
 * views made earlier are handed out again.
 */
#include "tests/engine-components/SliderNeighborViewSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace neighbortest {

std::shared_ptr<platform::View> ItemSource::sliderNeighborViewForItemAtIndex(VLSliderNeighborView&, int64_t index,
                                                                             const std::shared_ptr<platform::View>&) {
    ++asked[index];
    return item(index);
}

// Size and tag are fixed when the view is made; a later change of size or index does not reach it.
std::shared_ptr<platform::View> ItemSource::item(int64_t index) {
    auto& view = views_[index];
    if (!view) {
        view = platform::View::create(platform::Rect(0, 0, size.width, size.height));
        view->setTag(static_cast<int>(index));
    }
    return view;
}

// Views at 0, 1, 2, 3 with an insert at 1 end up at 0, 2, 3, 4. Key 1 stays free, so the next
// request for it makes a new view.
void ItemSource::insertItem(int64_t index) {
    std::map<int64_t, std::shared_ptr<platform::View>> moved;
    for (auto& [key, view] : views_) {
        moved.emplace(key < index ? key : key + 1, view);
    }
    views_ = std::move(moved);
    ++count;
}

void ItemSource::removeItem(int64_t index) {
    std::map<int64_t, std::shared_ptr<platform::View>> moved;
    for (auto& [key, view] : views_) {
        if (key != index) {
            moved.emplace(key < index ? key : key - 1, view);
        }
    }
    views_ = std::move(moved);
    --count;
}

// Lines and times grow together, so the same position in both belongs to one report.
void RecordingDelegate::note(std::string line) {
    lines.push_back(std::move(line));
    times.push_back(platform::Clock::current()->mediaTime());
}

// Kept out of the lines, so that scroll frames do not come between reports compared in order.
void RecordingDelegate::sliderNeighborDidScroll(VLSliderNeighborView& slider) {
    offsets.emplace_back(platform::Clock::current()->mediaTime(), slider.scrollOffset());
}

void RecordingDelegate::sliderNeighborCurrentItemIndexDidChange(VLSliderNeighborView&, int64_t from, int64_t to) {
    note("currentItemIndexDidChange " + std::to_string(from) + " " + std::to_string(to));
}

void RecordingDelegate::sliderNeighborDidEndDragging(VLSliderNeighborView&, bool decelerate) {
    note(std::string("didEndDragging ") + (decelerate ? "decelerating" : "still"));
}

void RecordingDelegate::sliderNeighborDidSelectItemAtIndex(VLSliderNeighborView&, int64_t index) {
    note("didSelect " + std::to_string(index));
}

void RecordingDelegate::sliderNeighborDidScrollToItemAtIndex(VLSliderNeighborView&, int64_t index) {
    note("didScrollTo " + std::to_string(index));
    scrolledTo.push_back(index);
}

void RecordingDelegate::clear() {
    lines.clear();
    times.clear();
    scrolledTo.clear();
    offsets.clear();
}

bool RecordingDelegate::heard(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void NeighborViewTest::SetUp() {
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();
    touches_ = std::make_unique<platform::TouchInjector>(window_, time_);
    source_ = std::make_shared<ItemSource>();
    delegate_ = std::make_shared<RecordingDelegate>();
}

void NeighborViewTest::TearDown() {
    if (slider_) {
        slider_->stopAnimation();
        slider_->removeFromSuperview();
    }
    slider_.reset();
    touches_.reset();
    window_.reset();
    settle();
}

void NeighborViewTest::make(int64_t count, platform::Size size) {
    source_->count = count;
    source_->size = size;
    slider_ = VLSliderNeighborView::create(platform::Rect(0, 100, 375, 200));
    window_->addSubview(slider_);
    // The delegate is set before the first load, and its log is emptied only once that load's
    // motion has ended.
    slider_->setDelegate(delegate_);
    slider_->setDataSource(source_);
    settle();
    settleMotion();
    delegate_->clear();
}

void NeighborViewTest::settleMotion() {
    pumpUntil([&] { return !slider_->timer(); }, 5);
}

std::shared_ptr<platform::View> NeighborViewTest::containerOf(int64_t index) const {
    auto item = slider_->itemViewAtIndex(index);
    return item ? item->superview() : nullptr;
}

double NeighborViewTest::shiftOf(int64_t index) const {
    auto container = containerOf(index);
    // A missing container yields a number far from the expected shifts, so comparing it with 0 or
    // 300 fails.
    return container ? container->layer()->transform().m41 : -1e9;
}

} // namespace neighbortest
