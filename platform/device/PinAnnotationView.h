#pragma once
// The map kit's pin: an annotation view drawn as a pin of one of three colours, which may drop onto the
// map when it appears. Main thread only.

#include "platform/device/AnnotationView.h"

#include <memory>

namespace platform {

class PinAnnotationView : public AnnotationView {
public:
    enum class PinColor { Red = 0, Green = 1, Purple = 2 };

    // A red pin.
    static std::shared_ptr<PinAnnotationView> make(std::shared_ptr<MapAnnotation> annotation,
                                                   std::string reuseIdentifier);
    using AnnotationView::AnnotationView;

    PinColor pinColor() const { return pinColor_; }
    // Draws the pin in that colour.
    void setPinColor(PinColor color);
    bool animatesDrop() const { return animatesDrop_; }
    void setAnimatesDrop(bool drops) { animatesDrop_ = drops; }

    // The kit's pin picture (20 × 32 points at the screen's scale, its tip at the bottom centre), made once
    // per colour.
    static std::shared_ptr<const Image> defaultPinImage(PinColor color = PinColor::Red);

private:
    PinColor pinColor_ = PinColor::Red;
    bool animatesDrop_ = false;
};

} // namespace platform
