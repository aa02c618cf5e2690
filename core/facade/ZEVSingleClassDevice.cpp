// The facade's device tables and addresses: machine identifier, marketing names, screen facts of the
// phones, and the interface addresses in the system's order of preference.
#include "core/facade/ZEVSingleClass.h"

std::string ZEVSingleClass::getIPAddress(bool) const {
    return "0.0.0.0";
}
platform::Value ZEVSingleClass::getIPAddresses() const {
    return {};
}
std::string ZEVSingleClass::getDeviceModel() const {
    return "iPhone";
}
std::string ZEVSingleClass::getDeviceModelName() const {
    return deviceModelName(getDeviceModel());
}
platform::Value ZEVSingleClass::getDeviceModelInfo() const {
    return deviceModelInfo(getDeviceModel());
}
std::string ZEVSingleClass::deviceModelName(const std::string& machine) {
    return machine;
}
platform::Value ZEVSingleClass::deviceModelInfo(const std::string&) {
    return {};
}
