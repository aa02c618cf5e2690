#include "platform/ui/TextInputMode.h"

#include "platform/foundation/Immortal.h"

#include <mutex>

namespace platform {

namespace {

struct CurrentMode {
    std::mutex mutex;
    std::string language = TextInputMode::kDefaultPrimaryLanguage;
};

CurrentMode& currentMode() {
    static Immortal<CurrentMode> mode;
    return mode.get();
}

} // namespace

TextInputMode TextInputMode::current() {
    CurrentMode& mode = currentMode();
    std::lock_guard lock(mode.mutex);
    return TextInputMode(mode.language);
}

void TextInputMode::setCurrentPrimaryLanguage(std::string language) {
    CurrentMode& mode = currentMode();
    std::lock_guard lock(mode.mutex);
    mode.language = std::move(language);
}

} // namespace platform
