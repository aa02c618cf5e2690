// All process-wide state of the worker in one object: the loggers, the clock, the package values
// set from the environment and at creation. Tests reset it between cases with ResetForTest.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "worker/base/BoundedQueue.h"
#include "worker/base/Clock.h"
#include "worker/event/Event.h"
#include "worker/host/HostInterfaces.h"
#include "worker/log/Loggers.h"
#include "worker/net/Resolver.h"
#include "worker/sw/WorkerParts.h"
#include "worker/token/LocalTokens.h"

namespace worker {

class ServiceWorker;

// The host objects registered through the five registration functions; each may be null.
struct HostSlots {
    std::shared_ptr<Communication> communication;
    std::shared_ptr<Resource> resource;
    std::shared_ptr<PointData> pointData;
    std::shared_ptr<IsRepoStatus> isRepoStatus;
    std::shared_ptr<IsResourceStatus> isResourceStatus;
};

inline constexpr size_t kEventQueueCapacity = 10;

class Runtime {
public:
    static Runtime& Get();
    // Returns every value to its state at process start, with clock as the runtime clock (the
    // system clock when null) and a first local token issued at its time. Only for tests, and
    // only while no worker task runs.
    static void ResetForTest(std::shared_ptr<Clock> clock = nullptr);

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

    // Queue: the event queue, capacity 10.
    std::shared_ptr<BoundedQueue<Event>> queue() const;

    // defaultSW: the worker singleton, published as soon as its record exists.
    std::shared_ptr<ServiceWorker> defaultSW() const;
    void setDefaultSW(std::shared_ptr<ServiceWorker> sw);

    // The registered host interfaces; read at each use, so a registration counts from the next call.
    HostSlots hosts() const;
    void setCommunication(std::shared_ptr<Communication> c);
    void setResource(std::shared_ptr<Resource> r);
    void setPointData(std::shared_ptr<PointData> p);
    void setIsRepoStatus(std::shared_ptr<IsRepoStatus> s);
    void setIsResourceStatus(std::shared_ptr<IsResourceStatus> s);

    // The name resolver (the system's unless a test gives another).
    std::shared_ptr<Resolver> resolver() const;
    void setResolver(std::shared_ptr<Resolver> resolver);

    // The steps of the service worker (see WorkerParts), DefaultWorkerParts() after a reset. Tests
    // set their own before creating the worker.
    WorkerParts parts() const;
    void setParts(WorkerParts parts);

    // The local tokens; the first is issued when the runtime starts.
    std::shared_ptr<LocalTokens> localTokens() const;

    // Build settings.
    static constexpr const char* kBuildNumber = "663";
    std::string buildType() const;
    void setBuildTypeForTest(std::string value);

private:
    Runtime();
    void ResetLocked();

    Loggers loggers_;
    // Readers share it: every log record and proxy request reads the clock and the local tokens.
    mutable std::shared_mutex mutex_;
    std::shared_ptr<Clock> clock_;
    // Moved under the lock whenever clock_ changes: Now() keeps each thread's copy of the clock
    // while this stays the same, instead of taking the lock and the clock's count on every call.
    std::atomic<std::uint64_t> clockGeneration_{0};
    friend Clock::TimePoint Now();
    std::shared_ptr<BoundedQueue<Event>> queue_;
    std::shared_ptr<ServiceWorker> defaultSW_;
    HostSlots hosts_;
    std::shared_ptr<Resolver> resolver_;
    WorkerParts parts_;
    std::shared_ptr<LocalTokens> localTokens_;
    std::string appID_;
    // Read by every log record without the lock.
    std::atomic<bool> openLog_{false};
    std::string cacheDir_;
    std::string portSwitch_;
    std::string osType_;
    std::string launchModel_;
    std::string buildType_;
};

// The runtime clock's time and sleep.
Clock::TimePoint Now();
void SleepFor(std::chrono::nanoseconds d);
// Checks cond at once and then every interval of the runtime clock (the worker's waits poll every
// 10 ms, holding no lock) until it holds (true) or bound has passed (false). No wait of the worker
// is endless: a condition that never comes true ends the wait, and the caller goes on without it.
bool PollUntil(const std::function<bool()>& cond, std::chrono::nanoseconds bound,
               std::chrono::milliseconds interval = std::chrono::milliseconds(10));
// The same without a bound, for a condition that is sure to come true (the task it waits for
// always gets there) or that holds as soon as nobody needs the wait (its worker gone).
void PollUntilDone(const std::function<bool()>& cond,
                   std::chrono::milliseconds interval = std::chrono::milliseconds(10));
// The bound of a wait for another task's work (a proxy's address, a loaded document or index).
inline constexpr std::chrono::seconds kPollWait{30};
// The bound of the log retention's wait for the central configuration, which a refresh may still
// bring long after start-up.
inline constexpr std::chrono::minutes kRetentionWait{10};

} // namespace worker
