#pragma once
// The recycle list's collection view: after an animated offset change that moves the content, the list
// reports "scrollstart" (the scroller's payload in page units) to the page and to its hook; its pan takes
// a touch only when the list's stop-propagation answer lets it.

#include "platform/ui/CollectionView.h"

#include <memory>

class VLScrollerComponent;

class VLRecycleListComponentView : public platform::CollectionView {
public:
    explicit VLRecycleListComponentView(std::shared_ptr<platform::CollectionViewLayout> layout)
        : platform::CollectionView(std::move(layout)) {}
    void setList(const std::shared_ptr<VLScrollerComponent>& list) { list_ = list; }
    using platform::CollectionView::setContentOffset;
    void setContentOffset(platform::Point offset, bool animated) override;
    // The list's requestGestureShouldStopPropagation when it answers one; otherwise every touch.
    bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;

private:
    std::weak_ptr<VLScrollerComponent> list_;
};
