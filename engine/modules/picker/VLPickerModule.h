#pragma once
// The page module "picker": lets a page choose one item of a list, a date or a time in a panel that
// slides up from the bottom of the screen over a dimmed background, with a bar holding cancel and confirm.
// Each pick builds a new panel; one callback waits at a time and a new pick replaces it. The style
// options of pick: stay on the module for the page's later picks.
//
// A tap on the dimmed background only closes the panel: the page gets no answer and the callback waits
// until the next pick replaces it.
//
// Threads: everything on the main thread, except the element look-up of the focus-back, which runs on
// the component thread.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/PickerView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class DatePicker;
class Toolbar;
class View;
} // namespace platform

class VLPickerModule : public VLModuleProtocol,
                       public platform::PickerViewDataSource,
                       public platform::PickerViewDelegate,
                       public platform::GestureRecognizerDelegate,
                       public std::enable_shared_from_this<VLPickerModule> {
public:
    static constexpr double kPanelHeight = 266;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kWheelHeight = 222;
    static constexpr double kRowHeight = 44;
    static constexpr double kTitleWidth = 200;
    static constexpr double kEdgeSpace = 10;
    static constexpr double kSlideDuration = 0.35;
    static constexpr double kSelectionColorDelay = 0.3;

    VLPickerModule() = default;
    ~VLPickerModule() override;

    static void vl_exports(VLExportTable& table);

    bool answers(Operation operation) const override {
        return operation == Operation::TargetExecuteThread || VLModuleProtocol::answers(operation);
    }
    std::shared_ptr<platform::Thread> targetExecuteThread() override { return platform::Thread::main(); }

    void pick(platform::Value options, VLModuleCallback callback);
    void pickDate(platform::Value options, VLModuleCallback callback);
    void pickTime(platform::Value options, VLModuleCallback callback);
    // Mode 0 time, 1 date; any other answers {"result": "error"}.
    void datepick(platform::Value options, VLModuleCallback callback);

    void show();
    void hide();
    // The bar's items.
    void cancel();
    void done();
    void cancelDatePicker();
    void doneDatePicker();

    // Keeps the view of the component named by a text "sourceRef" as the one that gets the reader's
    // focus back when the panel closes.
    void handleA11yFocusback(const platform::Value& options);

    // Every element a text or a number.
    static bool isRightItems(const platform::Value& items);
    // Numbers as the text of their integer value, texts unchanged.
    static std::string convertItem(const platform::Value& item);

    // The wheel's data source and delegate.
    size_t numberOfComponentsInPickerView(platform::PickerView& pickerView) override;
    size_t pickerViewNumberOfRowsInComponent(platform::PickerView& pickerView, size_t component) override;
    double pickerViewRowHeightForComponent(platform::PickerView& pickerView, size_t component) override;
    std::optional<std::string> pickerViewTitleForRow(platform::PickerView& pickerView, size_t row,
                                                     size_t component) override;
    std::shared_ptr<platform::View> pickerViewViewForRow(platform::PickerView& pickerView, size_t row, size_t component,
                                                         std::shared_ptr<platform::View> reusingView) override;
    void pickerViewDidSelectRow(platform::PickerView& pickerView, size_t row, size_t component) override;

    // Refuses touches inside the panel (the recogniser's delegate only on 11.0 up to 11.1).
    bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;

    bool isAnimating() const { return isAnimating_; }
    const std::string& pickerType() const { return pickerType_; }
    const std::shared_ptr<platform::PickerView>& picker() const { return picker_; }
    const std::shared_ptr<platform::DatePicker>& datePicker() const { return datePicker_; }
    const std::shared_ptr<platform::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::View>& pickerView() const { return pickerView_; }
    const std::shared_ptr<platform::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<platform::View>& focusToView() const { return focusToView_; }
    int64_t index() const { return index_; }
    double height() const { return height_; }

private:
    void createPicker(const platform::Value& items, int64_t index);
    void configPickerView();
    void createPickerView();
    void createbackgroundView();
    void configDatePickerView();
    void createDatePicker(const platform::Value& options, VLModuleCallback callback);
    void SetColorDelay(int64_t row);
    void takeStyleOptions(const platform::Value& options);
    void answer(platform::Value result);
    void cancelColorDelay();

    bool isAnimating_ = false;
    std::string pickerType_;
    std::shared_ptr<platform::View> focusToView_;
    std::shared_ptr<platform::PickerView> picker_;
    std::shared_ptr<platform::View> backgroundView_;
    std::shared_ptr<platform::View> pickerView_;
    std::shared_ptr<platform::Toolbar> toolbar_;
    std::string title_;
    std::optional<platform::Color> titleColor_;
    std::string cancelTitle_;
    std::string confirmTitle_;
    std::optional<platform::Color> cancelTitleColor_;
    std::optional<platform::Color> confirmTitleColor_;
    std::optional<platform::Color> titleBackgroundColor_;
    double height_ = 0;
    std::optional<platform::Color> textColor_;
    std::optional<platform::Color> selectionColor_;
    platform::Value items_;
    int64_t index_ = 0;
    std::optional<VLModuleCallback> callback_;
    std::shared_ptr<platform::DatePicker> datePicker_;
    int64_t datePickerMode_ = 0;
    // Set when the pending selection colour must not be applied any more.
    std::shared_ptr<bool> colorDelayCancelled_;
};
