/*
 * Shows a page's toasts and its alert, confirm and prompt dialogs. The exported methods read the
 * options and fill in defaults where they are called, then move to the main thread holding the
 * module only weakly. A toast is built as a box around a label, replaces the one on screen, is
 * recorded in the shared toast manager and removes itself when its animation ends. The three
 * dialogs meet in one alert method, which builds the controller, presents it and answers the
 * callback when a button is pressed.
 */
#include "engine/modules/modal/VLModalUIModule.h"

#include "engine/modules/modal/VLToastManager.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kToastPadding = 15;
constexpr double kToastFontSize = 16;
constexpr double kToastCornerRadius = 7;
constexpr double kToastShrinkScale = 0.8;
constexpr double kToastStepSeconds = 0.2;

// Removes the box when the record still names it; a newer toast keeps its own record.
void endToast(const std::shared_ptr<platform::View>& box) {
    box->removeFromSuperview();
    auto& manager = VLToastManager::sharedManager();
    if (manager.toastingView() == box) {
        manager.setToastingView(nullptr);
    }
}

// The toast on screen goes at once when another one comes.
void removeShownToast() {
    auto& manager = VLToastManager::sharedManager();
    if (const auto& shown = manager.toastingView()) {
        shown->removeFromSuperview();
    }
    manager.setToastingView(nullptr);
}

std::string orEmpty(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}

} // namespace

void VLModalUIModule::vl_exports(VLExportTable& table) {
    table.async("toast:", static_cast<void (VLModalUIModule::*)(platform::Value)>(&VLModalUIModule::toast))
        .async("alert:callback:",
               static_cast<void (VLModalUIModule::*)(platform::Value, VLModuleCallback)>(&VLModalUIModule::alert))
        .async("confirm:callback:", &VLModalUIModule::confirm)
        .async("prompt:callback:", &VLModalUIModule::prompt);
}

// Text is taken as it is and a number by its description, so a message of 5 is accepted; anything
// else gives none, which the callers treat as absent.
std::optional<std::string> VLModalUIModule::stringValue(const platform::Value& value) {
    if (value.isString()) {
        return value.string();
    }
    if (value.isNumber()) {
        return value.description();
    }
    return std::nullopt;
}

// The key window if there is one, else the first in the list, and null when the application has no
// window; callers must check.
std::shared_ptr<platform::Window> VLModalUIModule::referenceWindow() {
    auto& application = platform::Application::shared();
    if (auto key = application.keyWindow()) {
        return key;
    }
    auto windows = application.windows();
    return windows.empty() ? nullptr : windows.front();
}

// Prefers the window, so that the toast lies above the whole page rather than inside its root
// view; a root that is in no window hosts the toast itself. Null once the instance or its root
// view is gone.
std::shared_ptr<platform::View> VLModalUIModule::hostView() const {
    auto instance = vellInstance();
    auto root = instance ? instance->rootView() : nullptr;
    if (!root) {
        return nullptr;
    }
    if (auto window = root->window()) {
        return window;
    }
    return root;
}

// Toasts

void VLModalUIModule::toast(platform::Value options) {
    std::optional<std::string> message = stringValue(options["message"]);
    if (!message) {
        return;
    }
    double duration = options["duration"].doubleValue();
    // The negated test also catches NaN, which falls back to the default like a zero, negative or
    // missing duration.
    if (!(duration > 0)) {
        duration = kDefaultDuration;
    }
    maxWidth_ = kDefaultMaxWidth;
    const platform::Value& width = options["maxWidth"];
    if (width.isNumber() && width.doubleValue() > 0) {
        maxWidth_ = width.doubleValue();
    }
    const double animationTime = options["animationTime"].doubleValue();
    std::weak_ptr<VLModalUIModule> weak = weak_from_this();
    VLPerformBlockOnMainThread([weak, text = *message, duration, animationTime] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // A positive animation time selects the plain fade of that length; without one the toast
        // shrinks first and then fades, in fixed steps.
        if (animationTime > 0) {
            self->toast(text, duration, animationTime);
        } else {
            self->toast(text, duration);
        }
    });
}

void VLModalUIModule::toast(const std::string& message, double duration) {
    auto host = hostView();
    auto box = toastViewForMessage(message, host);
    // The old toast goes even when there is no host for the new one, since showToast checks for
    // that only afterwards.
    removeShownToast();
    showToast(box, host, duration);
}

