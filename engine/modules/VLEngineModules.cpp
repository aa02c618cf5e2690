#include "engine/modules/VLEngineModules.h"

#include "engine/modules/accessibility/VLVoiceOverModule.h"
#include "engine/modules/dom/VLDomModule.h"
#include "engine/modules/dom/VLMetaModule.h"
#include "engine/modules/log/VLConsoleLogModule.h"
#include "engine/modules/scheme/VLDarkSchemeDefaultImpl.h"
#include "engine/modules/scheme/VLDarkSchemeModule.h"
#include "engine/modules/storage/VLStorageModule.h"
#include "engine/modules/stream/VLStreamModule.h"
#include "engine/modules/system/VLClipboardModule.h"
#include "engine/modules/system/VLGlobalEventModule.h"
#include "engine/modules/system/VLInstanceWrap.h"
#include "engine/modules/system/VLLocaleModule.h"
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
    registerModuleClass<VLGlobalEventModule>("VLGlobalEventModule");
    registerModuleClass<VLLocaleModule>("VLLocaleModule");
    registerModuleClass<VLClipboardModule>("VLClipboardModule");
    registerModuleClass<VLDarkSchemeModule>("VLDarkSchemeModule");
    registerModuleClass<VLDarkSchemeDefaultImpl>("VLDarkSchemeDefaultImpl");
    registerModuleClass<VLConsoleLogModule>("VLConsoleLogModule");
    registerModuleClass<VLVoiceOverModule>("VLVoiceOverModule");
    registerModuleClass<VLInstanceWrap>("VLInstanceWrap");
}
