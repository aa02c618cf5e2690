/*
 * Builds the annotation's view and fits it to its picture while keeping its centre in place.
 */
#include "platform/device/AnnotationView.h"

namespace platform {

std::shared_ptr<AnnotationView> AnnotationView::make(std::shared_ptr<MapAnnotation> annotation,
                                                     std::string reuseIdentifier) {
    return std::make_shared<AnnotationView>(std::move(annotation), std::move(reuseIdentifier));
}

AnnotationView::AnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {}

void AnnotationView::setImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    // Read before the bounds change and written back last, so a new size leaves the centre
    // unmoved. A null picture clears the contents but keeps the previous bounds and scale.
    const Point center = this->center();
    if (image_) {
        setBounds(Rect(Point(), image_->size()));
        layer()->setContentsScale(image_->scale());
    }
    layer()->setContents(image_);
    setCenter(center);
}

} // namespace platform
