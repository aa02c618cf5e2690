/*
 * Shows a date or time picker in a panel that slides up from the bottom of a dimmed screen, and
 * hands the choice to the delegate as text. The views are built once at creation; attributes then
 * set the mode and dates, and showing and hiding only move and fade those same views. A tap on the
 * dim and the Cancel button both just hide the panel, while Done also delivers the value. Two
 * fields tie the steps together: the last type received decides how the picked date becomes text,
 * and a flag lets only one slide run at a time.
 */
#include "engine/components/input/VLDatePickerManager.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

using platform::Rect;
using platform::Value;

Value viewValue(const std::shared_ptr<platform::View>& view) {
    return view ? Value::handle(view, "UIView") : Value();
}

// A limit or value text, parsed; none when absent or unreadable.
std::optional<std::string> textOf(const Value& value) {
    // A missing attribute and an explicit null both count as no text, so callers have one case to
    // test.
    if (value.isNil() || value.isNull()) {
        return std::nullopt;
    }
    return VLConvert::NSString(value);
}

} // namespace

// Setup runs after the shared pointer exists because weak_from_this() gives an empty pointer
// inside a constructor, which would leave the tap and button handlers with nothing to lock.
std::shared_ptr<VLDatePickerManager> VLDatePickerManager::create() {
    std::shared_ptr<VLDatePickerManager> manager(new VLDatePickerManager());
    manager->init();
    return manager;
}

void VLDatePickerManager::init() {
    const auto screen = platform::Screen::main().bounds();
    const double width = screen.width;
    const double height = screen.height;
    if (!backgroudView_) {
        backgroudView_ = platform::View::create(Rect(0, 0, width, height));
        backgroudView_->setBackgroundColor(platform::Color::rgba(0, 0, 0, 0.4));
        tap_ = std::make_shared<platform::TapGestureRecognizer>();
        // The manager keeps the recogniser, which keeps this handler; a strong capture would form
        // a cycle and the manager would never be freed.
        std::weak_ptr<VLDatePickerManager> weak = weak_from_this();
        tap_->addAction([weak](platform::GestureRecognizer&) {
            if (auto self = weak.lock()) {
                self->hide();
            }
        });
        // Only that one system version let taps on the panel reach the dim's recogniser.
        const std::string version = platform::Device::current().systemVersion();
        // The range includes 11.0 and stops before 11.1, so 11.0.3 gets the delegate and 11.1 does
        // not.
        if (platform::Device::compareVersions(version, "11.0") >= 0 &&
            platform::Device::compareVersions(version, "11.1") < 0) {
            tap_->setDelegate(weak_from_this());
        }
        backgroudView_->addGestureRecognizer(tap_);
    }
    if (!datePickerView_) {
        // The panel starts with its top edge at the screen's bottom edge, out of sight, ready for
        // the first slide up.
        datePickerView_ = platform::View::create(Rect(0, height, width, kPanelHeight));
        datePickerView_->setBackgroundColor(platform::Color::white());
    }
    if (!datePicker_) {
        datePicker_ = platform::DatePicker::create(Rect(0, kToolbarHeight, width, kPanelHeight - kToolbarHeight));
        datePicker_->setBackgroundColor(platform::Color::white());
        datePicker_->setDatePickerMode(platform::DatePicker::Mode::Date);
        // The style setting exists only from 13.4. Without it, later systems may choose a compact
        // or inline picker instead of wheels.
        if (platform::Device::current().isSystemVersionAtLeast("13.4")) {
            datePicker_->setPreferredDatePickerStyle(platform::DatePicker::Style::Wheels);
        }
        datePickerView_->addSubview(datePicker_);
    }
    if (!toolbar_) {
        toolbar_ = platform::Toolbar::create(Rect(0, 0, width, kToolbarHeight));
        toolbar_->setBackgroundColor(platform::Color::white());
        using Item = platform::BarButtonItem;
        auto fixedSpace = [] {
            auto space = Item::withSystemItem(Item::SystemItem::FixedSpace);
            space->width = 10;
            return space;
        };
        std::weak_ptr<VLDatePickerManager> weak = weak_from_this();
        auto cancelItem = Item::withSystemItem(Item::SystemItem::Cancel, [weak](Item&) {
            if (auto self = weak.lock()) {
                self->cancel();
            }
        });
        auto doneItem = Item::withSystemItem(Item::SystemItem::Done, [weak](Item&) {
            if (auto self = weak.lock()) {
                self->done();
            }
        });
        // The flexible space pushes Cancel to the left and Done to the right, and the fixed spaces
        // keep both 10 points off the edges. Each call makes a new spacer, so no item is used
        // twice.
        toolbar_->setItems(
            {fixedSpace(), cancelItem, Item::withSystemItem(Item::SystemItem::FlexibleSpace), doneItem, fixedSpace()});
        datePickerView_->addSubview(toolbar_);
    }
    // As a child of the dim, the panel is attached, faded and removed along with it.
    backgroudView_->addSubview(datePickerView_);
}

