#include "modules/VellModules.h"

#include "engine/component/base/VLComponent.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "modules/camera/VellCameraModule.h"
#include "modules/context/VellContextModule.h"
#include "modules/device/VellDeviceInfoModule.h"
#include "modules/device/VellPELKKeychainModule.h"
#include "modules/fingerprint/VLFingerPrintModule.h"
#include "modules/lockview/VellGestureView.h"
#include "modules/map/VLMapCircleComponent.h"
#include "modules/map/VLMapInfoWindowComponent.h"
#include "modules/map/VLMapPolygonComponent.h"
#include "modules/map/VLMapPolylineComponent.h"
#include "modules/map/VLMapRenderer.h"
#include "modules/map/VLMapViewComponent.h"
#include "modules/map/VLMapViewMarkerComponent.h"
#include "modules/map/VLMapViewModule.h"
#include "modules/navmap/VellNavMapModule.h"
#include "modules/passwordinput/VellQKTextField.h"
#include "modules/piechart/VellPieView.h"
#include "modules/qrcode/VLQRFunctionModule.h"
#include "modules/share/VellShareKitHandOff.h"
#include "modules/share/VellSystemShareModule.h"
#include "modules/share/VellUMShareModule.h"
#include "platform/foundation/Directories.h"
#include "security/field/SecureFieldLog.h"

#include <memory>
#include <typeinfo>

namespace {

// Registers C under its class name unless a class of that name is there already (a host's own
// registration stays).
template <typename C> void registerClass(const char* name, const char* superclass) {
    if (!VLClassObject::named(name)) {
        VLClassObject::registerClass<C>(name, superclass);
    }
}

void installPasswordInput() {
    registerClass<VellQKTextField>("VellQKTextField", "VLComponent");
    // The field's lines name what failed, never a value or a key; in the running system they belong in
    // the engine's log with everything else the page's components report.
    SecureFieldLog::setSink([](const std::string& line) { VL_LOG_ERROR("%@", line); });
}

// The stage context module: the page's door to its stage and the worker.
void installContext() {
    registerClass<VellContextModule>("VellContextModule", "");
}

// The device facts and the keychain's device UUID.
void installDevice() {
    registerClass<VellDeviceInfoModule>("VellDeviceInfoModule", "");
    registerClass<VellPELKKeychainModule>("VellPELKKeychainModule", "");
}

void installFingerprint() {
    registerClass<VLFingerPrintModule>("VLFingerPrintModule", "");
}

void installLockView() {
    registerClass<VellGestureView>("VellGestureView", "VLComponent");
}

void installPieChart() {
    registerClass<VellPieView>("VellPieView", "VLComponent");
}

void installShare() {
    registerClass<VellSystemShareModule>("VellSystemShareModule", "");
    registerClass<VellUMShareModule>("VellUMShareModule", "");
    // URLs coming back from the sharing platforms go to the social-sharing kit first. Only the
    // container's plain seam is replaced: a host's own kit stays, and so does one installed before.
    const std::shared_ptr<ZEVSocialShareKit> current = ZEVSocialShareKit::shared();
    const ZEVSocialShareKit& kit = *current;
    if (typeid(kit) == typeid(ZEVSocialShareKit)) {
        ZEVSocialShareKit::setShared(std::make_shared<VellShareKitHandOff>());
    }
}

void installCodesAndCamera() {
    registerClass<VLQRFunctionModule>("VLQRFunctionModule", "");
    registerClass<VellCameraModule>("VellCameraModule", "");
    // The two modules hand their pictures to pages as files in these folders; a page shows them by file
    // URL, which the engine's loader opens only inside the folders it was given.
    const std::string documents = platform::Directories::home() + "/Documents/";
    VLResourceLoader::addAllowedFileRoot(documents + VLQRFunctionModule::kFolderName);
    VLResourceLoader::addAllowedFileRoot(documents + VellCameraModule::kFolderName);
}

// The map component with its markers, info windows and overlays (superclasses first), and the "amap"
// module.
void installMap() {
    registerClass<VLMapViewComponent>("VLMapViewComponent", "VLComponent");
    registerClass<VLMapViewMarkerComponent>("VLMapViewMarkerComponent", "VLComponent");
    registerClass<VLMapInfoWindowComponent>("VLMapInfoWindowComponent", "VLMapViewMarkerComponent");
    registerClass<VLMapRenderer>("VLMapRenderer", "VLComponent");
    registerClass<VLMapPolylineComponent>("VLMapPolylineComponent", "VLMapRenderer");
    registerClass<VLMapPolygonComponent>("VLMapPolygonComponent", "VLMapRenderer");
    registerClass<VLMapCircleComponent>("VLMapCircleComponent", "VLMapPolygonComponent");
    registerClass<VLMapViewModule>("VLMapViewModule", "");
}

void installNavMap() {
    registerClass<VellNavMapModule>("VellNavMapModule", "");
}

} // namespace

void VellModules::install() {
    // The component base's classes are the superclasses of the components here.
    VLComponent::install();
    installPasswordInput();
    installContext();
    installDevice();
    installFingerprint();
    installLockView();
    installPieChart();
    installShare();
    installCodesAndCamera();
    installMap();
    installNavMap();
}
