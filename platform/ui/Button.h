#pragma once
// A button: per-state title, title colour, image and background image (a state without its own falls
// back to the normal state's), and the control events real touches give: touch down, touch up inside (the
// finger lifted within the bounds), touch up outside, touch cancel. A disabled button takes no touches.
// Actions may take the button itself (Button&) or the control (Control&).

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace platform {

class Button : public Control {
public:
    using Action = std::function<void(Button&)>;

    bool takesSingleTaps() const override { return true; }

    static std::shared_ptr<Button> create(const Rect& frame = Rect());

    void setTitle(std::optional<std::string> title, unsigned state = Normal);
    std::optional<std::string> title(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state = Normal);
    std::optional<Color> titleColor(unsigned state) const;
    void setImage(std::shared_ptr<const Image> image, unsigned state = Normal);
    std::shared_ptr<const Image> image(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state = Normal);
    std::shared_ptr<const Image> backgroundImage(unsigned state) const;

    // What the state now shows.
    std::string currentTitle() const;

    const std::shared_ptr<Label>& titleLabel();
    const std::shared_ptr<ImageView>& imageView();

    // Actions that take the button; those that take the control go to Control's own overloads.
    using Control::addAction;
    using Control::addTarget;
    template <typename F>
    requires(std::is_invocable_v<F&, Button&> &&
             !std::is_invocable_v<F&, Control&>) void addTarget(std::weak_ptr<void> target, F action, unsigned events) {
        Control::addTarget(std::move(target), asControlAction(std::move(action)), events);
    }
    template <typename F>
    requires(std::is_invocable_v<F&, Button&> && !std::is_invocable_v<F&, Control&>) void addAction(F action,
                                                                                                    unsigned events) {
        Control::addAction(asControlAction(std::move(action)), events);
    }

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    std::shared_ptr<View> hitTest(Point point, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    bool handlesTouchesBegan() const override { return true; }
    bool handlesTouchesMoved() const override { return true; }

protected:
    void stateDidChange() override { refresh(); }

private:
    template <typename F> static Control::Action asControlAction(F action) {
        return [action = std::move(action)](Control& control) mutable { action(static_cast<Button&>(control)); };
    }
    template <typename T> std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state) const;
    void refresh();

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<const Image>> images_;
    std::map<unsigned, std::shared_ptr<const Image>> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> backgroundView_;
    bool tracking_ = false;
};

} // namespace platform
