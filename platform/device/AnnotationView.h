#pragma once
// The view that draws an annotation on a map: its picture (the view takes the picture's size), whether a
// tap shows a callout with the annotation's title, an offset of its centre from the annotation's point,
// and a z index (higher in front). Views made under a reuse identifier go back to the map's reuse queue
// when their annotation leaves the map. Main thread only.

#include "platform/device/MapAnnotation.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Point.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform {

class AnnotationView : public View {
public:
    static std::shared_ptr<AnnotationView> make(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier);
    AnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier);

    const std::shared_ptr<MapAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<MapAnnotation> annotation) { annotation_ = std::move(annotation); }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool can) { canShowCallout_ = can; }
    Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(Point offset) { centerOffset_ = offset; }
    long zIndex() const { return zIndex_; }
    void setZIndex(long zIndex) { zIndex_ = zIndex; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }

    const std::shared_ptr<const Image>& image() const { return image_; }
    // The picture becomes the view's contents and its size the view's.
    void setImage(std::shared_ptr<const Image> image);

    // Called when the map takes the view out of its reuse queue for another annotation.
    virtual void prepareForReuse() {}

private:
    std::shared_ptr<MapAnnotation> annotation_;
    std::string reuseIdentifier_;
    std::shared_ptr<const Image> image_;
    Point centerOffset_;
    long zIndex_ = 0;
    bool canShowCallout_ = false;
    bool selected_ = false;
};

} // namespace platform
