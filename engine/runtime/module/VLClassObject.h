#pragma once
// One class object per exported class: its name, its superclass's class object, a factory and its export
// table. Class objects are registered under their class name in platform::ClassRegistry<VLClassObject>,
// where default tables, restart snapshots and the container's registration list find them by name.

#include "engine/runtime/handler/VLExtendCallNativeProtocol.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLObject.h"

#include <functional>
#include <memory>
#include <string>

class VLClassObject {
public:
    using Factory = std::function<std::shared_ptr<VLObject>()>;

    VLClassObject(std::string name, std::shared_ptr<const VLClassObject> superclass, Factory factory,
                  VLExportTable table);

    // Makes and registers the class object of C under the name. The superclass is named (it must be
    // registered before); C::vl_exports(VLExportTable&) fills the table when C has one.
    template <typename C>
    static std::shared_ptr<const VLClassObject> registerClass(const std::string& name,
                                                              const std::string& superclassName = {}) {
        VLExportTable table;
        if constexpr (requires(VLExportTable & t) { C::vl_exports(t); }) {
            C::vl_exports(table);
        }
        Factory factory;
        if constexpr (std::is_default_constructible_v<C>) {
            // A class may say where its objects live (components keep their blocks for the next ones).
            if constexpr (requires { C::template vl_allocate<C>(); }) {
                factory = [] { return std::static_pointer_cast<VLObject>(C::template vl_allocate<C>()); };
            } else {
                factory = [] { return std::static_pointer_cast<VLObject>(std::make_shared<C>()); };
            }
        }
        return registerObject(std::make_shared<VLClassObject>(
            name, superclassName.empty() ? nullptr : named(superclassName), std::move(factory), std::move(table)));
    }
    static std::shared_ptr<const VLClassObject> registerObject(std::shared_ptr<const VLClassObject> classObject);
    // The class object registered under the name, or null.
    static std::shared_ptr<const VLClassObject> named(const std::string& name);

    const std::string& name() const { return name_; }
    const std::shared_ptr<const VLClassObject>& superclass() const { return superclass_; }
    const VLExportTable& table() const { return table_; }
    // A new object of the class, or null when the class has no factory.
    std::shared_ptr<VLObject> create() const { return factory_ ? factory_() : nullptr; }

    // The entry answering the selector: the class's own, else the nearest superclass's; null for none.
    const VLExportEntry* methodForSelector(const std::string& selector) const;
    // Whether this class is the other or derives from it.
    bool isKindOf(const VLClassObject& other) const;

    // The extension operations (checkParameters:/excuteCallNative:) a class object may carry.
    void setExtendCallNative(std::shared_ptr<VLExtendCallNativeProtocol> extension) {
        extendCallNative_ = std::move(extension);
    }
    const std::shared_ptr<VLExtendCallNativeProtocol>& extendCallNative() const { return extendCallNative_; }

private:
    std::string name_;
    std::shared_ptr<const VLClassObject> superclass_;
    Factory factory_;
    VLExportTable table_;
    std::shared_ptr<VLExtendCallNativeProtocol> extendCallNative_;
};
