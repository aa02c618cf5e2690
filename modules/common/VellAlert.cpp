/*
 * Builds a one-button alert and presents it from the topmost screen it can reach, starting at the
 * caller's controller or at the key window's root.
 */
#include "modules/common/VellAlert.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

void VellAlert::show(const std::shared_ptr<platform::ViewController>& over, const std::string& title,
                     const std::string& message, const std::string& button) {
    std::shared_ptr<platform::ViewController> presenter = over;
    if (!presenter) {
        if (std::shared_ptr<platform::Window> window = platform::Application::shared().keyWindow()) {
            presenter = window->rootViewController();
        }
    }
    if (!presenter) {
        return;
    }
    // A controller that is already presenting cannot present a second one, so the alert goes to
    // the end of the chain.
    presenter = presenter->frontmostController();
    auto alert = platform::AlertController::create(title, message, platform::AlertController::Style::Alert);
    alert->addAction(platform::AlertAction::create(button, platform::AlertAction::Style::Default));
    presenter->present(alert, true);
}
