#pragma once
// The bar a navigation controller shows above its pages: hidden or shown, its colours and title
// attributes, and the two appearances (standard, and at the scroll edge) the pages set. It records what
// it is given; the pages' items are read from the top controller's navigation item.

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextAttributes.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>

namespace platform {

struct NavigationBarAppearance {
    std::optional<Color> backgroundColor;
    std::shared_ptr<const Image> backgroundImage;
    std::optional<Color> shadowColor;
    TextAttributes titleTextAttributes;

    bool operator==(const NavigationBarAppearance&) const = default;
};

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color) { barTintColor_ = color; }
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color) { tintColor_ = color; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    std::shared_ptr<const Image> backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::shared_ptr<const Image> image) { backgroundImage_ = std::move(image); }
    std::shared_ptr<const Image> shadowImage() const { return shadowImage_; }
    void setShadowImage(std::shared_ptr<const Image> image) { shadowImage_ = std::move(image); }
    TextAttributes titleTextAttributes() const { return titleTextAttributes_; }
    void setTitleTextAttributes(TextAttributes attributes) { titleTextAttributes_ = std::move(attributes); }
    NavigationBarAppearance standardAppearance() const { return standardAppearance_; }
    void setStandardAppearance(NavigationBarAppearance appearance);
    std::optional<NavigationBarAppearance> scrollEdgeAppearance() const { return scrollEdgeAppearance_; }
    void setScrollEdgeAppearance(std::optional<NavigationBarAppearance> appearance) {
        scrollEdgeAppearance_ = std::move(appearance);
    }

private:
    std::optional<Color> barTintColor_;
    std::optional<Color> tintColor_;
    bool translucent_ = true;
    std::shared_ptr<const Image> backgroundImage_;
    std::shared_ptr<const Image> shadowImage_;
    TextAttributes titleTextAttributes_;
    NavigationBarAppearance standardAppearance_;
    std::optional<NavigationBarAppearance> scrollEdgeAppearance_;
};

} // namespace platform
