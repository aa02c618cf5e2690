/*
 * Shows a panel that slides up over a dimmed key window, holding either a wheel of rows or a date
 * or time wheel, and answers the page when a toolbar button is tapped. pick stores the style,
 * builds the views and calls show; pickDate and pickTime set the mode and reach show through
 * datepick and createDatePicker. The page's callback waits in callback_ until a cancel or done
 * method calls hide and then answer. show and hide share isAnimating_, so that one slide runs at a
 * time. The module must be owned by a shared_ptr, since its handlers reach it through
 * weak_from_this.
 */
#include "engine/modules/picker/VLPickerModule.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace {

using platform::BarButtonItem;
using platform::Rect;
using platform::Value;

// Wraps a view for an accessibility notification; a null view becomes an empty Value.
Value viewValue(const std::shared_ptr<platform::View>& view) {
    return view ? Value::handle(view, "UIView") : Value();
}

// Builds the short answers, such as {"result": "cancel"}. A successful answer also has "data" and
// is built where it is sent.
Value result(const char* text) {
    return Value::dictionary({{"result", text}});
}

// Put at both ends of the toolbar to keep the buttons off the screen edges.
std::shared_ptr<BarButtonItem> fixedSpace() {
    auto space = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::FixedSpace);
    space->width = VLPickerModule::kEdgeSpace;
    return space;
}

// A plain item with the title when there is one, else the system item; either runs `action`.
std::shared_ptr<BarButtonItem> titledOrSystem(const std::string& title, BarButtonItem::SystemItem systemItem,
                                              const std::optional<platform::Color>& tint,
                                              BarButtonItem::Action action) {
    // Both branches name std::move(action), but only the chosen one is evaluated, so the action is
    // moved once.
    auto item = title.empty() ? BarButtonItem::withSystemItem(systemItem, std::move(action))
                              : BarButtonItem::withTitle(title, BarButtonItem::Style::Plain, std::move(action));
    item->tintColor = tint;
    return item;
}

} // namespace

void VLPickerModule::vl_exports(VLExportTable& table) {
    table.async("pick:callback:", &VLPickerModule::pick)
        .async("pickDate:callback:", &VLPickerModule::pickDate)
        .async("pickTime:callback:", &VLPickerModule::pickTime);
}

// The destructor runs on whichever thread drops the last reference, so taking the dim off the
// screen is sent to the main queue. The block holds the view itself and not the module, which no
// longer exists by the time the block runs.
VLPickerModule::~VLPickerModule() {
    cancelColorDelay();
    if (backgroundView_ && backgroundView_->superview()) {
        platform::DispatchQueue::main()->async([background = backgroundView_] { background->removeFromSuperview(); });
    }
}

void VLPickerModule::pick(Value options, VLModuleCallback callback) {
    if (platform::Accessibility::isVoiceOverRunning()) {
        handleA11yFocusback(options);
    }
    // show reads this to decide which wheel gets the accessibility focus.
    pickerType_ = "picker";
    Value items = options["items"];
    // Anything but an array becomes an empty list, which the count test below turns into an
    // "error" answer.
    if (!items.isArray()) {
        items = Value::array();
    }
    // A missing or null index means the first row.
    const Value indexValue = options["index"];
    const int64_t index = indexValue.isNil() || indexValue.isNull() ? 0 : VLConvert::NSInteger(indexValue);
    takeStyleOptions(options);
    // The count is tested separately because isRightItems accepts an empty array.
    if (items.count() > 0 && isRightItems(items)) {
        createPicker(items, index);
        callback_ = std::move(callback);
    } else {
        // Answers the new callback directly and leaves callback_ alone, so a panel that is already
        // open can still answer its own caller.
        callback(result("error"), false);
    }
}

