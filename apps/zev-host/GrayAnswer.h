// The host's answer to a gray-release prompt: it answers as a user who declines consent, by pressing
// the prompt's cancel button; a prompt without one is left up.
#pragma once

#include <optional>
#include <string>

namespace platform {
class AlertController;
} // namespace platform

namespace zevhost {

// The title of the prompt's first cancel button, or none when it has none.
std::optional<std::string> declineButtonTitle(const platform::AlertController& prompt);

} // namespace zevhost
