#pragma once
// The tracking-authorisation and advertising-identifier service the facade asks for "IDFA". The platform
// substitute models no such service, so this is a seam with a scripted default: the user never
// authorises tracking.

#include <functional>
#include <string>

class ZEVTrackingAuthorization {
public:
    // The platform's authorisation states; 3 is authorised.
    enum Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    virtual ~ZEVTrackingAuthorization() = default;
    // Asks the user; the completion may run on any thread, at once or later (or never).
    virtual void requestTrackingAuthorization(std::function<void(int status)> completion) { completion(Denied); }
    // Below system version 14: the advertising-tracking switch.
    virtual bool isAdvertisingTrackingEnabled() { return false; }
    // The advertising identifier as UUID text.
    virtual std::string advertisingIdentifier() { return "00000000-0000-0000-0000-000000000000"; }
};
