/*
 * Finds the alert now on screen and presses its action by title, searching the key window first
 * and then the application's windows in their listed order until one yields an alert.
 */
#include "platform/testing/AlertActions.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

std::shared_ptr<AlertController> shownAlert(const std::shared_ptr<Window>& window) {
    if (!window || !window->rootViewController()) {
        return nullptr;
    }
    std::shared_ptr<AlertController> found;
    // Walks the chain of presented controllers to its end and keeps the last alert met, so an
    // alert presented over another one wins.
    for (auto c = window->rootViewController(); c; c = c->presentedViewController()) {
        if (auto alert = std::dynamic_pointer_cast<AlertController>(c)) {
            found = alert;
        }
    }
    return found;
}

} // namespace

bool pressAlertAction(const std::string& title) {
    Application& app = Application::shared();
    std::shared_ptr<AlertController> alert = shownAlert(app.keyWindow());
    if (!alert) {
        for (const auto& window : app.windows()) {
            if ((alert = shownAlert(window))) {
                break;
            }
        }
    }
    if (!alert) {
        return false;
    }
    return alert->press(alert->actionWithTitle(title));
}

} // namespace platform