// Copies only the keys that are present and not null. The other fields keep their value, so a
// style given to one pick also holds for later picks on the same module until it is given again.
void VLPickerModule::takeStyleOptions(const Value& options) {
    auto present = [&](const char* key) {
        const Value value = options[key];
        return !(value.isNil() || value.isNull());
    };
    auto text = [&](const char* key, std::string& field) {
        if (present(key)) {
            // Text that does not convert becomes empty, which for the two buttons means the system
            // item is used.
            field = VLConvert::NSString(options[key]).value_or("");
        }
    };
    auto colour = [&](const char* key, std::optional<platform::Color>& field) {
        if (present(key)) {
            // A given value that yields no colour empties the field, and the default colour
            // applies again.
            field = VLConvert::UIColor(options[key]);
        }
    };
    text("title", title_);
    colour("titleColor", titleColor_);
    text("cancelTitle", cancelTitle_);
    text("confirmTitle", confirmTitle_);
    colour("cancelTitleColor", cancelTitleColor_);
    colour("confirmTitleColor", confirmTitleColor_);
    colour("titleBackgroundColor", titleBackgroundColor_);
    colour("textColor", textColor_);
    colour("selectionColor", selectionColor_);
    if (present("height")) {
        // Kept, but the panel keeps its fixed size.
        height_ = VLConvert::CGFloat(options["height"]);
    }
}

// A single entry of another kind rejects the whole list: ["a", 2] passes, ["a", null] does not.
// convertItem relies on this, having text only for strings and numbers.
bool VLPickerModule::isRightItems(const Value& items) {
    const auto array = items.asArray();
    if (!array) {
        return false;
    }
    for (size_t i = 0; i < array->count(); ++i) {
        const Value item = array->objectAtIndex(i);
        if (!item.isString() && !item.isNumber()) {
            return false;
        }
    }
    return true;
}

std::string VLPickerModule::convertItem(const Value& item) {
    // Numbers are shown as whole numbers: 3 becomes "3", and a fraction is not shown.
    if (item.isNumber()) {
        return std::to_string(item.integerValue());
    }
    return item.isString() ? item.string() : std::string();
}

void VLPickerModule::createPicker(const Value& items, int64_t index) {
    configPickerView();
    items_ = items;
    // done answers with index_, so it must hold the starting row in case the user never turns the
    // wheel.
    index_ = index;
    // Compared unsigned, so that a negative index lies outside as well.
    if (static_cast<uint64_t>(index) < items_.count()) {
        picker_->selectRow(index, 0, false);
    } else {
        // With three items, an index of 5 or -1 ends here: the wheel starts at row 0 and index_ is
        // set to match, so the answer agrees with what is shown.
        picker_->selectRow(0, 0, false);
        index_ = 0;
    }
    // A delayed block from an earlier wheel must not colour a row in this one, so it is cancelled
    // before the new one is scheduled. Each block gets a flag of its own; sharing one would let
    // the new start revive the old block.
    cancelColorDelay();
    auto cancelled = std::make_shared<bool>(false);
    colorDelayCancelled_ = cancelled;
    std::weak_ptr<VLPickerModule> weak = weak_from_this();
    const int64_t row = index_;
    platform::DispatchQueue::main()->after(kSelectionColorDelay, [weak, cancelled, row] {
        if (*cancelled) {
            return;
        }
        if (auto self = weak.lock()) {
            self->SetColorDelay(row);
        }
    });
    show();
}

// The scheduled block holds its own pointer to the flag. Setting the flag to true therefore still
// reaches it after the module lets go of its pointer.
void VLPickerModule::cancelColorDelay() {
    if (colorDelayCancelled_) {
        *colorDelayCancelled_ = true;
        colorDelayCancelled_.reset();
    }
}

// Colours the starting row once the wheel has had time to create its row views. A row without a
// view is left alone.
void VLPickerModule::SetColorDelay(int64_t row) {
    if (!selectionColor_ || !picker_) {
        return;
    }
    if (auto view = picker_->viewForRow(row, 0)) {
        view->setBackgroundColor(*selectionColor_);
    }
}

