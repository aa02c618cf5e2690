/*
 * Builds alerts and action sheets and carries out a press on one of their actions. The controller
 * collects actions and text fields; loading its view sizes a card from how many there are. A press
 * is checked, starts the dismissal, and leaves the handler to the dismissal's completion. A flag
 * blocks further presses in between.
 */
#include "platform/ui/AlertController.h"

#include "platform/foundation/Screen.h"
#include "platform/ui/MainThread.h"

#include <algorithm>

namespace platform {

std::shared_ptr<AlertAction> AlertAction::create(std::string title, Style style, Handler handler) {
    auto action = std::make_shared<AlertAction>();
    action->title_ = std::move(title);
    action->style_ = style;
    action->handler_ = std::move(handler);
    return action;
}

std::shared_ptr<AlertController> AlertController::create(std::string title, std::string message, Style style) {
    auto alert = std::make_shared<AlertController>();
    alert->setTitle(std::move(title));
    alert->message_ = std::move(message);
    alert->style_ = style;
    // Alerts and sheets lie over what presents them, which stays visible.
    alert->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    return alert;
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    if (action) {
        actions_.push_back(action);
    }
}

// The style must be set by now, as create() does. The configuration block runs before the field
// joins textFields().
void AlertController::addTextField(const std::function<void(AlertTextField&)>& configure) {
    if (style_ != Style::Alert) {
        return; // action sheets have no text fields
    }
    auto field = std::make_shared<AlertTextField>();
    if (configure) {
        configure(*field);
    }
    textFields_.push_back(field);
}

// When titles repeat, the action added first is found.
std::shared_ptr<AlertAction> AlertController::actionWithTitle(const std::string& title) const {
    for (const auto& action : actions_) {
        if (action->title() == title) {
            return action;
        }
    }
    return nullptr;
}

bool AlertController::press(const std::shared_ptr<AlertAction>& action) {
    assertMainThread();
    // Actions are matched by identity, not title, so an equally titled action of another alert is
    // refused.
    if (!action || !action->isEnabled() || pressed_ ||
        std::find(actions_.begin(), actions_.end(), action) == actions_.end()) {
        return false;
    }
    // One press per presentation: the buttons go away with the alert.
    pressed_ = true;
    // The completion block holds the alert and the action, so both live until the dismissal is
    // over.
    std::shared_ptr<AlertController> self = std::static_pointer_cast<AlertController>(shared_from_this());
    dismiss(true, [self, action] {
        // Cleared before the handler runs, so that a handler which presents this alert again
        // leaves it ready for a new press.
        self->pressed_ = false;
        if (action->handler()) {
            AlertAction::Handler handler = action->handler();
            handler(*action);
        }
    });
    return true;
}

void AlertController::loadView() {
    // A dimming veil over the screen with the alert's card in the middle (a sheet's at the bottom).
    Screen::Size size = Screen::main().bounds();
    auto veil = View::create(Rect(0, 0, size.width, size.height));
    veil->setBackgroundColor(Color::white(0, 0.4));
    double cardWidth = style_ == Style::Alert ? 270 : size.width - 16;
    // Two actions and one text field give 80 + 44 × 3 = 212. The count is taken here, so actions
    // added after the view has loaded do not grow the card.
    double cardHeight = 80 + 44 * static_cast<double>(actions_.size() + textFields_.size());
    // On a screen 568 high, that alert starts at (568 − 212) / 2 = 178. A sheet with two actions
    // is 168 high and starts at 568 − 168 − 40 = 360, which leaves 40 below it.
    double y = style_ == Style::Alert ? (size.height - cardHeight) / 2 : size.height - cardHeight - 40;
    auto card = View::create(Rect((size.width - cardWidth) / 2, y, cardWidth, cardHeight));
    card->setBackgroundColor(Color::white(0.97, 1));
    card->layer()->setCornerRadius(13);
    card->setClipsToBounds(true);
    veil->addSubview(card);
    setView(veil);
}

} // namespace platform
