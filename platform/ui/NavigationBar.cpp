#include "platform/ui/NavigationBar.h"

namespace platform {

void NavigationBar::setStandardAppearance(NavigationBarAppearance appearance) {
    standardAppearance_ = std::move(appearance);
    // The bar shows the standard appearance's background.
    setBackgroundColor(standardAppearance_.backgroundColor);
}

} // namespace platform
