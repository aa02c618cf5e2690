#pragma once
// The recycle list's collection view: after an animated offset change that moves the content, the list
// reports "scrollstart" (the scroller's payload in page units) to the page and to its hook.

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

private:
    std::weak_ptr<VLScrollerComponent> list_;
};
