#pragma once
// "loading-indicator": a spinning activity indicator inside a "refresh" or "loading" area. The page sets
// its colour ("color" style; reset gives black) and whether it spins ("animating"); the area it sits in
// also starts it when the area is shown and stops it when hidden, whatever "animating" says.
//
// Threads: creation on the component thread; the view, style and attribute updates and start/stop on the
// main thread.

#include "engine/component/base/VLComponent.h"
#include "platform/graphics/Color.h"
#include "platform/ui/ActivityIndicatorView.h"

#include <memory>
#include <optional>

class VLLoadingIndicator : public VLComponent {
public:
    // ---- Component thread ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    // ---- Main thread ----
    std::shared_ptr<platform::View> loadView() override;
    // Keeps the indicator, applies the colour, and starts or stops it when "animating" was given.
    void viewDidLoad() override;
    void viewWillUnload() override;
    void updateStyles(const platform::Value& styles) override;
    void resetStyles(const std::vector<std::string>& keys) override;
    void updateAttributes(const platform::Value& attributes) override;
    // Nothing without a view.
    void start();
    void stop();

    std::shared_ptr<platform::ActivityIndicatorView> indicator() const { return indicator_; }
    const std::optional<platform::Color>& indicatorColor() const { return indicatorColor_; }

private:
    // Starts or stops as the stored "animating" says; nothing when it was never given.
    void applyAnimating();

    std::shared_ptr<platform::ActivityIndicatorView> indicator_;
    std::optional<platform::Color> indicatorColor_;
    platform::Value animating_;
};
