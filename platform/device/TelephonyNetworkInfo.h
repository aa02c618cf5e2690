#pragma once
// The carrier's radio access technology as the script sets it (none without a cellular connection). Any
// thread.

namespace platform {

enum class RadioAccessTechnology {
    None,
    GPRS,
    Edge,
    WCDMA,
    HSDPA,
    HSUPA,
    CDMA1x,
    CDMAEVDORev0,
    CDMAEVDORevA,
    CDMAEVDORevB,
    eHRPD,
    LTE,
    NRNSA, // 5G beside LTE
    NR,    // 5G
};

class TelephonyNetworkInfo {
public:
    RadioAccessTechnology currentRadioAccessTechnology() const;

    static void setCurrentRadioAccessTechnology(RadioAccessTechnology technology);
};

} // namespace platform