// Makes the dim behind the panel: as large as the screen, black at 0.4 opacity, closing the panel
// when tapped.
void VLPickerModule::createbackgroundView() {
    const auto screen = platform::Screen::main().bounds();
    backgroundView_ = platform::View::create(Rect(0, 0, screen.width, screen.height));
    backgroundView_->setBackgroundColor(platform::Color::rgba(0, 0, 0, 0.4));
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    // The module owns this view, and the view holds the recogniser and its action. A strong
    // pointer here would form a cycle and keep the module alive.
    std::weak_ptr<VLPickerModule> weak = weak_from_this();
    tap->addAction([weak](platform::GestureRecognizer&) {
        if (auto self = weak.lock()) {
            self->hide();
        }
    });
    // Only that one system version let taps on the panel reach the dim's recogniser.
    const std::string version = platform::Device::current().systemVersion();
    // Covers 11.0 up to but not including 11.1, so 11.0.3 gets the delegate and 11.1 does not. The
    // delegate method is shouldReceiveTouch.
    if (platform::Device::compareVersions(version, "11.0") >= 0 &&
        platform::Device::compareVersions(version, "11.1") < 0) {
        tap->setDelegate(weak);
    }
    backgroundView_->addGestureRecognizer(tap);
}

// The panel starts just below the visible area, its top at the screen's height, so that show can
// slide it up.
void VLPickerModule::createPickerView() {
    const auto screen = platform::Screen::main().bounds();
    pickerView_ = platform::View::create(Rect(0, screen.height, screen.width, kPanelHeight));
    pickerView_->setBackgroundColor(platform::Color::white());
}

// Builds fresh views for each pick. The toolbar and wheel sit in the panel and the panel sits in
// the dim, so adding or removing backgroundView_ shows or removes them all.
void VLPickerModule::configPickerView() {
    createbackgroundView();
    createPickerView();
    const auto screen = platform::Screen::main().bounds();
    toolbar_ = platform::Toolbar::create(Rect(0, 0, screen.width, kToolbarHeight));
    toolbar_->setBarTintColor(titleBackgroundColor_.value_or(platform::Color::white()));
    std::weak_ptr<VLPickerModule> weak = weak_from_this();
    auto cancelItem =
        titledOrSystem(cancelTitle_, BarButtonItem::SystemItem::Cancel, cancelTitleColor_, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) {
                self->cancel();
            }
        });
    auto confirmItem =
        titledOrSystem(confirmTitle_, BarButtonItem::SystemItem::Done, confirmTitleColor_, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) {
                self->done();
            }
        });
    // The flexible space takes up the spare width, which pushes cancel to the left end and confirm
    // to the right.
    toolbar_->setItems({fixedSpace(), cancelItem,
                        BarButtonItem::withSystemItem(BarButtonItem::SystemItem::FlexibleSpace), confirmItem,
                        fixedSpace()});

    auto label = platform::Label::create(Rect((screen.width - kTitleWidth) / 2, 0, kTitleWidth, kToolbarHeight));
    label->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    if (titleColor_) {
        label->setTextColor(*titleColor_);
    }
    // With no title the label is never added to the toolbar and goes away when this method
    // returns.
    if (!title_.empty()) {
        label->setText(title_);
        toolbar_->addSubview(label);
    }
    pickerView_->addSubview(toolbar_);

    // The wheel begins where the toolbar ends. Its rows, row height and row views come from the
    // pickerView methods at the end of the class.
    picker_ = platform::PickerView::create(Rect(0, kToolbarHeight, screen.width, kWheelHeight));
    picker_->setDataSource(weak);
    picker_->setDelegate(weak);
    picker_->setBackgroundColor(platform::Color::white());
    pickerView_->addSubview(picker_);
    backgroundView_->addSubview(pickerView_);
}

