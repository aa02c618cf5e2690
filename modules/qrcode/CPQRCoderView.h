#pragma once
// The overlay of the QR scan screen: a clear view over the whole screen that draws the scan window's
// white outline and its four green corner marks. The darkening masks around the window are its
// subviews, added by the screen.

#include "platform/graphics/Rect.h"
#include "platform/ui/View.h"

#include <memory>

class CPQRCoderView : public platform::View {
public:
    static std::shared_ptr<CPQRCoderView> create(const platform::Rect& frame);

    double captureWidth = 0;
    // Kept for the screen; the drawing does not use it.
    double cornerBoarder = 0;
    // The length of each arm of a corner mark.
    double cornerLineWidth = 0;
    double captureHeight = 0;
    platform::Rect codeViewRect;

    bool drawsContent() const override { return true; }
    void draw(platform::BitmapContext& context, const platform::Rect& rect) override;
};
