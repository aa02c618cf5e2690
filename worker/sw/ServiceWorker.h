// The service worker: the one object through which the host runs the worker. It is created once
// per process from the host's environment, shows the start-up chain on Startup, follows the app's
// life cycle and offers the small services of session, secure and environment values, the local
// proxy's address, refreshes, cache clearing and custom encryption.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/env/Environ.h"
#include "worker/event/Event.h"
#include "worker/host/HostInterfaces.h"
#include "worker/proxy/Proxy.h"
#include "worker/sw/CentralLink.h"
#include "worker/sw/OEM.h"

namespace worker {

class AuthToken;
class DeviceStore;
class Gray;
class Registry;
class SecureValues;

class ServiceWorker : public std::enable_shared_from_this<ServiceWorker> {
public:
    explicit ServiceWorker(std::shared_ptr<Environ> environ);

    // Life cycle.
    void Startup();
    void RestartApp();
    void Shutdown();
    void FatalError(const std::string& code, const std::string& message);
    void WillSleep();
    void WillWakeup();

    // Session, secure and environment values.
    std::string SessionGetString(const std::string& key);
    void SessionSetString(const std::string& key, const std::string& value);
    std::string SecureGetString(const std::string& key);
    void SecureSetString(const std::string& key, const std::string& value);
    std::string SecureGetSm4(const std::string& key);
    void SecureSetSm4(const std::string& key, const std::string& value);
    std::string EnvGet(const std::string& key);
    void EnvSet(const std::string& key, const std::string& value);
    void ClearData();

    // The own local proxy and the local token.
    std::string ProxyGetAddress();
    std::string ProxyGetHost();
    int ProxyGetPort();
    std::string GetAuthToken();
    std::string GetMappedUrl(const std::string& path);
    // Registers the device with the central configuration's gateway through the default
    // repository's proxy; failures only go to the log.
    void DeviceRecord();

    // Other services.
    bool IsDebugBuild();
    void Reload();
    bool ClearCache();
    int RefreshRepo(const std::string& repoId);
    int RefreshCentral();
    std::string GetCentralString(const std::string& key);
    std::string GetDNS(const std::string& host);
    Bytes GetUserGroup();
    int RegistryCustomEncryption(std::shared_ptr<CustomEncryptioner> encryptor, int type);
    int CancelCustomEncryption();
    // A file of the application's assets ("BundleDir" + "assets", else the current folder); empty on failure.
    Bytes assetsOpen(const std::string& name);

    // The navigation stack (the stage lock guards it with the chains and positions).
    void navigationPush(Event event);
    void clearNavigation();
    int NavigationGetDepth();
    std::vector<std::string> navigationTags();

    // Stage navigation: every change of the stack is announced to the host while the stage lock
    // is held, so the host must take events on a thread that never waits for a worker call.
    void LaunchStage(const std::string& target);
    void ReplaceStage(const std::string& target);
    void Finish();
    void FinishTo(const std::string& stageId);
    void FinishWithReturnValue(const std::string& value);
    std::string GetReturnValue();
    Event NavigationGetCurrent();
    Event NavigationGetParent();
    // The stage context's Next and IsStageAvailable.
    void Next();
    bool IsStageAvailable(const std::string& stageId);

    // Gray release: one check for a user id, run to its end in the caller's task (call position 0
    // at start-up, 1 from a stage context), and the user's answer to its prompt ("yes" agrees).
    // HandleGray is true when the check ran; it then left grayHandleStatus at 0 itself.
    bool HandleGray(const std::string& userId, std::int64_t callPosition);
    void GrayChoice(const std::string& answer);
    // The latest check; null until one ran.
    std::shared_ptr<Gray> gray() const;
    // grayHandleStatus: 1 while a check runs, 0 otherwise.
    std::atomic<int>& grayHandleStatus() { return grayHandleStatus_; }
    // True once the start-up chain has reached its last stage (a chain of one stage at once;
    // without a chain, once a stage is open).
    bool startupFinished();

