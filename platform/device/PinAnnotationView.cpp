/*
 * Draws the pin pictures in code and shares them between views. A colour is drawn when first asked
 * for and then kept in a process-wide array. Both make() and setPinColor() take their picture from
 * that array, so pins of one colour share one image.
 */
#include "platform/device/PinAnnotationView.h"

#include "platform/graphics/BitmapContext.h"

#include <array>
#include <mutex>

namespace platform {

namespace {

std::shared_ptr<const Image> drawPin(PinAnnotationView::PinColor color) {
    auto context = BitmapContext::create(Size(20, 32));
    if (!context) {
        return nullptr;
    }
    Color head = Color::deviceRGB(0.86, 0.16, 0.14, 1);
    if (color == PinAnnotationView::PinColor::Green) {
        head = Color::deviceRGB(0.22, 0.68, 0.24, 1);
    } else if (color == PinAnnotationView::PinColor::Purple) {
        head = Color::deviceRGB(0.58, 0.28, 0.78, 1);
    }
    // The needle, then the head over it, with a light spot where it catches the light.
    context->setStrokeColor(Color::deviceGrey(0.35, 1));
    context->setLineWidth(2);
    context->beginPath();
    // The head spans y 1 to 17, so it covers the needle's upper end at 16 and leaves no gap.
    context->moveTo(10, 16);
    context->lineTo(10, 32);
    context->strokePath();
    context->setFillColor(head);
    context->fill(Path::oval(Rect(2, 1, 16, 16)));
    context->setFillColor(Color::deviceGrey(1, 0.7));
    context->fill(Path::oval(Rect(6, 4, 5, 5)));
    return context->image();
}

} // namespace

std::shared_ptr<PinAnnotationView> PinAnnotationView::make(std::shared_ptr<MapAnnotation> annotation,
                                                           std::string reuseIdentifier) {
    auto view = std::make_shared<PinAnnotationView>(std::move(annotation), std::move(reuseIdentifier));
    // This leaves pinColor_ alone, so the colour here must match that field's default.
    view->setImage(defaultPinImage(PinColor::Red));
    return view;
}

void PinAnnotationView::setPinColor(PinColor color) {
    pinColor_ = color;
    setImage(defaultPinImage(color));
}

std::shared_ptr<const Image> PinAnnotationView::defaultPinImage(PinColor color) {
    static std::mutex mutex;
    static std::array<std::shared_ptr<const Image>, 3> pins;
    std::lock_guard lock(mutex);
    // The enum value is the index: a fourth colour needs a larger array and its own branch in
    // drawPin().
    auto& pin = pins[static_cast<size_t>(color)];
    // A failed drawing leaves the slot null, so the next call tries again.
    if (!pin) {
        pin = drawPin(color);
    }
    return pin;
}

} // namespace platform
