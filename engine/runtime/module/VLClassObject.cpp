/*
 * Publishes class objects by name and answers method and kinship questions by walking the
 * superclass links. Each object holds its superclass strongly from construction on, so a
 * superclass has to be registered before its subclasses.
 */
#include "engine/runtime/module/VLClassObject.h"

#include "platform/foundation/ClassRegistry.h"

VLClassObject::VLClassObject(std::string name, std::shared_ptr<const VLClassObject> superclass, Factory factory,
                             VLExportTable table)
    : name_(std::move(name)), superclass_(std::move(superclass)), factory_(std::move(factory)),
      table_(std::move(table)) {}

std::shared_ptr<const VLClassObject> VLClassObject::registerObject(std::shared_ptr<const VLClassObject> classObject) {
    if (!classObject || classObject->name().empty()) {
        return nullptr;
    }
    // The registry's base type is mutable; the factory hands the one shared object back on every look-up.
    auto shared = std::const_pointer_cast<VLClassObject>(classObject);
    platform::ClassRegistry<VLClassObject>::shared().registerClass(classObject->name(), [shared] { return shared; });
    return classObject;
}

std::shared_ptr<const VLClassObject> VLClassObject::named(const std::string& name) {
    if (name.empty()) {
        return nullptr;
    }
    return platform::ClassRegistry<VLClassObject>::shared().create(name);
}

// The walk starts at this class, so its own entry hides a superclass's entry of the same selector.
// The returned pointer leads into that class's table and is valid only while the class object
// lives.
const VLExportEntry* VLClassObject::methodForSelector(const std::string& selector) const {
    for (const VLClassObject* cls = this; cls != nullptr; cls = cls->superclass_.get()) {
        if (const auto* entry = cls->table_.entryForSelector(selector)) {
            return entry;
        }
    }
    return nullptr;
}

bool VLClassObject::isKindOf(const VLClassObject& other) const {
    for (const VLClassObject* cls = this; cls != nullptr; cls = cls->superclass_.get()) {
        // Kinship goes by address: another class object with the same name does not match.
        if (cls == &other) {
            return true;
        }
    }
    return false;
}
