#include "modules/VellModules.h"

#include "engine/component/base/VLComponent.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "modules/passwordinput/VellQKTextField.h"
#include "security/field/SecureFieldLog.h"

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

} // namespace

void VellModules::install() {
    // The component base's classes are the superclasses of the components here.
    VLComponent::install();
    installPasswordInput();
}
