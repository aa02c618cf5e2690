#pragma once
// "indicator": the page dots of a slider. It reads three styles ("itemColor", "itemSelectedColor",
// "itemSize"), draws through its VLIndicatorView and hands that view to the slider it is a child of (its
// delegate), which keeps the count and the current dot in step. It has no attributes, events or methods
// of its own, and its frame comes from layout like any component's.
//
// Threads: created on the component thread (which reads the creation styles); the view, the style
// updates and the layout notification run on the main thread.

#include "engine/component/base/VLComponent.h"

#include <memory>
#include <optional>

class VLIndicatorComponentDelegate;
class VLIndicatorView;

class VLIndicatorComponent : public VLComponent {
public:
    // The defaults: white at half opacity, #FFD545 (its components in single precision) and 5 points,
    // not scaled by the page's scale.
    static platform::Color defaultItemColor();
    static platform::Color defaultItemSelectedColor();
    static constexpr double kDefaultItemSize = 5;

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void layoutDidFinish() override;
    // Present keys only; any of the three redraws the dots.
    void updateStyles(const platform::Value& styles) override;

    std::shared_ptr<VLIndicatorComponentDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VLIndicatorComponentDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<VLIndicatorView>& indicatorView() const { return indicatorView_; }
    const std::optional<platform::Color>& itemColor() const { return itemColor_; }
    void setItemColor(std::optional<platform::Color> color) { itemColor_ = std::move(color); }
    const std::optional<platform::Color>& itemSelectedColor() const { return itemSelectedColor_; }
    void setItemSelectedColor(std::optional<platform::Color> color) { itemSelectedColor_ = std::move(color); }
    double itemSize() const { return itemSize_; }
    void setItemSize(double size) { itemSize_ = size; }

private:
    // Reads the present keys into the fields; answers whether any was present.
    bool readStyles(const platform::Value& styles);
    void handViewToDelegate();

    std::optional<platform::Color> itemColor_ = defaultItemColor();
    std::optional<platform::Color> itemSelectedColor_ = defaultItemSelectedColor();
    double itemSize_ = kDefaultItemSize;
    std::shared_ptr<VLIndicatorView> indicatorView_;
    std::weak_ptr<VLIndicatorComponentDelegate> delegate_;
};