    // Stage resolution through the central configuration, and the auth chain it fills.
    Result<Event> resolveStage(const std::string& stageId);
    // Appends an auth stage unless the same stage with the same condition is already pending.
    void appendAuthStage(const Event& stage);
    // With auth stages pending: appends the requested stage (once) and gives the first of them.
    std::optional<Event> authChainHead(const Event& requested);
    std::vector<Event> authChain();
    // The stage context for a stage's Event: its parameters, this worker and its extra text.
    Context stageContext(const Event& event);

    // Records referenced by the worker.
    std::shared_ptr<Environ> environ() const { return environ_; }
    std::shared_ptr<Proxy> proxy() const { return proxy_; }
    const OEM& oem() const { return oem_; }
    std::shared_ptr<Registry> registry() const;
    void setRegistry(std::shared_ptr<Registry> registry);
    std::shared_ptr<SecureValues> secure() const;
    void setSecure(std::shared_ptr<SecureValues> secure);
    std::shared_ptr<CentralLink> central() const;
    void setCentral(std::shared_ptr<CentralLink> central);
    std::shared_ptr<AuthToken> authtoken() const;
    void setAuthToken(std::shared_ptr<AuthToken> token);
    std::shared_ptr<DeviceStore> device() const;
    void setDevice(std::shared_ptr<DeviceStore> device);

    bool slept() const { return slept_.load(); }
    // Replaces the start-up chain as a whole under the stage lock (a changed central document).
    void setChain(std::vector<Event> chain);
    int chainStarted();
    std::int64_t timediff() const { return timediff_.load(); }
    void setTimediff(std::int64_t seconds) { timediff_.store(seconds); }

    // hex SHA-256 of a device file path → that path.
    std::map<std::string, std::string> mappedFiles();
    void addMappedFile(const std::string& hash, const std::string& path);

    // Creation (NewServiceWorker's steps after the record exists).
    void create();

private:
    friend std::shared_ptr<ServiceWorker> NewServiceWorker(std::shared_ptr<Environ> environ);

    // Navigation steps; the caller holds stageMutex_.
    void navigationPushLocked(Event event);
    void navigationPopLocked();
    bool navigationPopToLocked(const std::string& tag);
    void navigationReplaceLocked(Event event);
    void dropAuthChainLocked();
    void finishTopLocked();
    // An http(s) or "ext:" target as its Event; false for any other target.
    bool urlEvent(const std::string& target, Event& event);

    // The stage state: navigation stack, chains, positions, start flag and return value.
    std::mutex stageMutex_;
    std::vector<Event> navigation_;
    std::vector<Event> chain_;
    std::vector<Event> chainAuth_;
    int chainpos_ = 0;
    int chainposAuth_ = 0;
    int chainStarted_ = 0;
    std::string tempData_;

    std::mutex sessionMutex_;
    std::map<std::string, std::string> session_;

    // Read by every request the proxies serve, on all their threads at once; written when a record
    // is replaced.
    mutable std::shared_mutex recordsMutex_;
    std::shared_ptr<Registry> registry_;
    std::shared_ptr<SecureValues> secure_;
    std::shared_ptr<CentralLink> central_;
    std::shared_ptr<AuthToken> authtoken_;
    std::shared_ptr<DeviceStore> device_;
    std::shared_ptr<Gray> gray_;
    std::map<std::string, std::string> mappedfiles_;

    std::shared_ptr<Environ> environ_;
    std::shared_ptr<Proxy> proxy_;
    OEM oem_;
    std::atomic<bool> slept_{false};
    std::atomic<std::int64_t> timediff_{0};
    std::atomic<int> grayHandleStatus_{0};
};

// Creates the process's service worker from the host's environment, or returns the first one.
std::shared_ptr<ServiceWorker> NewServiceWorker(std::shared_ptr<Environ> environ);

// Sets the operating-system type from the process environment ("LOGNAME" "mobile" means iOS).
void detectDeviceInfo();

} // namespace worker
