#pragma once
// The date and time entry of "input" and "textarea" elements whose type is "date" or "time": a white
// panel that slides up from the bottom of the screen over a dimmed background covering the key window,
// holding a bar with Cancel and Done and a wheel picker. Done hands the chosen value back to the owning
// component as text ("yyyy-MM-dd" or "HH:mm"). One manager per component, holding it weakly.
//
// A show while a slide runs only re-attaches the dim and tells accessibility; a hide while a slide runs
// does nothing, so a tap on the field while the panel closes leaves it closed.
//
// Main thread only.

#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"

#include <memory>
#include <string>

namespace platform {
class DatePicker;
class TapGestureRecognizer;
class Toolbar;
class View;
} // namespace platform

// What the owning component answers.
class VLDatePickerDelegate {
public:
    virtual ~VLDatePickerDelegate() = default;
    // The value chosen with Done, as text.
    virtual void fetchDatePickerValue(const std::string& value) = 0;
    // What accessibility focuses once the panel is gone (the component's view); none: nothing is posted.
    virtual std::shared_ptr<platform::View> datePickerAccessibilityTarget() = 0;
};

class VLDatePickerManager : public platform::GestureRecognizerDelegate,
                            public std::enable_shared_from_this<VLDatePickerManager> {
public:
    static constexpr double kPanelHeight = 266;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kSlideDuration = 0.35;

    // Builds the views (init): the recogniser's delegate needs the manager's own reference.
    static std::shared_ptr<VLDatePickerManager> create();

    // Reads "type" and, for dates, "value", "max" and "min", for times "value"; nothing without "type".
    void updateDatePicker(const platform::Value& attributes);
    void show();
    void hide();
    // The bar's items.
    void cancel();
    void done();

    // Refuses touches inside the panel (the recogniser's delegate only on 11.0 up to 11.1).
    bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;

    bool isAnimating() const { return isAnimating_; }
    const std::shared_ptr<platform::DatePicker>& datePicker() const { return datePicker_; }
    std::shared_ptr<VLDatePickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VLDatePickerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<platform::View>& backgroudView() const { return backgroudView_; }
    const std::shared_ptr<platform::View>& datePickerView() const { return datePickerView_; }
    const std::shared_ptr<platform::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<platform::TapGestureRecognizer>& tapRecognizer() const { return tap_; }
    const std::string& type() const { return type_; }

private:
    VLDatePickerManager() = default;
    void init();

    bool isAnimating_ = false;
    std::shared_ptr<platform::DatePicker> datePicker_;
    std::weak_ptr<VLDatePickerDelegate> delegate_;
    std::shared_ptr<platform::View> backgroudView_;
    std::shared_ptr<platform::View> datePickerView_;
    std::shared_ptr<platform::Toolbar> toolbar_;
    std::shared_ptr<platform::TapGestureRecognizer> tap_;
    std::string type_;
};
