/*
 * Draws the frame of a scan window in three passes: it clears the window, strokes a thin white
 * outline, then strokes thicker green marks over the corners. The geometry comes from public
 * fields that the owner fills in before the first drawing. The outline follows codeViewRect, while
 * the corner marks take their origin from it but their extent from captureWidth and captureHeight,
 * so the two must agree.
 */
#include "modules/qrcode/CPQRCoderView.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"

std::shared_ptr<CPQRCoderView> CPQRCoderView::create(const platform::Rect& frame) {
    auto view = std::make_shared<CPQRCoderView>();
    view->setFrame(frame);
    return view;
}

void CPQRCoderView::draw(platform::BitmapContext& context, const platform::Rect& rect) {
    (void)rect;
    using platform::Point;
    // The window itself stays see-through, whatever was drawn under it.
    context.saveState();
    context.clearRect(codeViewRect);
    context.restoreState();

    context.setStrokeColor(platform::Color::white());
    context.setLineWidth(1);
    context.strokeRect(codeViewRect);

    const double x = codeViewRect.origin.x;
    const double y = codeViewRect.origin.y;
    const double w = captureWidth;
    const double h = captureHeight;
    const double l = cornerLineWidth;
    context.setStrokeColor(platform::Color::deviceRGB(0, 1, 0, 1));
    context.setFillColor(platform::Color::clear());
    context.setLineWidth(2);
    context.setLineCap(platform::LineCap::Round);
    context.setLineJoin(platform::LineJoin::Round);
    // Four separate strokes of two arms each. With the window at (100, 200) and arms of 20, the
    // first runs (100, 220), (100, 200), (120, 200).
    platform::Path corners;
    corners.moveTo(Point(x, y + l));
    corners.lineTo(Point(x, y));
    corners.lineTo(Point(x + l, y));
    corners.moveTo(Point(x + w - l, y));
    corners.lineTo(Point(x + w, y));
    corners.lineTo(Point(x + w, y + l));
    corners.moveTo(Point(x + w, y + h - l));
    corners.lineTo(Point(x + w, y + h));
    corners.lineTo(Point(x + w - l, y + h));
    corners.moveTo(Point(x + l, y + h));
    corners.lineTo(Point(x, y + h));
    corners.lineTo(Point(x, y + h - l));
    context.fill(corners);
    context.stroke(corners);
}
