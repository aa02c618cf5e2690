// What the host simulator presses in a gray-release prompt: it declines consent by the prompt's cancel
// button, and leaves a prompt without one up.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/zev-host/GrayAnswer.h"
#include "platform/ui/AlertController.h"

namespace {

using Style = platform::AlertAction::Style;

TEST(GrayAnswerTest, PressesTheFirstCancelButtonByItsTitle) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, Style>> buttons;
        std::optional<std::string> pressed;
    } cases[] = {
        {"cancel then ok", {{"以后再说", Style::Cancel}, {"立即更新", Style::Default}}, "以后再说"},
        {"ok then cancel", {{"立即更新", Style::Default}, {"取消", Style::Cancel}}, "取消"},
        {"two cancels: the first", {{"A", Style::Cancel}, {"B", Style::Cancel}}, "A"},
        {"a forced offer: ok only, left up", {{"立即更新", Style::Default}}, std::nullopt},
        {"no buttons, left up", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto prompt = platform::AlertController::create("新版本", "", platform::AlertController::Style::Alert);
        for (const auto& [title, style] : c.buttons) {
            prompt->addAction(platform::AlertAction::create(title, style));
        }
        EXPECT_EQ(zevhost::declineButtonTitle(*prompt), c.pressed) << c.what;
    }
}

} // namespace
