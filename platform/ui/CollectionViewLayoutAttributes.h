#pragma once
// Where a collection view shows one element: a cell (an item) or a supplementary view of some kind (a
// header, a footer) at an index path, with its frame in the content, its z-index, hidden flag and alpha.
// Layouts answer them; the collection view applies them to the element's view. Layouts with elements of
// their own kind subclass them and extend copy(), so that a copy keeps what the subclass adds.

#include "platform/foundation/IndexPath.h"
#include "platform/graphics/Rect.h"

#include <memory>
#include <string>

namespace platform {

// What an element is (the platform's numbers).
enum class CollectionElementCategory {
    Cell = 0,
    SupplementaryView = 1,
};

class CollectionViewLayoutAttributes {
public:
    static std::shared_ptr<CollectionViewLayoutAttributes> forCell(const IndexPath& indexPath);
    static std::shared_ptr<CollectionViewLayoutAttributes> forSupplementaryView(std::string kind,
                                                                                const IndexPath& indexPath);
    // The kind is empty for cells.
    CollectionViewLayoutAttributes(CollectionElementCategory category, std::string kind, const IndexPath& indexPath);
    CollectionViewLayoutAttributes(const CollectionViewLayoutAttributes&) = default;
    CollectionViewLayoutAttributes& operator=(const CollectionViewLayoutAttributes&) = default;
    virtual ~CollectionViewLayoutAttributes() = default;

    // A new object with the same values; subclasses answer their own class.
    virtual std::shared_ptr<CollectionViewLayoutAttributes> copy() const;
    // For logs: "<CollectionViewLayoutAttributes: 0x…> index path: ({length = 2, path = 0 - 3}); frame = (0 0;
    // 375 100)", then the element kind of a supplementary view, and the z-index, "hidden = YES" and the alpha
    // where they differ from their defaults. Subclasses name themselves and add what they carry.
    virtual std::string description() const;

    CollectionElementCategory representedElementCategory() const { return category_; }
    const std::string& representedElementKind() const { return kind_; }
    const IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(const IndexPath& indexPath) { indexPath_ = indexPath; }

    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame) { frame_ = frame; }
    Point center() const { return Point(frame_.midX(), frame_.midY()); }
    Size size() const { return frame_.size; }
    // Elements of a higher z-index are drawn over those of a lower one.
    long zIndex() const { return zIndex_; }
    void setZIndex(long zIndex) { zIndex_ = zIndex; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }

protected:
    // The description under another class name.
    std::string descriptionWithClassName(const std::string& className) const;

private:
    CollectionElementCategory category_;
    std::string kind_;
    IndexPath indexPath_;
    Rect frame_;
    long zIndex_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
};

} // namespace platform
