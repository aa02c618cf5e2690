/*
 * Draws a centred, left-aligned or right-aligned row of dots from a few stored fields. The setters
 * that call scheduleRedraw store first and then ask the main thread for a redraw; draw takes the
 * left edge from firstPointX and steps along the row from there.
 */
#include "engine/components/slider/VLIndicatorView.h"

#include "engine/runtime/base/VLThreadHelpers.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Path.h"

std::shared_ptr<VLIndicatorView> VLIndicatorView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLIndicatorView>();
    view->setFrame(frame);
    // Dots are drawn on a transparent ground over the slider's pages.
    view->setOpaque(false);
    return view;
}

void VLIndicatorView::setPointCount(int64_t count) {
    pointCount_ = count;
    scheduleRedraw();
}

void VLIndicatorView::setCurrentPoint(int64_t index) {
    // Shrinking the count leaves currentPoint_ as it was, so no dot is highlighted until a valid
    // index arrives.
    if (index < 0 || index >= pointCount_) {
        return;
    }
    currentPoint_ = index;
    scheduleRedraw();
}

void VLIndicatorView::setPointSize(double size) {
    pointSize_ = size;
    scheduleRedraw();
}

void VLIndicatorView::setPointSpace(double space) {
    pointSpace_ = space;
    scheduleRedraw();
}

void VLIndicatorView::scheduleRedraw() {
    // Held weakly, so a queued redraw neither keeps a discarded view alive nor touches it.
    std::weak_ptr<platform::View> weak = weak_from_this();
    VLPerformBlockOnMainThread([weak] {
        if (auto view = weak.lock()) {
            view->setNeedsDisplay();
        }
    });
}

std::optional<double> VLIndicatorView::firstPointX(double width) const {
    const int64_t n = pointCount_;
    if (n < 1) {
        return std::nullopt;
    }
    const double s = pointSize_;
    const double g = pointSpace_;
    switch (alignStyle_) {
    case kAlignCenter: {
        // Half the count in single precision, truncated toward zero: the whole part of n/2.
        const auto k = static_cast<int64_t>(static_cast<float>(n) / 2.0f);
        // With width 100, size 5 and gap 5, three dots start at 50 - 10 - 2.5 = 37.5 and end at
        // 62.5; four start at 50 - 20 + 2.5 = 32.5 and end at 67.5.
        return width / 2 - (s + g) * static_cast<double>(k) + (n % 2 != 0 ? -s / 2 : g / 2);
    }
    case kAlignLeft:
        return kSideMargin;
    case kAlignRight:
        // There is one gap fewer than dots: three dots of 5 with gaps of 5 in width 100 start at
        // 65 and end at 90.
        return width - s * static_cast<double>(n) - g * static_cast<double>(n - 1) - kSideMargin;
    default:
        return std::nullopt;
    }
}

void VLIndicatorView::draw(platform::BitmapContext& context, const platform::Rect& rect) {
    (void)rect;
    const platform::Rect area = bounds();
    const std::optional<double> x0 = firstPointX(area.size.width);
    if (!x0) {
        return;
    }
    // The fields are read again for every dot, so the picture shows the latest stored values.
    for (int64_t i = 0; i < pointCount_; ++i) {
        const std::optional<platform::Color>& color = i == currentPoint_ ? lightColor_ : pointColor_;
        if (!color) {
            continue; // no colour: nothing to fill with
        }
        const double s = pointSize_;
        const double left = *x0 + static_cast<double>(i) * (s + pointSpace_);
        context.setFillColor(*color);
        context.fill(platform::Path::oval(platform::Rect(left, (area.size.height - s) / 2, s, s)));
    }
}
