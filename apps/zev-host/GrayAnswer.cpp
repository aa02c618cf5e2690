/*
 * Scans the prompt's actions in order and stops at the first with the cancel style, whatever its
 * title says.
 */
#include "apps/zev-host/GrayAnswer.h"

#include "platform/ui/AlertController.h"

namespace zevhost {

std::optional<std::string> declineButtonTitle(const platform::AlertController& prompt) {
    for (const auto& action : prompt.actions()) {
        if (action->style() == platform::AlertAction::Style::Cancel) {
            return action->title();
        }
    }
    return std::nullopt;
}

} // namespace zevhost
