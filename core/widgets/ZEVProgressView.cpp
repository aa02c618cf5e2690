/*
 * Shows progress as one view inside another: the outer view is the track, and the inner one is
 * resized to a fraction of its width. Both progress setters store the fraction and take the new
 * rectangle from barFrame(); one applies it at once, the other inside an animation. Colours and
 * images paint the same background property, so for the bar the latest call decides what is seen.
 */
#include "core/widgets/ZEVProgressView.h"

#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"

#include <algorithm>

std::shared_ptr<ZEVProgressView> ZEVProgressView::initWithFrame(const platform::Rect& frame) {
    return initWithFrame(frame, 0);
}

std::shared_ptr<ZEVProgressView> ZEVProgressView::initWithFrame(const platform::Rect& frame, int64_t style) {
    auto view = std::make_shared<ZEVProgressView>();
    view->setFrame(frame);
    view->progressView_ = platform::View::create(platform::Rect{{0, 0}, {0, frame.size.height}});
    // The bar must exist by now, since style 2 rounds it only when progressView_ is set.
    view->setProgressViewStyle(style);
    view->addSubview(view->progressView_);
    return view;
}

void ZEVProgressView::setProgressViewStyle(int64_t style) {
    progressViewStyle_ = style;
    // Half the height turns the ends into semicircles: a height of 4 gives a radius of 2. It is
    // taken from the frame at the time of this call.
    const double radius = frame().size.height / 2;
    if (style == 1 || style == 2) {
        setClipsToBounds(true);
        layer()->setCornerRadius(radius);
    }
    if (style == 2 && progressView_) {
        progressView_->setClipsToBounds(true);
        progressView_->layer()->setCornerRadius(radius);
    }
}

void ZEVProgressView::setTrackTintColor(std::optional<platform::Color> color) {
    trackTintColor_ = color;
    // While a track image is set the colour is only remembered, so that it does not wipe out the
    // pattern.
    if (!trackImage_) {
        setBackgroundColor(color);
    }
}

platform::Rect ZEVProgressView::barFrame() const {
    const platform::Rect own = frame();
    return platform::Rect{{0, 0}, {own.size.width * progress_, own.size.height}};
}

void ZEVProgressView::setProgress(float progress) {
    progress_ = std::min(progress, 1.0f);
    progressView_->setFrame(barFrame());
}

void ZEVProgressView::setProgress(float progress, bool animated) {
    if (!animated) {
        setProgress(progress);
        return;
    }
    // progress() reports the new value at once, while the bar is still moving towards it.
    progress_ = std::min(progress, 1.0f);
    const platform::Rect target = barFrame();
    auto bar = progressView_;
    platform::View::animate(0.5, [bar, target] { bar->setFrame(target); });
}

void ZEVProgressView::setProgressTintColor(std::optional<platform::Color> color) {
    progressTintColor_ = color;
    progressView_->setBackgroundColor(color);
}

void ZEVProgressView::setTrackImage(std::shared_ptr<const platform::Image> image) {
    trackImage_ = std::move(image);
    if (trackImage_) {
        setBackgroundColor(patternFor(trackImage_));
    }
}

void ZEVProgressView::setProgressImage(std::shared_ptr<const platform::Image> image) {
    progressImage_ = std::move(image);
    if (progressImage_) {
        progressView_->setBackgroundColor(patternFor(progressImage_));
    }
}

void ZEVProgressView::setIsTile(bool tile) {
    isTile_ = tile;
    // Setting the same images again repaints them in the new mode; an absent image is passed over,
    // which leaves a tint colour in place.
    setProgressImage(progressImage_);
    setTrackImage(trackImage_);
}

platform::Color ZEVProgressView::patternFor(const std::shared_ptr<const platform::Image>& image) const {
    // A pattern repeats at its image's own size, so the untiled mode first redraws the image to
    // the size of the whole view, also when it is meant for the bar.
    return platform::Color::pattern(isTile_ ? image : stretchableWithImage(image));
}

std::shared_ptr<const platform::Image>
ZEVProgressView::stretchableWithImage(const std::shared_ptr<const platform::Image>& image) const {
    const platform::Size size = frame().size;
    auto context = platform::BitmapContext::create(size, platform::Screen::main().scale());
    if (!context || !image) {
        return image;
    }
    context->drawImage(*image, bounds());
    return context->image();
}
