#include "worker/runtime/Runtime.h"

#include "worker/log/Log.h"

namespace worker {

Runtime::Runtime() {
    ResetLocked();
}

Runtime& Runtime::Get() {
    static Runtime runtime;
    return runtime;
}

void Runtime::ResetForTest() {
    Runtime& rt = Get();
    rt.loggers_.ResetDefaults();
    std::lock_guard lock(rt.mutex_);
    rt.ResetLocked();
}

void Runtime::ResetLocked() {
    clock_ = std::make_shared<SystemClock>();
    appID_.clear();
    openLog_ = false;
    cacheDir_.clear();
    portSwitch_.clear();
    osType_.clear();
    launchModel_.clear();
    buildType_ = "release";
}

std::shared_ptr<Clock> Runtime::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

void Runtime::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(mutex_);
    clock_ = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

#define ZEV_RUNTIME_TEXT(getter, setter, field)                                                                        \
    std::string Runtime::getter() const {                                                                              \
        std::lock_guard lock(mutex_);                                                                                  \
        return field;                                                                                                  \
    }                                                                                                                  \
    void Runtime::setter(std::string value) {                                                                          \
        std::lock_guard lock(mutex_);                                                                                  \
        field = std::move(value);                                                                                      \
    }

ZEV_RUNTIME_TEXT(appID, setAppID, appID_)
ZEV_RUNTIME_TEXT(cacheDir, setCacheDir, cacheDir_)
ZEV_RUNTIME_TEXT(portSwitch, setPortSwitch, portSwitch_)
ZEV_RUNTIME_TEXT(osType, setOsType, osType_)
ZEV_RUNTIME_TEXT(launchModel, setLaunchModel, launchModel_)
ZEV_RUNTIME_TEXT(buildType, setBuildTypeForTest, buildType_)
#undef ZEV_RUNTIME_TEXT

bool Runtime::openLog() const {
    std::lock_guard lock(mutex_);
    return openLog_;
}

void Runtime::setOpenLog(bool on) {
    std::lock_guard lock(mutex_);
    openLog_ = on;
}

Clock::TimePoint Now() {
    return Runtime::Get().clock()->Now();
}

void SleepFor(std::chrono::nanoseconds d) {
    Runtime::Get().clock()->Sleep(d);
}

void PollUntil(const std::function<bool()>& cond, std::chrono::milliseconds interval) {
    std::shared_ptr<Clock> clock = Runtime::Get().clock();
    while (!cond()) {
        clock->Sleep(interval);
    }
}

bool LogEnabled(LogLevel level) {
    return Runtime::Get().loggers().Enabled(level);
}

void LogEmit(LogLevel level, std::string_view file, int line, std::string_view message) {
    Runtime::Get().loggers().Emit(level, Now(), file, line, message);
}

} // namespace worker
