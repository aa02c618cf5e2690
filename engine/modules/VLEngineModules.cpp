#include "engine/modules/VLEngineModules.h"

#include "engine/modules/dom/VLDomModule.h"
#include "engine/modules/dom/VLMetaModule.h"
#include "engine/modules/storage/VLStorageModule.h"
#include "engine/modules/stream/VLStreamModule.h"
#include "engine/modules/websocket/VLWebSocketModule.h"
#include "engine/modules/webview/VLWebViewModule.h"
#include "engine/runtime/module/VLClassObject.h"

namespace {

// Registers C under its class name unless a class of that name is there already (a host's own
// registration stays). A superclass, when named, must be registered before.
template <typename C> void registerModuleClass(const char* name, const char* superclassName = "") {
    if (!VLClassObject::named(name)) {
        VLClassObject::registerClass<C>(name, superclassName);
    }
}

} // namespace

void VLEngineModules::install() {
    registerModuleClass<VLStreamModule>("VLStreamModule");
    registerModuleClass<VLDomModule>("VLDomModule");
    registerModuleClass<VLMetaModule>("VLMetaModule");
    registerModuleClass<VLStorageModule>("VLStorageModule");
    registerModuleClass<VLWebSocketModule>("VLWebSocketModule");
    registerModuleClass<VLWebViewModule>("VLWebViewModule", "VLDomModule");
}