void VLPickerModule::show() {
    auto window = platform::Application::shared().keyWindow();
    if (window) {
        // Ends text editing in the window, so that the keyboard does not stay up over the panel.
        window->endEditing(true);
        window->addSubview(backgroundView_);
        // The dim is sized from the screen, while the window may have another size under adaptive
        // layout, so it is centred on the window: at (300, 400) for a 600 by 800 window at the
        // origin.
        if (VLUtility::enableAdaptiveLayout()) {
            const Rect frame = window->frame();
            backgroundView_->setCenter(platform::Point(frame.midX(), frame.midY()));
        }
    }
    if (isAnimating_) {
        return;
    }
    isAnimating_ = true;
    backgroundView_->setHidden(false);
    // Moves the screen reader to the new wheel. The choice goes by pickerType_ because picker_ and
    // datePicker_ can both be set after calls of different kinds.
    platform::Accessibility::post(platform::Accessibility::Notification::LayoutChanged,
                                  pickerType_ == "picker" ? viewValue(picker_) : viewValue(datePicker_));
    const auto screen = platform::Screen::main().bounds();
    std::weak_ptr<VLPickerModule> weak = weak_from_this();
    // The animation block captures the views and not the module, so the slide finishes even if the
    // module is released meanwhile. Only the end state needs it, through a weak pointer.
    platform::View::animate(
        kSlideDuration,
        [panel = pickerView_, background = backgroundView_, screen] {
            panel->setFrame(Rect(0, screen.height - kPanelHeight, screen.width, kPanelHeight));
            background->setAlpha(1);
        },
        [weak](bool) {
            if (auto self = weak.lock()) {
                self->isAnimating_ = false;
            }
        });
}

// Does nothing while a slide is running or before a panel has been built. isAnimating_ is cleared
// only in the completion, so a second tap during the slide starts no second one.
void VLPickerModule::hide() {
    if (isAnimating_ || !backgroundView_) {
        return;
    }
    isAnimating_ = true;
    const auto screen = platform::Screen::main().bounds();
    std::weak_ptr<VLPickerModule> weak = weak_from_this();
    // This copy keeps the dim alive until the completion has removed it, even if the module has
    // gone or backgroundView_ points to a newer view by then.
    auto background = backgroundView_;
    platform::View::animate(
        kSlideDuration,
        [panel = pickerView_, background, screen] {
            panel->setFrame(Rect(0, screen.height, screen.width, kPanelHeight));
            background->setAlpha(0);
        },
        [weak, background](bool) {
            auto self = weak.lock();
            background->setHidden(true);
            if (self) {
                self->isAnimating_ = false;
                // Without a view recorded from "sourceRef", focus goes to whatever holds the dim.
                // This must be read before removeFromSuperview below, after which the superview is
                // null.
                if (!self->focusToView_) {
                    self->focusToView_ = background->superview();
                }
                platform::Accessibility::post(platform::Accessibility::Notification::ScreenChanged,
                                              viewValue(self->focusToView_));
            }
            background->removeFromSuperview();
        });
}

// Answers the waiting callback at most once. It is moved out and callback_ is reset before the
// call, so a second tap finds nothing to answer, and a callback stored by a new pick during the
// call is not wiped afterwards.
void VLPickerModule::answer(Value value) {
    if (!callback_) {
        return;
    }
    VLModuleCallback callback = std::move(*callback_);
    callback_.reset();
    callback(value, false);
}

void VLPickerModule::cancel() {
    hide();
    answer(result("cancel"));
}

// The data is the row number, not the row's text: with items "a", "b" and "c" and the wheel on
// "b", the page receives {"result": "success", "data": 1}.
void VLPickerModule::done() {
    hide();
    answer(Value::dictionary({{"result", "success"}, {"data", index_}}));
}

void VLPickerModule::cancelDatePicker() {
    hide();
    answer(result("cancel"));
}

