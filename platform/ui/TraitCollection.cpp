/*
 * Copies the device's style and the main screen's scale; later changes need a new call.
 */
#include "platform/ui/TraitCollection.h"

#include "platform/foundation/Screen.h"

namespace platform {

TraitCollection TraitCollection::current() {
    TraitCollection traits;
    traits.userInterfaceStyle = Device::current().interfaceStyle();
    traits.displayScale = Screen::main().scale();
    return traits;
}

} // namespace platform
