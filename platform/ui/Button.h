#pragma once
// A button: per-state title, title colour, image and background image (a state without its own falls
// back to the normal state's), targets for control events, and the events real touches give: touch down,
// touch up inside (the finger lifted within the bounds), touch up outside, touch cancel. A disabled button
// takes no touches.

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Button : public View {
public:
    // States combine as bits; normal is none of them.
    enum State : unsigned {
        Normal = 0,
        Highlighted = 1 << 0,
        Disabled = 1 << 1,
        Selected = 1 << 2,
    };
    enum ControlEvent : unsigned {
        TouchDown = 1 << 0,
        TouchUpInside = 1 << 6,
        TouchUpOutside = 1 << 7,
        TouchCancel = 1 << 8,
        ValueChanged = 1 << 12,
        AllTouchEvents = 0x0FFF,
    };
    using Action = std::function<void(Button&)>;

    static std::shared_ptr<Button> create(const Rect& frame = Rect());

    void setTitle(std::optional<std::string> title, unsigned state = Normal);
    std::optional<std::string> title(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state = Normal);
    std::optional<Color> titleColor(unsigned state) const;
    void setImage(std::shared_ptr<const Image> image, unsigned state = Normal);
    std::shared_ptr<const Image> image(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state = Normal);
    std::shared_ptr<const Image> backgroundImage(unsigned state) const;

    // The state now and what it shows.
    unsigned state() const;
    std::string currentTitle() const;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    const std::shared_ptr<Label>& titleLabel();
    const std::shared_ptr<ImageView>& imageView();

    // Targets are held weakly; addAction has none.
    void addTarget(std::weak_ptr<void> target, Action action, unsigned events);
    void addAction(Action action, unsigned events);
    void removeTarget(const void* target, unsigned events);
    void sendActions(unsigned events);

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    std::shared_ptr<View> hitTest(Point point, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    struct Target {
        std::weak_ptr<void> target;
        bool hasTarget;
        Action action;
        unsigned events;
    };
    template <typename T> std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state) const;
    void refresh();

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<const Image>> images_;
    std::map<unsigned, std::shared_ptr<const Image>> backgrounds_;
    std::vector<Target> targets_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> backgroundView_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};

} // namespace platform
