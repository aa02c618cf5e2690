#pragma once
// The annotation view of a marker with an icon: while `growAnimationAnnotation` is set, the view grows
// from its centre to its full frame over one second each time it is about to move into a window (or out
// of one: the window is not looked at). Main thread only.

#include "platform/device/AnnotationView.h"

#include <memory>
#include <string>

class VLAnimationAnnotationView : public platform::AnnotationView {
public:
    static constexpr double kGrowDuration = 1;

    static std::shared_ptr<VLAnimationAnnotationView> make(std::shared_ptr<platform::MapAnnotation> annotation,
                                                           std::string reuseIdentifier);
    using AnnotationView::AnnotationView;

    bool growAnimationAnnotation() const { return growAnimationAnnotation_; }
    void setGrowAnimationAnnotation(bool grow) { growAnimationAnnotation_ = grow; }

    void willMoveToWindow(const std::shared_ptr<platform::Window>& newWindow) override;
    // From a zero size at the frame's centre back to the frame.
    void showMarkerAnimation();

private:
    bool growAnimationAnnotation_ = false;
};
