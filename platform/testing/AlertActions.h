#pragma once
// Pressing an alert's action by its title, as a user would tap its button: the alert presented in front
// of the key window (or of any window when no window is key) is found and the action pressed, which
// dismisses the alert and then runs the handler. False when no alert is shown or none of its actions has
// the title.

#include <string>

namespace platform {

bool pressAlertAction(const std::string& title);

} // namespace platform
