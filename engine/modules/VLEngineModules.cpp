#include "engine/modules/VLEngineModules.h"

#include "engine/modules/dom/VLDomModule.h"
#include "engine/modules/dom/VLMetaModule.h"
#include "engine/modules/modal/VLModalUIModule.h"
#include "engine/modules/navigator/VLNavigationDefaultImpl.h"
#include "engine/modules/navigator/VLNavigatorModule.h"
#include "engine/modules/storage/VLStorageModule.h"
#include "engine/modules/stream/VLStreamModule.h"
#include "engine/modules/timer/VLTimerModule.h"
#include "engine/runtime/module/VLClassObject.h"

namespace {

// Registers C under its class name unless a class of that name is there already (a host's own
// registration stays).
template <typename C> void registerModuleClass(const char* name) {
    if (!VLClassObject::named(name)) {
        VLClassObject::registerClass<C>(name);
    }
}

} // namespace

void VLEngineModules::install() {
    registerModuleClass<VLStreamModule>("VLStreamModule");
    registerModuleClass<VLDomModule>("VLDomModule");
    registerModuleClass<VLMetaModule>("VLMetaModule");
    registerModuleClass<VLStorageModule>("VLStorageModule");
    registerModuleClass<VLTimerModule>("VLTimerModule");
    registerModuleClass<VLModalUIModule>("VLModalUIModule");
    registerModuleClass<VLNavigatorModule>("VLNavigatorModule");
    // The default navigation handler: the engine's default handler table makes it from this class object.
    registerModuleClass<VLNavigationDefaultImpl>("VLNavigationDefaultImpl");
}
