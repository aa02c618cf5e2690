#pragma once
// An on/off switch, always 51 × 31 points: whatever frame it is given keeps its origin and takes that
// size, and it draws at that size from its origin: a rounded track in the on tint (on) or the tint (off)
// with a round thumb in the thumb tint, right when on and left when off. A tap (touch up inside) flips it
// and sends one value-changed; setOn changes it at once and sends nothing, the thumb moving by a view
// animation when asked to animate. A disabled switch takes no touches and shows at alpha 0.5. Readers
// see a button whose value is "1" (on) or "0" (off).
//
// Main thread only.

#include "platform/graphics/Color.h"
#include "platform/ui/Control.h"

#include <memory>
#include <optional>

namespace platform {

class Switch : public Control {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;
    static constexpr double kThumbInset = 2;

    bool takesSingleTaps() const override { return true; }
    static constexpr double kAnimationDuration = 0.25;
    // The reader's button trait.
    static constexpr uint64_t kAccessibilityTraitButton = 1u << 0;

    static std::shared_ptr<Switch> create(const Rect& frame = Rect());
    Switch();

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);

    // None gives the defaults: green on, light grey off, a white thumb.
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color);
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color);
    static Color defaultOnTintColor();
    static Color defaultTintColor();

    void setFrame(const Rect& frame) override;
    Size sizeThatFits(Size size) const override;
    std::optional<Size> intrinsicContentSize() const override { return Size(kWidth, kHeight); }
    std::shared_ptr<View> hitTest(Point point, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    void stateDidChange() override;

private:
    void makeParts();
    // Places the thumb and colours the track for the current state.
    void applyState();

    std::shared_ptr<View> track_;
    std::shared_ptr<View> thumb_;
    std::optional<Color> onTint_;
    std::optional<Color> thumbTint_;
    std::optional<Color> tint_;
    bool on_ = false;
    bool tracking_ = false;
};

} // namespace platform
