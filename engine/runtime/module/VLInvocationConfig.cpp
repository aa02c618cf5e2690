/*
 * Builds the method tables of a registered module or component by walking its class and
 * superclasses. The constructors create both tables empty, and registerMethods() has to run before
 * they hold any method.
 */
#include "engine/runtime/module/VLInvocationConfig.h"

#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"

VLInvocationConfig::VLInvocationConfig()
    : asyncMethods(platform::Value::dictionary()), syncMethods(platform::Value::dictionary()) {}

VLInvocationConfig::VLInvocationConfig(std::string name, std::string clazz) : VLInvocationConfig() {
    this->name = std::move(name);
    this->clazz = std::move(clazz);
}

void VLInvocationConfig::registerMethods() {
    auto classObject = VLClassObject::named(clazz);
    if (!classObject) {
        // An unknown class leaves both tables empty; the caller gets no failure result, only this
        // warning.
        VL_LOG_WARN("The module class [%@] doesn't exit！", clazz);
        return;
    }
    auto sync = syncMethods.asDictionary();
    auto async = asyncMethods.asDictionary();
    for (const VLClassObject* cls = classObject.get(); cls != nullptr; cls = cls->superclass().get()) {
        for (const auto& entry : cls->table().entries()) {
            if (entry.selector.empty()) {
                VL_LOG_WARN("The module class [%@] doesn't has any method！", clazz);
                continue;
            }
            // The tables are filled independently, so a name exported as synchronous by one class
            // and asynchronous by its superclass ends up in both.
            auto& table = entry.kind == VLExportEntry::Kind::Sync ? sync : async;
            table->setObject(platform::Value(entry.selector), entry.scriptName());
        }
    }
}
