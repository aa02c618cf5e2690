#include "engine/core/bridge/VellCoreManager.h"

namespace VellCore {

VellCoreManager& VellCoreManager::Instance() {
    static VellCoreManager instance;
    return instance;
}

} // namespace VellCore
