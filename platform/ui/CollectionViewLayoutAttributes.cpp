/*
 * Builds attributes objects, copies them and writes them out for logs. The two factories fix the
 * category, and a cell's factory passes an empty kind. Both description methods go through one
 * formatter, which takes the class name from its caller so that subclasses can reuse it.
 */
#include "platform/ui/CollectionViewLayoutAttributes.h"

#include <cstdio>

namespace platform {

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayoutAttributes::forCell(const IndexPath& indexPath) {
    return std::make_shared<CollectionViewLayoutAttributes>(CollectionElementCategory::Cell, std::string(), indexPath);
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewLayoutAttributes::forSupplementaryView(std::string kind, const IndexPath& indexPath) {
    return std::make_shared<CollectionViewLayoutAttributes>(CollectionElementCategory::SupplementaryView,
                                                            std::move(kind), indexPath);
}

CollectionViewLayoutAttributes::CollectionViewLayoutAttributes(CollectionElementCategory category, std::string kind,
                                                               const IndexPath& indexPath)
    : category_(category), kind_(std::move(kind)), indexPath_(indexPath) {}

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayoutAttributes::copy() const {
    // Makes an object of exactly this class, so a subclass that does not override this loses its
    // added fields in the copy.
    return std::make_shared<CollectionViewLayoutAttributes>(*this);
}

namespace {

// Ten significant digits without trailing zeros: 375.0 gives "375" and 0.1 gives "0.1". The
// longest finite results, such as -1.234567891e-300, take 17 characters and fit the buffer.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

} // namespace

std::string CollectionViewLayoutAttributes::description() const {
    return descriptionWithClassName("CollectionViewLayoutAttributes");
}

std::string CollectionViewLayoutAttributes::descriptionWithClassName(const std::string& className) const {
    char address[32];
    // The address tells apart two objects that carry equal values.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string text = "<" + className + ": " + address + "> index path: (" + indexPath_.description() +
                       "); frame = (" + number(frame_.origin.x) + " " + number(frame_.origin.y) + "; " +
                       number(frame_.size.width) + " " + number(frame_.size.height) + ")";
    if (category_ == CollectionElementCategory::SupplementaryView) {
        text += "; element kind: (" + kind_ + ")";
    }
    if (zIndex_ != 0) {
        text += "; zIndex = " + std::to_string(zIndex_);
    }
    if (hidden_) {
        text += "; hidden = YES";
    }
    if (alpha_ != 1) {
        text += "; alpha = " + number(alpha_);
    }
    return text;
}

} // namespace platform
