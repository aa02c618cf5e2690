/*
 * Draws the track as the view's own background and the progress as a sublayer, made on first use,
 * that layoutSubviews sizes.
 */
#include "platform/ui/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<ProgressBar> ProgressBar::create(const Rect& frame) {
    auto bar = std::make_shared<ProgressBar>();
    bar->setFrame(frame);
    // The constructor only stores the colours; these calls apply them to the view and its fill
    // layer.
    bar->setTrackTintColor(bar->track_);
    bar->setProgressTintColor(bar->tint_);
    return bar;
}

ProgressBar::ProgressBar() : tint_(Color::rgba(0, 122.0 / 255, 1, 1)), track_(Color::rgba(0.9, 0.9, 0.92, 1)) {}

const std::shared_ptr<Layer>& ProgressBar::fill() {
    if (!fill_) {
        fill_ = Layer::create();
        // With the anchor at the top left, the position fixes that corner and a wider fill grows
        // rightwards.
        fill_->setAnchorPoint(Point(0, 0));
        fill_->setBackgroundColor(tint_);
        layer()->addSublayer(fill_);
    }
    return fill_;
}

void ProgressBar::setProgress(double progress, bool animated) {
    (void)animated;
    // Clamping alone would let NaN through.
    progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    layoutSubviews();
}

void ProgressBar::setProgressTintColor(Color color) {
    tint_ = color;
    fill()->setBackgroundColor(color);
}

void ProgressBar::setTrackTintColor(Color color) {
    track_ = color;
    setBackgroundColor(color);
}

void ProgressBar::layoutSubviews() {
    Rect b = bounds();
    // A bar 200 wide at 0.25 gets a fill of 50.
    fill()->setBounds(Rect(0, 0, b.width() * progress_, b.height()));
    fill()->setPosition(Point(b.minX(), b.minY()));
}

} // namespace platform
