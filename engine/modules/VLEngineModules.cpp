/*
 * Fills two registries by name: class objects for modules and one component, and a view controller
 * class. Each entry is looked up first and left alone if the name is taken, so a class the host
 * registered before install() wins over the stock one. Superclasses are given by name as well,
 * which makes the order of the calls matter where one class builds on another.
 */
#include "engine/modules/VLEngineModules.h"

#include "engine/modules/accessibility/VLVoiceOverModule.h"
#include "engine/modules/dom/VLDomModule.h"
#include "engine/modules/dom/VLMetaModule.h"
#include "engine/modules/log/VLConsoleLogModule.h"
#include "engine/modules/modal/VLModalUIModule.h"
#include "engine/modules/navigator/VLAComponent.h"
#include "engine/modules/navigator/VLBaseViewController.h"
#include "engine/modules/navigator/VLNavigationDefaultImpl.h"
#include "engine/modules/navigator/VLNavigatorModule.h"
#include "engine/modules/picker/VLPickerModule.h"
#include "engine/modules/scheme/VLDarkSchemeDefaultImpl.h"
#include "engine/modules/scheme/VLDarkSchemeModule.h"
#include "engine/modules/storage/VLStorageModule.h"
#include "engine/modules/stream/VLStreamModule.h"
#include "engine/modules/system/VLClipboardModule.h"
#include "engine/modules/system/VLGlobalEventModule.h"
#include "engine/modules/system/VLInstanceWrap.h"
#include "engine/modules/system/VLLocaleModule.h"
#include "engine/modules/timer/VLTimerModule.h"
#include "engine/modules/websocket/VLWebSocketModule.h"
#include "engine/modules/webview/VLWebViewModule.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/view/VLRootViewController.h"
#include "platform/foundation/ClassRegistry.h"

namespace {

// Registers C under its class name unless a class of that name is there already (a host's own
// registration stays). A superclass, when named, must be registered before.
template <typename C> void registerModuleClass(const char* name, const char* superclassName = "") {
    // The name alone decides: a different C under a name already in use is not registered, and no
    // error is raised.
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
    registerModuleClass<VLGlobalEventModule>("VLGlobalEventModule");
    registerModuleClass<VLLocaleModule>("VLLocaleModule");
    registerModuleClass<VLClipboardModule>("VLClipboardModule");
    registerModuleClass<VLDarkSchemeModule>("VLDarkSchemeModule");
    registerModuleClass<VLDarkSchemeDefaultImpl>("VLDarkSchemeDefaultImpl");
    registerModuleClass<VLConsoleLogModule>("VLConsoleLogModule");
    registerModuleClass<VLVoiceOverModule>("VLVoiceOverModule");
    registerModuleClass<VLInstanceWrap>("VLInstanceWrap");
    registerModuleClass<VLWebSocketModule>("VLWebSocketModule");
    // Must stay below the VLDomModule line, which registers its superclass. If the host brought
    // its own class of that name, the superclass name refers to the host's class.
    registerModuleClass<VLWebViewModule>("VLWebViewModule", "VLDomModule");
    registerModuleClass<VLTimerModule>("VLTimerModule");
    registerModuleClass<VLModalUIModule>("VLModalUIModule");
    registerModuleClass<VLNavigatorModule>("VLNavigatorModule");
    registerModuleClass<VLPickerModule>("VLPickerModule");
    // The default navigation handler: the engine's default handler table makes it from this class object.
    registerModuleClass<VLNavigationDefaultImpl>("VLNavigationDefaultImpl");
    // VLComponent is not registered in this function, so it has to be there before install() is
    // called.
    if (!VLClassObject::named("VLAComponent")) {
        VLClassObject::registerClass<VLAComponent>("VLAComponent", "VLComponent");
    }
    // The engine page controller, made by name by the root navigation controller and the navigation handler.
    auto& controllers = platform::ClassRegistry<platform::ViewController>::shared();
    // Controllers live in a registry of their own. The name is taken from VLRootViewController's
    // constant, so registration and look-up by that constant cannot drift apart.
    if (!controllers.contains(VLRootViewController::kBaseViewControllerClass)) {
        controllers.registerClass<VLBaseViewController>(VLRootViewController::kBaseViewControllerClass);
    }
}
