#pragma once
// The collection view of a recycler. It tells its component (the view's vl_component link) after every
// layout pass, and it takes vertical offsets closer to 0 than half a point, and coordinates that are not
// numbers, as 0. When it goes it leaves its delegate, data source and the waterfall layout's link to it
// behind. The platform's collection view never moves its content offset by itself, so nothing more is
// needed to keep the content still.
//
// Main thread only.

#include "platform/ui/CollectionView.h"

class VLCollectionView : public platform::CollectionView {
public:
    static std::shared_ptr<VLCollectionView> create(const platform::Rect& frame,
                                                    std::shared_ptr<platform::CollectionViewLayout> layout);
    explicit VLCollectionView(std::shared_ptr<platform::CollectionViewLayout> layout);
    ~VLCollectionView() override;

    using platform::CollectionView::setContentOffset;
    void setContentOffset(platform::Point offset) override;
    void layoutSubviews() override;
};
