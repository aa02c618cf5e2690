#pragma once
// A view that a collection view shows for one element and takes back into a reuse queue, under its
// reuse identifier, when the element leaves: the base of cells and of supplementary views.
//
// Main thread only. Views that a collection view makes for a registered identifier carry that
// identifier; views made elsewhere carry none and are never queued.

#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform {

class CollectionViewLayoutAttributes;

class CollectionReusableView : public View {
public:
    static std::shared_ptr<CollectionReusableView> create(const Rect& frame = Rect());

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called when the view is dequeued again, before it is handed out; subclasses clear what an element set.
    virtual void prepareForReuse() {}
    // Takes the element's frame, z-index (as the layer's z position), hidden flag and alpha. Subclasses
    // that read more of their layout's attributes call this one.
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

private:
    friend class CollectionView;

    std::string reuseIdentifier_;
};

} // namespace platform
