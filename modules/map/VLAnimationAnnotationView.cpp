/*
 * Plays a grow-in effect on a marker by collapsing its frame to a point and animating it back,
 * with the window change as the trigger.
 */
#include "modules/map/VLAnimationAnnotationView.h"

std::shared_ptr<VLAnimationAnnotationView>
VLAnimationAnnotationView::make(std::shared_ptr<platform::MapAnnotation> annotation, std::string reuseIdentifier) {
    return std::make_shared<VLAnimationAnnotationView>(std::move(annotation), std::move(reuseIdentifier));
}

void VLAnimationAnnotationView::willMoveToWindow(const std::shared_ptr<platform::Window>& newWindow) {
    AnnotationView::willMoveToWindow(newWindow);
    if (growAnimationAnnotation_) {
        showMarkerAnimation();
    }
}

void VLAnimationAnnotationView::showMarkerAnimation() {
    const platform::Rect frame = this->frame();
    // A frame at (10, 20) of 40 by 60 collapses to the point (30, 50).
    setFrame(platform::Rect(frame.origin.x + frame.width() * 0.5, frame.origin.y + frame.height() * 0.5, 0, 0));
    // Held weakly, so the animation block doesn't keep the view alive.
    std::weak_ptr<platform::View> weakSelf = shared_from_this();
    platform::View::animate(kGrowDuration, [weakSelf, frame] {
        if (auto self = weakSelf.lock()) {
            self->setFrame(frame);
        }
    });
}
