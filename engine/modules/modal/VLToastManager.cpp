#include "engine/modules/modal/VLToastManager.h"

#include "platform/foundation/Immortal.h"

VLToastManager& VLToastManager::sharedManager() {
    // Toasts may still end while the process winds down.
    static platform::Immortal<VLToastManager> manager;
    return manager.get();
}
