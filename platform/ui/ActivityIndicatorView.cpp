/*
 * Draws a ring of spokes and ties the view's visibility to whether it is animating. Starting and
 * stopping set a flag and, if the view hides when stopped, its hidden state. Drawing reads only
 * the bounds and the colour, so it gives the same picture whether animating or not.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/ui/MainThread.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr int kSpokes = 12;

} // namespace

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(const Rect& frame) {
    auto view = std::make_shared<ActivityIndicatorView>();
    // An empty frame keeps its origin but gets the default 20 by 20 size.
    view->setFrame(frame.isEmpty() ? Rect(frame.origin, Size(kSize, kSize)) : frame);
    view->setHidden(true);
    return view;
}

ActivityIndicatorView::ActivityIndicatorView() : color_(Color::deviceGrey(0.6, 1)) {}

void ActivityIndicatorView::setColor(Color color) {
    assertMainThread();
    color_ = color;
    // The colour is used only in draw(), so a change needs a redraw to show.
    setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
    assertMainThread();
    animating_ = true;
    if (hidesWhenStopped_) {
        setHidden(false);
    }
}

void ActivityIndicatorView::stopAnimating() {
    assertMainThread();
    animating_ = false;
    if (hidesWhenStopped_) {
        setHidden(true);
    }
}

// While animating only the flag changes, and stopAnimating() applies it. While stopped the view is
// hidden or shown at once.
void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    assertMainThread();
    hidesWhenStopped_ = hides;
    if (!animating_) {
        setHidden(hides);
    }
}

void ActivityIndicatorView::draw(BitmapContext& context, const Rect& rect) {
    const Rect b = bounds();
    const double radius = std::min(b.width(), b.height()) / 2;
    if (radius <= 0) {
        return;
    }
    // Each spoke runs from 45 % to 90 % of the radius, with round caps, like the platform's.
    const double inner = radius * 0.45, outer = radius * 0.9;
    context.saveState();
    context.setStrokeColor(color_);
    // In a 20 by 20 view the radius is 10: spokes run from 4.5 to 9 and are 2 wide. Below a radius
    // of 5 the width stays at 1.
    context.setLineWidth(std::max(1.0, radius * 0.2));
    context.setLineCap(LineCap::Round);
    for (int i = 0; i < kSpokes; ++i) {
        // The spokes stand 30° apart, the first pointing along the positive x axis.
        const double angle = 2 * M_PI * i / kSpokes;
        const double dx = std::cos(angle), dy = std::sin(angle);
        context.beginPath();
        context.moveTo(b.midX() + dx * inner, b.midY() + dy * inner);
        context.lineTo(b.midX() + dx * outer, b.midY() + dy * outer);
        context.strokePath();
    }
    context.restoreState();
}

} // namespace platform
