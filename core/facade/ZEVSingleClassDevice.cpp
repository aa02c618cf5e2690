// The facade's device tables and addresses: machine identifier, marketing names, screen facts of the
// phones, and the interface addresses in the system's order of preference.
#include "core/facade/ZEVSingleClass.h"

#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NetworkInterfaces.h"

#include <array>
#include <string_view>

namespace {

// Identifies the device and finds an IP address for it. The machine identifier read from the
// platform is the key into two constant tables, one giving a marketing name and one giving screen
// facts; the static functions take an identifier as an argument, and the getters feed them the
// current one. An unknown identifier is answered rather than refused: its name falls back to the
// identifier and its screen facts to empty strings. The address part first collects the interfaces
// that are up into a dictionary keyed by interface and family, then walks a fixed list of keys
// until one is present.
struct ModelName {
    std::string_view machine;
    std::string_view name;
};

// Machine identifiers and their marketing names, compared in this order (the first equal one wins).
constexpr ModelName kModelNames[] = {
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,3", "iPhone 4"},
    {"iPhone3,2", "Verizon iPhone 4"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5 (GSM+CDMA)"},
    {"iPhone5,3", "iPhone 5c (GSM)"},
    {"iPhone5,4", "iPhone 5c (GSM+CDMA)"},
    {"iPhone6,1", "iPhone 5s (GSM)"},
    {"iPhone6,2", "iPhone 5s (GSM+CDMA)"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone12,8", "iPhone SE"},
    {"iPhone14,6", "iPhone SE"},
    {"iPhone9,1", "iPhone 7"},
    {"iPhone9,3", "iPhone 7"},
    {"iPhone9,2", "iPhone 7 Plus"},
    {"iPhone9,4", "iPhone 7 Plus"},
    {"iPhone10,1", "iPhone 8"},
    {"iPhone10,4", "iPhone 8"},
    {"iPhone10,2", "iPhone 8 Plus"},
    {"iPhone10,5", "iPhone 8 Plus"},
    {"iPhone10,3", "iPhone X"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone11,8", "iPhone XR"},
    {"iPhone11,2", "iPhone XS"},
    {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,4", "iPhone XS Max"},
    {"iPhone12,1", "iPhone 11"},
    {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"},
    {"iPhone13,1", "iPhone 12 mini"},
    {"iPhone13,2", "iPhone 12"},
    {"iPhone13,3", "iPhone 12 Pro"},
    {"iPhone13,4", "iPhone 12 Pro Max"},
    {"iPhone14,2", "iPhone 13 Pro"},
    {"iPhone14,3", "iPhone 13 Pro Max"},
    {"iPhone14,4", "iPhone 13 mini"},
    {"iPhone14,5", "iPhone 13"},
    {"iPhone14,7", "iPhone 14"},
    {"iPhone14,8", "iPhone 14 Plus"},
    {"iPhone15,2", "iPhone 14 Pro"},
    {"iPhone15,3", "iPhone 14 Pro Max"},
    {"iPad1,1", "iPad"},
    {"iPad1,2", "iPad 3G"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2"},
    {"iPad2,4", "iPad 2"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,5", "iPad Mini (WiFi)"},
    {"iPad2,6", "iPad Mini"},
    {"iPad2,7", "iPad Mini (GSM+CDMA)"},
    {"iPad3,1", "iPad 3 (WiFi)"},
    {"iPad3,2", "iPad 3 (GSM+CDMA)"},
    {"iPad3,3", "iPad 3"},
    {"iPad3,4", "iPad 4 (WiFi)"},
    {"iPad3,5", "iPad 4"},
    {"iPad3,6", "iPad 4 (GSM+CDMA)"},
    {"iPad4,1", "iPad Air (WiFi)"},
    {"iPad4,2", "iPad Air (Cellular)"},
    {"iPad4,3", "iPad Air"},
    {"iPad4,4", "iPad Mini 2 (WiFi)"},
    {"iPad4,5", "iPad Mini 2 (Cellular)"},
    {"iPad4,6", "iPad Mini 2"},
    {"iPad4,7", "iPad Mini 3"},
    {"iPad4,8", "iPad Mini 3"},
    {"iPad4,9", "iPad Mini 3"},
    {"iPad5,1", "iPad Mini 4 (WiFi)"},
    {"iPad5,2", "iPad Mini 4 (LTE)"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad6,3", "iPad Pro 9.7"},
    {"iPad6,4", "iPad Pro 9.7"},
    {"iPad6,7", "iPad Pro 12.9"},
    {"iPad6,8", "iPad Pro 12.9"},
    {"iPad6,11", "iPad 5th"},
    {"iPad6,12", "iPad 5th"},
    {"iPad7,1", "iPad Pro 12.9 2nd"},
    {"iPad7,2", "iPad Pro 12.9 2nd"},
    {"iPad7,3", "iPad Pro 10.5"},
    {"iPad7,4", "iPad Pro 10.5"},
    {"iPad7,5", "iPad 6th"},
    {"iPad7,6", "iPad 6th"},
    {"iPad8,1", "iPad Pro 11"},
    {"iPad8,2", "iPad Pro 11"},
    {"iPad8,3", "iPad Pro 11"},
    {"iPad8,4", "iPad Pro 11"},
    {"iPad8,5", "iPad Pro 12.9 3rd"},
    {"iPad8,6", "iPad Pro 12.9 3rd"},
    {"iPad8,7", "iPad Pro 12.9 3rd"},
    {"iPad8,8", "iPad Pro 12.9 3rd"},
    {"iPad11,1", "iPad mini 5th"},
    {"iPad11,2", "iPad mini 5th"},
    {"iPad11,3", "iPad Air 3rd"},
    {"iPad11,4", "iPad Air 3rd"},
    {"iPad11,6", "iPad 8th"},
    {"iPad11,7", "iPad 8th"},
    {"iPad12,1", "iPad 9th"},
    {"iPad12,2", "iPad 9th"},
    {"iPad14,1", "iPad mini 6th"},
    {"iPad14,2", "iPad mini 6th"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch (5 Gen)"},
    {"iPod7,1", "iPod Touch (6 Gen)"},
    {"iPod9,1", "iPod Touch (7 Gen)"},
    {"i386", "Simulator"},
    {"x86_64", "Simulator"},
};
// The count is stated by hand, so adding or removing a row stops the build until this number
// changes with it. It does not notice a wrong or repeated identifier; a repeated one is settled in
// favour of the earlier row.
static_assert(std::size(kModelNames) == 113);

// One row stands for a group of phones that share the same three values. The values are text
// because deviceModelInfo hands them on as strings, and the views point at string literals, so
// nothing here owns memory.
struct ScreenFacts {
    std::string_view inch;
    std::string_view scale;
    std::string_view ppi;
    // Eight is the size of the largest group, the 4.7 row, which fills the array. A ninth machine
    // in one row does not compile until this size is raised.
    std::array<std::string_view, 8> machines; // empty entries unused
};

// Screen diagonal, scale and density of the phones of the name table.
constexpr ScreenFacts kScreens[] = {
    {"3.5", "2", "326", {"iPhone3,1", "iPhone3,2", "iPhone3,3", "iPhone4,1"}},
    {"4.0", "2", "326", {"iPhone5,1", "iPhone5,2", "iPhone5,3", "iPhone5,4", "iPhone6,1", "iPhone6,2", "iPhone8,4"}},
    {"4.7",
     "2",
     "326",
     {"iPhone7,2", "iPhone8,1", "iPhone9,1", "iPhone9,3", "iPhone10,1", "iPhone10,4", "iPhone12,8", "iPhone14,6"}},
    {"5.5", "3", "401", {"iPhone7,1", "iPhone8,2", "iPhone9,2", "iPhone9,4", "iPhone10,2", "iPhone10,5"}},
    {"5.8", "3", "458", {"iPhone10,3", "iPhone10,6", "iPhone11,2", "iPhone12,3"}},
    {"6.1", "2", "326", {"iPhone11,8", "iPhone12,1"}},
    {"6.5", "3", "458", {"iPhone11,4", "iPhone11,6", "iPhone12,5"}},
    {"5.4", "3", "476", {"iPhone13,1", "iPhone14,4"}},
    {"6.1", "3", "460", {"iPhone13,2", "iPhone13,3", "iPhone14,2", "iPhone14,5", "iPhone14,7", "iPhone15,2"}},
    {"6.7", "3", "458", {"iPhone13,4", "iPhone14,3", "iPhone14,8"}},
    {"6.7", "3", "460", {"iPhone15,3"}},
};

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// deleted. It is null for a machine that no row lists, such as every iPad, and the caller has to
// test for that.
const ScreenFacts* screenOf(const std::string& machine) {
    for (const ScreenFacts& facts : kScreens) {
        for (std::string_view m : facts.machines) {
            // Unused slots are empty views. Without the emptiness test an empty machine would
            // match the first row with a free slot, the 3.5 one.
            if (!m.empty() && m == machine) {
                return &facts;
            }
        }
    }
    return nullptr;
}

} // namespace

// The result is never empty. The fallback "iPhone" is in neither table, so its name comes back as
// "iPhone" and its screen facts are empty.
std::string ZEVSingleClass::getDeviceModel() const {
    std::string machine = platform::Device::current().machine();
    return machine.empty() ? std::string("iPhone") : machine;
}

std::string ZEVSingleClass::getDeviceModelName() const {
    return deviceModelName(getDeviceModel());
}

platform::Value ZEVSingleClass::getDeviceModelInfo() const {
    return deviceModelInfo(getDeviceModel());
}

// Only a whole, case-sensitive match counts: "iPhone12,8" gives "iPhone SE", while "iPhone12"
// matches nothing and is returned unchanged. A device too new for the table therefore shows its
// identifier until a row is added.
std::string ZEVSingleClass::deviceModelName(const std::string& machine) {
    if (machine.empty()) {
        return "iPhone";
    }
    for (const ModelName& entry : kModelNames) {
        if (entry.machine == machine) {
            return std::string(entry.name);
        }
    }
    return machine;
}

// All four keys are present for any machine, so readers need no test for a missing one.
// "iPhone10,3" gives "iPhone X", "5.8", "3" and "458"; "iPad7,5" gives "iPad 6th" and three empty
// strings.
platform::Value ZEVSingleClass::deviceModelInfo(const std::string& machine) {
    const ScreenFacts* facts = screenOf(machine);
    return platform::Value::dictionary({
        {"name", deviceModelName(machine)},
        {"inch", facts ? std::string(facts->inch) : std::string()},
        {"scale", facts ? std::string(facts->scale) : std::string()},
        {"ppi", facts ? std::string(facts->ppi) : std::string()},
    });
}

// Keys have the form "en0/ipv4", which getIPAddress spells out in its lists, so a change of form
// must be made in both. A family other than IPv4 is filed under "ipv6". With no address on an
// interface that is up, the result is a nil value, not an empty dictionary.
platform::Value ZEVSingleClass::getIPAddresses() const {
    platform::Value addresses = platform::Value::dictionary();
    for (const platform::NetworkAddress& address : platform::NetworkInterfaces::addresses()) {
        if (!address.isUp) {
            continue;
        }
        std::string key =
            address.interfaceName + "/" + (address.family == platform::NetworkAddress::Family::IPv4 ? "ipv4" : "ipv6");
        // A later address of the same interface and family replaces an earlier one.
        addresses.asDictionary()->setObject(address.address, key);
    }
    return addresses.count() == 0 ? platform::Value() : addresses;
}

// The order of interfaces outranks the family asked for. With preferIPv4 false and only
// "utun0/ipv4" and "en0/ipv6" present, "utun0/ipv6" is missed, "utun0/ipv4" is hit next and the
// answer is an IPv4 address.
std::string ZEVSingleClass::getIPAddress(bool preferIPv4) const {
    static constexpr std::array<std::string_view, 5> kIPv4First = {"utun0/ipv4", "en0/ipv4", "en0/ipv6", "pdp_ip0/ipv4",
                                                                   "pdp_ip0/ipv6"};
    static constexpr std::array<std::string_view, 6> kIPv6First = {"utun0/ipv6", "utun0/ipv4",   "en0/ipv6",
                                                                   "en0/ipv4",   "pdp_ip0/ipv6", "pdp_ip0/ipv4"};
    platform::Value addresses = getIPAddresses();
    VL_LOG_INFO("IP addresses: %@", addresses);
    // Stays the answer when none of the listed keys is present, so callers get this text and not
    // an empty one.
    std::string found = "0.0.0.0";
    // The parameter is auto because the two lists have five and six entries and so are different
    // array types. The return inside leaves only the lambda, which ends the search at the first
    // hit.
    auto pick = [&](auto keys) {
        for (std::string_view key : keys) {
            platform::Value address = addresses[key];
            if (address.isString()) {
                found = address.string();
                return;
            }
        }
    };
    if (preferIPv4) {
        pick(kIPv4First);
    } else {
        pick(kIPv6First);
    }
    VL_LOG_INFO("get IP address: %@", found);
    return found;
}
