#pragma once
// An alert or action sheet: a title, a message, actions (title, style, handler) in the order added, and
// text fields whose text tests set (real text entry comes later). Pressing an action dismisses the alert
// and runs the action's handler once the dismissal is over. Presenting an alert sends the presenter no
// disappear calls.

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AlertAction {
public:
    enum class Style {
        Default = 0,
        Cancel = 1,
        Destructive = 2,
    };
    using Handler = std::function<void(AlertAction&)>;

    static std::shared_ptr<AlertAction> create(std::string title, Style style = Style::Default, Handler handler = {});

    const std::string& title() const { return title_; }
    Style style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const Handler& handler() const { return handler_; }

private:
    std::string title_;
    Style style_ = Style::Default;
    bool enabled_ = true;
    Handler handler_;
};

// A text field of an alert: what it shows when empty, its text, and whether it hides what is typed.
struct AlertTextField {
    std::string placeholder;
    std::string text;
    bool secureTextEntry = false;
};

class AlertController : public ViewController {
public:
    enum class Style {
        ActionSheet = 0,
        Alert = 1,
    };

    static std::shared_ptr<AlertController> create(std::string title, std::string message, Style style = Style::Alert);

    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    Style preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> preferredAction() const { return preferred_; }
    void setPreferredAction(std::shared_ptr<AlertAction> action) { preferred_ = std::move(action); }

    // Alerts only; the configuration block sees the new field.
    void addTextField(const std::function<void(AlertTextField&)>& configure = {});
    const std::vector<std::shared_ptr<AlertTextField>>& textFields() const { return textFields_; }

    // What a tap on the action's button does: a disabled action, or one of another alert, does nothing
    // (false); otherwise the alert is dismissed and the handler runs after the dismissal.
    bool press(const std::shared_ptr<AlertAction>& action);
    // The first action with the title, or none.
    std::shared_ptr<AlertAction> actionWithTitle(const std::string& title) const;

    void loadView() override;

private:
    std::string message_;
    Style style_ = Style::Alert;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::shared_ptr<AlertAction> preferred_;
    std::vector<std::shared_ptr<AlertTextField>> textFields_;
    bool pressed_ = false;
};

} // namespace platform