void VLModalUIModule::toast(const std::string& message, double duration, double animationTime) {
    auto host = hostView();
    auto box = toastViewForMessage(message, host);
    removeShownToast();
    if (!host || !box) {
        return;
    }
    // Recorded before the animation starts, so that a toast arriving while this one waits or fades
    // finds it and removes it. This one's completion then sees another box on record and leaves
    // that record alone.
    VLToastManager::sharedManager().setToastingView(box);
    host->addSubview(box);
    platform::View::animate(
        animationTime, duration, 0, [box] { box->setAlpha(0); }, [box](bool) { endToast(box); });
}

void VLModalUIModule::showToast(const std::shared_ptr<platform::View>& toastView,
                                const std::shared_ptr<platform::View>& superView, double duration) {
    if (!toastView || !superView) {
        return;
    }
    VLToastManager::sharedManager().setToastingView(toastView);
    superView->addSubview(toastView);
    // The box rests for the duration, shrinks for 0.2 s, rests another 0.2 s and fades for 0.2 s:
    // with a duration of 3 it starts shrinking at 3.0, starts fading at 3.4 and is gone at 3.6.
    platform::View::animate(
        kToastStepSeconds, duration, 0,
        [toastView] {
            // The scale is joined to the transform already there, because a box turned for the
            // orientation would spring upright if the scale replaced its rotation.
            toastView->setTransform(platform::AffineTransform::concat(
                platform::AffineTransform::scale(kToastShrinkScale, kToastShrinkScale), toastView->transform()));
        },
        [toastView](bool) {
            platform::View::animate(
                kToastStepSeconds, kToastStepSeconds, 0, [toastView] { toastView->setAlpha(0); },
                [toastView](bool) { endToast(toastView); });
        });
}

std::shared_ptr<platform::View> VLModalUIModule::toastViewForMessage(const std::string& message,
                                                                     const std::shared_ptr<platform::View>& superView) {
    auto label = platform::Label::create();
    label->setFrame(platform::Rect(kToastPadding, kToastPadding, maxWidth_, 30));
    label->setNumberOfLines(0);
    label->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    label->setText(message);
    label->setFont(platform::Font::systemFont(kToastFontSize, platform::Font::kWeightBold));
    label->setLineBreakMode(platform::ParagraphStyle::LineBreakMode::TruncateTail);
    label->setTextColor(platform::Color::white());
    label->setBackgroundColor(platform::Color::clear());
    label->sizeToFit();

    // The box is the fitted label plus the padding on both sides: a label of 100 by 20 gives a box
    // of 130 by 50.
    const platform::Size labelSize = label->frame().size;
    auto box = platform::View::create();
    const platform::Rect hostFrame = superView ? superView->frame() : platform::Rect();
    box->setFrame(platform::Rect(hostFrame.midX() - (labelSize.width + 2 * kToastPadding) / 2,
                                 hostFrame.midY() - (labelSize.height + 2 * kToastPadding) / 2,
                                 labelSize.width + 2 * kToastPadding, labelSize.height + 2 * kToastPadding));

    auto window = referenceWindow();
    const platform::Rect windowFrame = window ? window->frame() : platform::Rect();
    // With adaptive layout the box is only centred in the window, never turned.
    if (VLUtility::enableAdaptiveLayout()) {
        box->setCenter(platform::Point(windowFrame.midX(), windowFrame.midY()));
    } else {
        const int orientation = platform::Application::shared().statusBarOrientation();
        double angle = 0;
        // Orientations 2, 3 and 4 turn the box by 180, 90 and -90 degrees; 1 leaves it upright.
        switch (orientation) {
        case 2:
            angle = std::numbers::pi;
            break;
        case 3:
            angle = std::numbers::pi / 2;
            break;
        case 4:
            angle = -std::numbers::pi / 2;
            break;
        default:
            break;
        }
        if (orientation >= 1 && orientation <= 4) {
            box->setCenter(platform::Point(windowFrame.size.width / 2, windowFrame.size.height / 2));
        } else {
            box->setCenter(platform::Point(0, 0));
        }
        // Rounded while upright, then turned about its centre: a turned box's frame is only its outline.
        box->setFrame(box->frame().integral());
        if (angle != 0) {
            box->setTransform(platform::AffineTransform::rotation(angle));
        }
    }
    // This rounds the adaptive case and changes nothing for an upright box rounded above. A turned
    // box was rounded before its rotation and must not have its frame set now.
    if (box->transform() == platform::AffineTransform::identity()) {
        box->setFrame(box->frame().integral());
    }
    box->addSubview(label);
    box->layer()->setCornerRadius(kToastCornerRadius);
    // White level 0 at alpha 0.7 is a translucent black, against which the white text stands out.
    box->setBackgroundColor(platform::Color::white(0, 0.7));
    return box;
}

// Dialogs

