/*
 * Shows one image at a time as the layer's contents: a still, or the frame that a repeating timer
 * picks from the time elapsed since the animation started. The presence of the timer is what
 * counts as animating, so starting creates it and stopping drops it before the still returns. A
 * list of animation images takes precedence over the frames of an animated image, in choosing both
 * the frames and the length of a pass.
 */
#include "platform/ui/ImageView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/MainThread.h"

#include <cmath>

namespace platform {

std::shared_ptr<ImageView> ImageView::create(std::shared_ptr<const Image> image) {
    auto view = std::make_shared<ImageView>();
    if (image) {
        // The frame takes the size of the image as given, before setImage lets the hook replace
        // it.
        view->setFrame(Rect(Point(), image->size()));
    }
    view->setImage(std::move(image));
    return view;
}

// The run loop was given the timer too, so dropping the view's own reference is not relied on to
// stop it.
ImageView::~ImageView() {
    if (timer_) {
        timer_->invalidate();
    }
}

namespace {

ImageView::ImageHook& imageHook() {
    static ImageView::ImageHook hook;
    return hook;
}

} // namespace

void ImageView::setImageHook(ImageHook hook) {
    assertMainThread();
    imageHook() = std::move(hook);
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    assertMainThread();
    if (const ImageHook& hook = imageHook()) {
        image = hook(*this, std::move(image));
    }
    // Read before stopAnimating, which clears the timer that isAnimating looks at.
    bool wasAnimating = isAnimating();
    stopAnimating();
    image_ = std::move(image);
    showStill();
    // An animated image plays by itself only when no animation images are set; with such a list,
    // playback resumes only if it was running before.
    if ((image_ && image_->isAnimated() && animationImages_.empty()) || (wasAnimating && !animationImages_.empty())) {
        startAnimating();
    }
}

void ImageView::setHighlightedImage(std::shared_ptr<const Image> image) {
    highlightedImage_ = std::move(image);
    showStill();
}

void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    if (!isAnimating()) {
        showStill();
    }
}

// Playback stops while the old list is still in place, and the new list waits for a call to
// startAnimating.
void ImageView::setAnimationImages(std::vector<std::shared_ptr<const Image>> images) {
    stopAnimating();
    animationImages_ = std::move(images);
}

void ImageView::show(std::shared_ptr<const Image> image) {
    shown_ = std::move(image);
    layer()->setContents(shown_);
    layer()->setContentsScale(shown_ ? shown_->scale() : 1);
}

// The highlighted image is used only when the view is highlighted and has one; otherwise the
// normal image shows, and with neither the layer's contents become null.
void ImageView::showStill() {
    std::shared_ptr<const Image> still = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    // An animated image shows its first frame when still.
    if (still && still->isAnimated() && !still->frames().empty()) {
        still = still->frames().front();
    }
    show(still);
}

const std::vector<std::shared_ptr<const Image>>& ImageView::frames() const {
    if (!animationImages_.empty()) {
        return animationImages_;
    }
    static const std::vector<std::shared_ptr<const Image>> none;
    return image_ && image_->isAnimated() ? image_->frames() : none;
}

// An animated image's own duration wins over animationDuration_. Without either, ten frames last
// 10 / 30, about 0.33 s.
double ImageView::passDuration() const {
    if (animationImages_.empty() && image_ && image_->isAnimated() && image_->duration() > 0) {
        return image_->duration();
    }
    if (animationDuration_ > 0) {
        return animationDuration_;
    }
    return static_cast<double>(frames().size()) / 30.0;
}

void ImageView::startAnimating() {
    assertMainThread();
    if (isAnimating() || frames().empty()) {
        return;
    }
    startTime_ = Clock::current()->mediaTime();
    double interval = passDuration() / static_cast<double>(frames().size());
    // The timer's closure holds the view weakly, since the view owns the timer and a strong
    // capture would keep both alive.
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::create(interval > 0 ? interval : 1.0 / 30, true, [weak](Timer&) {
        if (auto self = std::static_pointer_cast<ImageView>(weak.lock())) {
            self->tick();
        }
    });
    RunLoop::main()->addTimer(timer_, RunLoop::kCommonModes);
    // The first frame shows at once, as the timer first fires a whole interval later.
    show(frames().front());
}

void ImageView::tick() {
    const auto& list = frames();
    double pass = passDuration();
    if (list.empty() || pass <= 0) {
        stopAnimating();
        return;
    }
    // The frame comes from the clock and not from a count of ticks, so late ticks skip frames
    // without slowing the animation.
    double elapsed = Clock::current()->mediaTime() - startTime_;
    double passes = elapsed / pass;
    if (repeatCount_ > 0 && passes >= static_cast<double>(repeatCount_)) {
        stopAnimating();
        return;
    }
    // With a pass of 0.5 s and 1.35 s elapsed, passes is 2.7 and within is 0.35; five equal frames
    // then give index 3.
    double within = elapsed - std::floor(passes) * pass;
    // Frames of a decoded animation keep their own delays; others share the pass equally.
    size_t index = 0;
    if (animationImages_.empty() && image_ && image_->frameDelays().size() == list.size()) {
        double t = 0;
        // The loop stops short of the last frame, which takes whatever time remains. Delays of 0.1
        // and 0.3 at 0.2 s give index 1.
        for (index = 0; index + 1 < list.size(); ++index) {
            t += image_->frameDelays()[index];
            if (within < t) {
                break;
            }
        }
    } else {
        // The clamp covers rounding that would bring within / pass up to 1 and the index past the
        // end.
        index = std::min(list.size() - 1, static_cast<size_t>(within / pass * static_cast<double>(list.size())));
    }
    show(list[index]);
}

void ImageView::stopAnimating() {
    if (!timer_) {
        return;
    }
    timer_->invalidate();
    // Cleared before showStill so that the view no longer counts as animating.
    timer_.reset();
    showStill();
}

Size ImageView::sizeThatFits(Size size) const {
    (void)size;
    return image_ ? image_->size() : Size();
}

std::optional<Size> ImageView::intrinsicContentSize() const {
    if (!image_) {
        return std::nullopt;
    }
    return image_->size();
}

} // namespace platform
