// All process-wide state of the worker in one object: the loggers, the clock, the package values
// set from the environment and at creation. Tests reset it between cases with ResetForTest.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "worker/base/Clock.h"
#include "worker/log/Loggers.h"

namespace worker {

class Runtime {
public:
    static Runtime& Get();
    // Returns every value to its state at process start. Only for tests, and only while no worker
    // task runs.
    static void ResetForTest();

    Loggers& loggers() { return loggers_; }

    std::shared_ptr<Clock> clock() const;
    void setClock(std::shared_ptr<Clock> clock);

    // gAppID: the application id, set by SetEnv("ApplicationID").
    std::string appID() const;
    void setAppID(std::string id);
    // gOpenLog: the console copy of the log, set by SetEnv("OpenLog").
    bool openLog() const;
    void setOpenLog(bool on);

    // cacheDir: environment "CacheDir" read at creation.
    std::string cacheDir() const;
    void setCacheDir(std::string dir);
    // portSwitch: environment "usePortService" read at creation; "true" means loopback ports.
    std::string portSwitch() const;
    void setPortSwitch(std::string value);
    // osType: "iOS" or "macOS", set by detectDeviceInfo.
    std::string osType() const;
    void setOsType(std::string value);
    // launchModel of the central configuration.
    std::string launchModel() const;
    void setLaunchModel(std::string value);

    // Build settings.
    static constexpr const char* kBuildNumber = "663";
    std::string buildType() const;
    void setBuildTypeForTest(std::string value);

private:
    Runtime();
    void ResetLocked();

    Loggers loggers_;
    mutable std::mutex mutex_;
    std::shared_ptr<Clock> clock_;
    std::string appID_;
    bool openLog_ = false;
    std::string cacheDir_;
    std::string portSwitch_;
    std::string osType_;
    std::string launchModel_;
    std::string buildType_;
};

// The runtime clock's time and sleep.
Clock::TimePoint Now();
void SleepFor(std::chrono::nanoseconds d);
// Checks cond every interval of the runtime clock (the worker's waits poll every 10 ms, holding no
// lock) until it holds.
void PollUntil(const std::function<bool()>& cond, std::chrono::milliseconds interval = std::chrono::milliseconds(10));

} // namespace worker
