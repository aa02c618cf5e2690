#pragma once
// The fixture of the neighbour slider view's own tests: the view in a window (375 × 200 at y 100), a
// data source of plain item views of a chosen size (made once per index, so a test can find them), and a
// delegate that records what it hears, with the media time, and answers the two reports the view asks
// before sending.

#include "engine/components/slider/VLSliderNeighborDataSource.h"
#include "engine/components/slider/VLSliderNeighborDelegate.h"
#include "engine/components/slider/VLSliderNeighborView.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/testing/TouchInjector.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Window;
}

namespace neighbortest {

class ItemSource : public VLSliderNeighborDataSource {
public:
    int64_t numberOfItemsInSliderNeighbor(VLSliderNeighborView&) override { return count; }
    std::shared_ptr<platform::View> sliderNeighborViewForItemAtIndex(VLSliderNeighborView&, int64_t index,
                                                                     const std::shared_ptr<platform::View>&) override;
    // The view of an index, made on first use.
    std::shared_ptr<platform::View> item(int64_t index);
    // A new item at the index (the later ones move up), and the item at the index gone (the later ones
    // move down), as a page's list of items changes.
    void insertItem(int64_t index);
    void removeItem(int64_t index);
    int64_t count = 0;
    platform::Size size{300, 200};
    // How often each index was asked for.
    std::map<int64_t, int> asked;

private:
    std::map<int64_t, std::shared_ptr<platform::View>> views_;
};

class RecordingDelegate : public VLSliderNeighborDelegate {
public:
    void sliderNeighborWillBeginScrollingAnimation(VLSliderNeighborView&) override { note("willBeginScrolling"); }
    void sliderNeighborDidEndScrollingAnimation(VLSliderNeighborView&) override { note("didEndScrolling"); }
    void sliderNeighborDidScroll(VLSliderNeighborView& slider) override;
    void sliderNeighborCurrentItemIndexDidChange(VLSliderNeighborView&, int64_t from, int64_t to) override;
    bool answersCurrentItemIndexDidChange() const override { return true; }
    void sliderNeighborWillBeginDragging(VLSliderNeighborView&) override { note("willBeginDragging"); }
    void sliderNeighborDidEndDragging(VLSliderNeighborView&, bool decelerate) override;
    void sliderNeighborWillBeginDecelerating(VLSliderNeighborView&) override { note("willBeginDecelerating"); }
    void sliderNeighborDidEndDecelerating(VLSliderNeighborView&) override { note("didEndDecelerating"); }
    void sliderNeighborDidSelectItemAtIndex(VLSliderNeighborView&, int64_t index) override;
    void sliderNeighborDidScrollToItemAtIndex(VLSliderNeighborView&, int64_t index) override;
    bool answersDidScrollToItemAtIndex() const override { return true; }

    // What was heard, as "name" or "name <detail>", with the media time of each.
    std::vector<std::string> lines;
    std::vector<double> times;
    // The targets reported, in order.
    std::vector<int64_t> scrolledTo;
    // (media time, offset) of every did-scroll.
    std::vector<std::pair<double, double>> offsets;
    void clear();
    bool heard(const std::string& line) const;

private:
    void note(std::string line);
};

class NeighborViewTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A slider of `count` items of `size`, laid out and idle (its first scroll has run out).
    void make(int64_t count, platform::Size size = platform::Size(300, 200));
    // Lets the running motion finish.
    void settleMotion();
    // The container of an item, and its layer's sideways shift.
    std::shared_ptr<platform::View> containerOf(int64_t index) const;
    double shiftOf(int64_t index) const;

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<VLSliderNeighborView> slider_;
    std::shared_ptr<ItemSource> source_;
    std::shared_ptr<RecordingDelegate> delegate_;
    std::unique_ptr<platform::TouchInjector> touches_;
};

} // namespace neighbortest