// Without a type nothing changes, not even the stored one. A type other than "date" or "time" is
// stored but leaves the picker alone, and Done then sends an empty text.
void VLDatePickerManager::updateDatePicker(const Value& attributes) {
    const std::optional<std::string> type = textOf(attributes["type"]);
    if (!type) {
        return;
    }
    type_ = *type;
    auto parsed = [&](const char* key, bool time) -> std::optional<double> {
        const std::optional<std::string> text = textOf(attributes[key]);
        if (!text) {
            return std::nullopt;
        }
        return time ? VLUtility::timeStringToDate(*text) : VLUtility::dateStringToDate(*text);
    };
    if (type_ == "date") {
        datePicker_->setDatePickerMode(platform::DatePicker::Mode::Date);
        // An absent key skips its setter, so the picker keeps what it had from an earlier update.
        if (auto date = parsed("value", false)) {
            datePicker_->setDate(*date);
        }
        if (auto date = parsed("max", false)) {
            datePicker_->setMaximumDate(*date);
        }
        if (auto date = parsed("min", false)) {
            datePicker_->setMinimumDate(*date);
        }
    } else if (type_ == "time") {
        datePicker_->setDatePickerMode(platform::DatePicker::Mode::Time);
        // Only the value is read in time mode; "max" and "min" are ignored here.
        if (auto date = parsed("value", true)) {
            datePicker_->setDate(*date);
        }
    }
}

void VLDatePickerManager::show() {
    if (auto window = platform::Application::shared().keyWindow()) {
        window->addSubview(backgroudView_);
    }
    platform::Accessibility::post(platform::Accessibility::Notification::ScreenChanged, viewValue(datePicker_));
    if (isAnimating_) {
        return;
    }
    isAnimating_ = true;
    backgroudView_->setHidden(false);
    const auto screen = platform::Screen::main().bounds();
    std::weak_ptr<VLDatePickerManager> weak = weak_from_this();
    platform::View::animate(
        kSlideDuration,
        [this, screen] {
            // On a screen 800 points high with a 260-point panel, the top edge would move from 800
            // to 540.
            datePickerView_->setFrame(Rect(0, screen.height - kPanelHeight, screen.width, kPanelHeight));
            backgroudView_->setAlpha(1);
        },
        [weak](bool) {
            if (auto self = weak.lock()) {
                self->isAnimating_ = false;
            }
        });
}

void VLDatePickerManager::hide() {
    // A request made during a slide is dropped, not queued.
    if (isAnimating_) {
        return;
    }
    isAnimating_ = true;
    const auto screen = platform::Screen::main().bounds();
    std::weak_ptr<VLDatePickerManager> weak = weak_from_this();
    platform::View::animate(
        kSlideDuration,
        [this, screen] {
            datePickerView_->setFrame(Rect(0, screen.height, screen.width, kPanelHeight));
            backgroudView_->setAlpha(0);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // The dim is detached only once the slide ends, as removing it sooner would cut the
            // animation short. The flag is cleared before the delegate is called, so the delegate
            // finds the manager ready for another slide.
            self->backgroudView_->setHidden(true);
            self->isAnimating_ = false;
            self->backgroudView_->removeFromSuperview();
            if (auto delegate = self->delegate()) {
                if (auto target = delegate->datePickerAccessibilityTarget()) {
                    // Moves the screen reader's focus to the view the delegate names, since the
                    // picker it was on has left the screen.
                    platform::Accessibility::post(platform::Accessibility::Notification::ScreenChanged,
                                                  viewValue(target));
                }
            }
        });
}

void VLDatePickerManager::cancel() {
    hide();
}

void VLDatePickerManager::done() {
    hide();
    auto delegate = this->delegate();
    if (!delegate) {
        return;
    }
    std::string value;
    if (type_ == "time") {
        value = VLUtility::timeToString(datePicker_->date());
    } else if (type_ == "date") {
        value = VLUtility::dateToString(datePicker_->date());
    }
    // The value is sent without waiting for the slide out to finish.
    delegate->fetchDatePickerValue(value);
}

// Refuses touches on the panel or anything inside it, so that using the wheels does not count as a
// tap on the dim and close the picker. Touches elsewhere, or with no view, are accepted.
bool VLDatePickerManager::shouldReceiveTouch(platform::GestureRecognizer&, platform::Touch& touch) {
    auto view = touch.view();
    return !(view && datePickerView_ && (view == datePickerView_ || view->isDescendantOf(*datePickerView_)));
}
