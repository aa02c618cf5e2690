#include "modules/VellModules.h"

#include "engine/component/base/VLComponent.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "modules/fingerprint/VLFingerPrintModule.h"
#include "modules/lockview/VellGestureView.h"
#include "modules/passwordinput/VellQKTextField.h"
#include "modules/piechart/VellPieView.h"
#include "modules/share/VellShareKitHandOff.h"
#include "modules/share/VellSystemShareModule.h"
#include "modules/share/VellUMShareModule.h"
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

} // namespace

void VellModules::install() {
    // The component base's classes are the superclasses of the components here.
    VLComponent::install();
    installPasswordInput();
    installFingerprint();
    installLockView();
    installPieChart();
    installShare();
}
