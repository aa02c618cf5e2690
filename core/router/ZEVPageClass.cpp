/*
 * Keeps page constructors by name in the process-wide registry, where the router finds them.
 */
#include "core/router/ZEVPageClass.h"

platform::ClassRegistry<ZEVPageClass>& ZEVPageClass::registry() {
    return platform::ClassRegistry<ZEVPageClass>::shared();
}

void ZEVPageClass::registerClass(const std::string& name, ZEVPageClass pageClass) {
    auto shared = std::make_shared<ZEVPageClass>(std::move(pageClass));
    // The registry wants a factory; this one returns the same shared object at each lookup.
    registry().registerClass(name, [shared] { return shared; });
}

void ZEVPageClass::unregisterClass(const std::string& name) {
    registry().registerClass(name, nullptr);
}

std::shared_ptr<ZEVPageClass> ZEVPageClass::classNamed(const std::string& name) {
    return registry().create(name);
}