void VLModalUIModule::alert(platform::Value options, VLModuleCallback callback) {
    std::optional<std::string> okTitle = stringValue(options["okTitle"]);
    // A blank title would leave the button with nothing to read, so it is replaced just like one
    // that is missing or is neither text nor number.
    if (VLUtility::isBlankString(options["okTitle"]) || !okTitle) {
        okTitle = "OK";
    }
    // The single button goes in as the cancel title, with no OK title: the shared method adds a
    // cancel button every time, so passing an OK title instead would show two buttons.
    alert(stringValue(options["message"]), std::nullopt, okTitle, std::nullopt, Alert, std::move(callback));
}

void VLModalUIModule::confirm(platform::Value options, VLModuleCallback callback) {
    std::optional<std::string> okTitle = stringValue(options["okTitle"]);
    std::optional<std::string> cancelTitle = stringValue(options["cancelTitle"]);
    if (VLUtility::isBlankString(options["okTitle"]) || !okTitle) {
        okTitle = "OK";
    }
    if (VLUtility::isBlankString(options["cancelTitle"]) || !cancelTitle) {
        cancelTitle = "Cancel";
    }
    // The page is answered with the pressed button's title, so the defaults filled in above are
    // also what it has to compare with; two equal titles could not be told apart.
    alert(stringValue(options["message"]), okTitle, cancelTitle, std::nullopt, Confirm, std::move(callback));
}

void VLModalUIModule::prompt(platform::Value options, VLModuleCallback callback) {
    std::optional<std::string> okTitle = stringValue(options["okTitle"]);
    std::optional<std::string> cancelTitle = stringValue(options["cancelTitle"]);
    if (VLUtility::isBlankString(options["okTitle"]) || !okTitle) {
        okTitle = "OK";
    }
    if (VLUtility::isBlankString(options["cancelTitle"]) || !cancelTitle) {
        cancelTitle = "Cancel";
    }
    alert(stringValue(options["message"]), okTitle, cancelTitle, stringValue(options["default"]), Prompt,
          std::move(callback));
}

void VLModalUIModule::alert(const std::optional<std::string>& message, const std::optional<std::string>& okTitle,
                            const std::optional<std::string>& cancelTitle,
                            const std::optional<std::string>& defaultText, DialogType type, VLModuleCallback callback) {
    // Answered at once, before the move to the main thread. Empty text counts as a message and
    // does bring up a dialog.
    if (!message) {
        callback(platform::Value("Error: message should be passed correctly."), false);
        return;
    }
    std::weak_ptr<VLModalUIModule> weak = weak_from_this();
    VLPerformBlockOnMainThread([weak, message = *message, okTitle, cancelTitle, defaultText, type, callback] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto controller = platform::AlertController::create("", message, platform::AlertController::Style::Alert);
        // The buttons reach the controller only weakly: it holds them.
        std::weak_ptr<platform::AlertController> weakController = controller;
        // One handler serves every button, and only the title tells which was pressed. A prompt
        // answers with that title and the typed text, a confirm with the bare title, an alert with
        // empty text.
        auto answer = [weakController, type, callback](platform::AlertAction& action) {
            if (type == Prompt) {
                auto alert = weakController.lock();
                std::string text;
                if (alert && !alert->textFields().empty()) {
                    text = alert->textFields().front()->text;
                }
                callback(platform::Value::dictionary({{"result", action.title()}, {"data", text}}), false);
            } else if (type == Confirm) {
                callback(platform::Value(action.title()), false);
            } else {
                callback(platform::Value(""), false);
            }
        };
        controller->addAction(
            platform::AlertAction::create(cancelTitle.value_or("OK"), platform::AlertAction::Style::Cancel, answer));
        if (okTitle) {
            controller->addAction(
                platform::AlertAction::create(*okTitle, platform::AlertAction::Style::Default, answer));
        }
        if (type == Prompt) {
            // The page's default is set as the placeholder only; the field's text, which becomes
            // "data", is not filled in here.
            const std::string placeholder = orEmpty(defaultText);
            controller->addTextField(
                [placeholder](platform::AlertTextField& field) { field.placeholder = placeholder; });
        }

        auto instance = self->vellInstance();
        std::shared_ptr<platform::ViewController> presenter = instance ? instance->viewController() : nullptr;
        // A page without a view controller borrows the root controller of the reference window;
        // only when that is missing too does the dialog fail.
        if (!presenter) {
            VL_LOG_WARN("Unable to find view controller for instance. Use Application root vc to show "
                        "AlertViewController.");
            auto window = referenceWindow();
            presenter = window ? window->rootViewController() : nullptr;
        }
        if (!presenter) {
            // Without anyone to show it the dialog would keep the page waiting for ever.
            callback(platform::Value("Error: no view controller to show the dialog."), false);
            return;
        }
        presenter->present(controller, true);
    });
}
