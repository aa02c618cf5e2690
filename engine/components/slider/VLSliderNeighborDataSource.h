#pragma once
// Where a neighbour slider view takes its items from: the count, the view of each item (offered an
// unloaded view back for reuse) and, optionally, placeholders for the ends of a strip that does not wrap.

#include <cstdint>
#include <memory>

namespace platform {
class View;
}
class VLSliderNeighborView;

class VLSliderNeighborDataSource {
public:
    virtual ~VLSliderNeighborDataSource() = default;
    virtual int64_t numberOfItemsInSliderNeighbor(VLSliderNeighborView& slider) = 0;
    // The view of the item; none is replaced by an empty view. `reusingView` is an unloaded item view or none.
    virtual std::shared_ptr<platform::View>
    sliderNeighborViewForItemAtIndex(VLSliderNeighborView& slider, int64_t index,
                                     const std::shared_ptr<platform::View>& reusingView) = 0;
    // Whether numberOfPlaceholdersInsliderNeighbor is answered (the view asks before calling it).
    virtual bool answersNumberOfPlaceholders() const { return false; }
    virtual int64_t numberOfPlaceholdersInsliderNeighbor(VLSliderNeighborView& slider) {
        (void)slider;
        return 0;
    }
    virtual std::shared_ptr<platform::View>
    sliderNeighborPlaceholderViewAtIndex(VLSliderNeighborView& slider, int64_t index,
                                         const std::shared_ptr<platform::View>& reusingView) {
        (void)slider;
        (void)index;
        return reusingView;
    }
};