// Sends text and not a number: a time string in mode 0, a date string in mode 1. The text stays
// empty if there is no date picker.
void VLPickerModule::doneDatePicker() {
    hide();
    std::string text;
    if (datePicker_) {
        if (datePickerMode_ == 0) {
            text = VLUtility::timeToString(datePicker_->date());
        } else if (datePickerMode_ == 1) {
            text = VLUtility::dateToString(datePicker_->date());
        }
    }
    answer(Value::dictionary({{"result", "success"}, {"data", text}}));
}

void VLPickerModule::pickDate(Value options, VLModuleCallback callback) {
    if (platform::Accessibility::isVoiceOverRunning()) {
        handleA11yFocusback(options);
    }
    pickerType_ = "pickDate";
    // Must be set before datepick, which reads the mode from the field: 1 is a date, 0 a time.
    datePickerMode_ = 1;
    datepick(std::move(options), std::move(callback));
}

void VLPickerModule::pickTime(Value options, VLModuleCallback callback) {
    if (platform::Accessibility::isVoiceOverRunning()) {
        handleA11yFocusback(options);
    }
    pickerType_ = "pickTime";
    datePickerMode_ = 0;
    datepick(std::move(options), std::move(callback));
}

void VLPickerModule::datepick(Value options, VLModuleCallback callback) {
    // Guards the two known modes. The callback is answered here without being stored, so callback_
    // is not touched.
    if (datePickerMode_ != 0 && datePickerMode_ != 1) {
        callback(result("error"), false);
        return;
    }
    createDatePicker(options, std::move(callback));
}

void VLPickerModule::createDatePicker(const Value& options, VLModuleCallback callback) {
    callback_ = std::move(callback);
    datePicker_ = platform::DatePicker::create();
    // The style can be chosen from 13.4 on. Wheels are requested because the panel gives the
    // picker the fixed height of a wheel.
    if (platform::Device::current().isSystemVersionAtLeast("13.4")) {
        datePicker_->setPreferredDatePickerStyle(platform::DatePicker::Style::Wheels);
    }
    // Gives nothing for a missing or null key, so the picker's own setting is left in place.
    auto text = [&](const char* key) -> std::optional<std::string> {
        const Value value = options[key];
        if (value.isNil() || value.isNull()) {
            return std::nullopt;
        }
        return VLConvert::NSString(value);
    };
    if (datePickerMode_ == 1) {
        datePicker_->setDatePickerMode(platform::DatePicker::Mode::Date);
        // Text that does not parse as a date counts as missing: a bad "max", for instance, sets no
        // upper limit.
        auto parsed = [&](const char* key) -> std::optional<double> {
            const auto value = text(key);
            return value ? VLUtility::dateStringToDate(*value) : std::nullopt;
        };
        if (auto date = parsed("value")) {
            datePicker_->setDate(*date);
        }
        if (auto date = parsed("max")) {
            datePicker_->setMaximumDate(*date);
        }
        if (auto date = parsed("min")) {
            datePicker_->setMinimumDate(*date);
        }
    } else {
        // In time mode only "value" is read; "min" and "max" apply to dates.
        datePicker_->setDatePickerMode(platform::DatePicker::Mode::Time);
        const auto value = text("value");
        if (auto time = value ? VLUtility::timeStringToDate(*value) : std::nullopt) {
            datePicker_->setDate(*time);
        }
    }
    // Needs datePicker_ to exist, as it gives it a frame and a parent. show comes last because it
    // attaches and animates the views built here.
    configDatePickerView();
    show();
}

