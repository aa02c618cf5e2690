// The stage context handed to the host with each stage event: the stage's parameters, the worker
// that created the event and the stage entry's free text. A context without a worker answers
// every operation with an empty result.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace worker {

class CustomEncryptioner;
class ServiceWorker;

class Context {
public:
    Context() = default;
    Context(std::map<std::string, std::string> params, std::weak_ptr<ServiceWorker> worker, std::string extra)
        : Params(std::move(params)), Worker(std::move(worker)), Extra(std::move(extra)) {}

    // The stage parameters (not visible to the host).
    std::map<std::string, std::string> Params;
    // The worker that created the stage event; held weakly, since the worker holds its stages.
    std::weak_ptr<ServiceWorker> Worker;
    // The stage entry's free "extra" text.
    std::string Extra;

    std::shared_ptr<ServiceWorker> worker() const { return Worker.lock(); }
    bool HasWorker() const { return !Worker.expired(); }

    // The stage parameter; the empty text when absent.
    std::string GetParam(const std::string& key) const;

    // Navigation (forwarded to the worker's stage navigation).
    void Next();
    void LaunchStage(const std::string& target);
    void ReplaceStage(const std::string& target);
    void Finish();
    void FinishTo(const std::string& stageId);
    void FinishWithReturnValue(const std::string& value);
    std::string GetReturnValue();
    // The Name of the current stage; empty for an empty stack.
    std::string NavigationGetCurrent();
    bool IsStageAvailable(const std::string& stageId);
    void Reload();
    void Shutdown();
    // Queues a tracking event for the host's tracking hook.
    void RecordEvent(const std::string& eventId, const std::string& eventData);

    // Session and secure values.
    std::string SessionGetString(const std::string& key);
    void SessionSetString(const std::string& key, const std::string& value);
    std::string SecureGetString(const std::string& key);
    void SecureSetString(const std::string& key, const std::string& value);
    std::string SecureGetSm4(const std::string& key);
    void SecureSetSm4(const std::string& key, const std::string& value);
    void ClearData();

    // The session token: SetToken answers true when the token was rejected.
    bool SetToken(const std::string& token);
    void ClearToken();
    bool CheckToken();
    // Claim names joined with ","; empty without claims.
    std::string GetTokenClaimKeys();
    // A claim's value when it is text; empty when absent or of another type.
    std::string GetTokenClaimString(const std::string& name);

    // Server time: device Unix seconds plus the worker's time difference.
    std::string GetTimestamp();
    // Takes the server's Unix seconds as decimal text; anything else is logged and ignored.
    void SetTimestamp(const std::string& timestamp);

    // Environment, registry and central configuration.
    std::string EnvGet(const std::string& key);
    std::string GetEnvKeys();
    // Chooses the environment of the next start.
    void SwitchEnv(const std::string& name);
    std::string GetRegistryString(const std::string& key);
    std::string GetAppInfo();

    // Local proxy URLs.
    std::string GetMappedUrl(const std::string& path);
    // A URL on the default repository's proxy that serves the device file at path.
    std::string GetMappedFileUrl(const std::string& path);
    std::string ProxyGetAddress();
    std::string ProxyGetHost();
    int ProxyGetPort();

    // Digests and device facts.
    std::string HashSHA256(const std::string& text);
    std::string DeviceSignature();
    bool IsDebugBuild();
    std::string GetDNS(const std::string& host);

    // Refreshes, caches, custom encryption, gray release and debug codes.
    int RefreshRepo(const std::string& repoId);
    int RefreshCentral();
    std::string GetUserGroup();
    bool ClearCache();
    int RegistryCustomEncryption(std::shared_ptr<CustomEncryptioner> encryptor, int type);
    int CancelCustomEncryption();
    // Starts a gray-release check for the user: 1 when started, 0 for an empty id.
    int HandleGray(const std::string& userId);
    bool HandleQRCode(const std::string& text);
};

} // namespace worker
