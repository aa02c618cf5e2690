#pragma once
// An activity indicator: twelve spokes around its centre in its colour, shown while it animates. A view
// that hides when stopped (the default) is hidden until it starts and again once it stops.
//
// Main thread only. Make indicators with create(), which applies the hidden state of a stopped one.

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

#include <memory>

namespace platform {

class ActivityIndicatorView : public View {
public:
    // The size the indicator has when made without a frame, and its intrinsic size.
    static constexpr double kSize = 20;

    static std::shared_ptr<ActivityIndicatorView> create(const Rect& frame = Rect());
    ActivityIndicatorView();

    // Medium grey by default.
    Color color() const { return color_; }
    void setColor(Color color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    std::optional<Size> intrinsicContentSize() const override { return Size(kSize, kSize); }
    Size sizeThatFits(Size size) const override { return Size(kSize, kSize); }
    bool drawsContent() const override { return true; }
    void draw(BitmapContext& context, const Rect& rect) override;

private:
    Color color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

} // namespace platform