// Builds the same view tree as configPickerView around the date picker, but with system buttons, a
// white toolbar and no title. The style options taken by pick play no part here.
void VLPickerModule::configDatePickerView() {
    createbackgroundView();
    createPickerView();
    const auto screen = platform::Screen::main().bounds();
    toolbar_ = platform::Toolbar::create(Rect(0, 0, screen.width, kToolbarHeight));
    toolbar_->setBarTintColor(platform::Color::white());
    std::weak_ptr<VLPickerModule> weak = weak_from_this();
    auto cancelItem = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Cancel, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) {
            self->cancelDatePicker();
        }
    });
    auto doneItem = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Done, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) {
            self->doneDatePicker();
        }
    });
    toolbar_->setItems({fixedSpace(), cancelItem,
                        BarButtonItem::withSystemItem(BarButtonItem::SystemItem::FlexibleSpace), doneItem,
                        fixedSpace()});
    pickerView_->addSubview(toolbar_);
    datePicker_->setFrame(Rect(0, kToolbarHeight, screen.width, kWheelHeight));
    datePicker_->setBackgroundColor(platform::Color::white());
    pickerView_->addSubview(datePicker_);
    backgroundView_->addSubview(pickerView_);
}

// Finds the view that should regain accessibility focus when the panel closes. The component is
// looked up on the component thread and its view is read on the main thread, hence the two hops.
// focusToView_ is therefore set some time after this returns, which is soon enough because only
// hide reads it. If the ref is not a string or names no component, the field stays as it was.
void VLPickerModule::handleA11yFocusback(const Value& options) {
    const Value ref = options["sourceRef"];
    if (!ref.isString()) {
        return;
    }
    // Weak pointers throughout, so that a lookup still in the queue does not keep a closed page or
    // its module alive.
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance();
    std::weak_ptr<VLPickerModule> weakSelf = weak_from_this();
    VLPerformBlockOnComponentThread([weakInstance, weakSelf, ref = ref.string()] {
        auto instance = weakInstance.lock();
        auto component = instance ? instance->componentForRef(ref) : nullptr;
        if (!component) {
            return;
        }
        std::weak_ptr<VLComponentInterface> weakComponent = component;
        platform::DispatchQueue::main()->async([weakComponent, weakSelf] {
            auto self = weakSelf.lock();
            auto found = weakComponent.lock();
            if (self && found) {
                self->focusToView_ = found->view();
            }
        });
    });
}

size_t VLPickerModule::numberOfComponentsInPickerView(platform::PickerView&) {
    return 1;
}

size_t VLPickerModule::pickerViewNumberOfRowsInComponent(platform::PickerView&, size_t) {
    return items_.count();
}

double VLPickerModule::pickerViewRowHeightForComponent(platform::PickerView&, size_t) {
    return kRowHeight;
}

std::optional<std::string> VLPickerModule::pickerViewTitleForRow(platform::PickerView&, size_t row, size_t) {
    // Rows run from 0 to items_.count() - 1, as reported by the row count above.
    return convertItem(items_[row]);
}

// Ignores the view offered for reuse and makes a new label each time, so a selection colour put on
// an old row view is not carried to another row.
std::shared_ptr<platform::View> VLPickerModule::pickerViewViewForRow(platform::PickerView& pickerView, size_t row,
                                                                     size_t component,
                                                                     std::shared_ptr<platform::View>) {
    const double width = pickerView.frame().size.width;
    auto label = platform::Label::create(Rect(0, 0, width, pickerViewRowHeightForComponent(pickerView, component)));
    label->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    label->setTextColor(textColor_.value_or(platform::Color::black()));
    label->setText(convertItem(items_[row]));
    return label;
}

void VLPickerModule::pickerViewDidSelectRow(platform::PickerView& pickerView, size_t row, size_t component) {
    // Keeps the row for done, which sends it to the page.
    index_ = static_cast<int64_t>(row);
    if (selectionColor_) {
        if (auto view = pickerView.viewForRow(index_, component)) {
            view->setBackgroundColor(*selectionColor_);
        }
    }
}

// Refuses touches on the panel or anything inside it, so that using the wheel or toolbar does not
// count as a tap on the dim and close the panel. A touch without a view, or one arriving before a
// panel exists, is accepted.
bool VLPickerModule::shouldReceiveTouch(platform::GestureRecognizer&, platform::Touch& touch) {
    auto view = touch.view();
    return !(view && pickerView_ && (view == pickerView_ || view->isDescendantOf(*pickerView_)));
}
