#include "engine/core/bridge/InstanceRouting.h"

namespace VellCore {

namespace {

InstanceRouting*& installed() {
    static InstanceRouting* routing = nullptr;
    return routing;
}

} // namespace

bool InstanceRouting::JsonCreatePage(const std::string&, const std::string&, const std::string&) {
    return false;
}

bool InstanceRouting::JsonClosePage(const std::string&) {
    return false;
}

void InstanceRouting::DataRenderCreatePage(const std::string&, const std::string&, const std::string&,
                                           const std::string&, const std::string&, const std::string&,
                                           const std::string&) {}

int InstanceRouting::DataRenderDestroyPage(const std::string&) {
    return 0;
}

void InstanceRouting::DataRenderUpdateComponentData(const std::string&, const std::string&, const std::string&) {}

InstanceRouting& InstanceRouting::Current() {
    static InstanceRouting defaults;
    InstanceRouting* routing = installed();
    return routing != nullptr ? *routing : defaults;
}

void InstanceRouting::Install(InstanceRouting* routing) {
    installed() = routing;
}

} // namespace VellCore
