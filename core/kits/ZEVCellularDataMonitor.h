#pragma once
// The cellular-data permission monitor the start-up starts at launch: a platform component whose state
// tells whether the app may use cellular data. Scripted: by default it reports "accessible" once started.

#include <functional>
#include <memory>
#include <string>

class ZEVCellularDataMonitor {
public:
    enum State { Checking = 0, Unknown = 1, Accessible = 2, Restricted = 3 };
    using StateChange = std::function<void(int state)>;
    virtual ~ZEVCellularDataMonitor() = default;
    virtual void setRestrictedNetworkAlertEnabled(bool enabled) { alertEnabled_ = enabled; }
    bool restrictedNetworkAlertEnabled() const { return alertEnabled_; }
    virtual void setStateChange(StateChange change) { change_ = std::move(change); }
    virtual void start() {
        running_ = true;
        if (change_) {
            StateChange change = change_;
            change(Accessible);
        }
    }
    virtual void stop() { running_ = false; }
    bool isRunning() const { return running_; }
    static std::string stateName(int state);

    // The monitor the start-up uses; a plain one until the host or a test sets another.
    static std::shared_ptr<ZEVCellularDataMonitor> shared();
    static void setShared(std::shared_ptr<ZEVCellularDataMonitor> monitor);

protected:
    StateChange change_;
    bool alertEnabled_ = false;
    bool running_ = false;
};
