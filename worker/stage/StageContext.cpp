// The stage context's operations: each reads the stage's own parameters or forwards to the worker
// that created the stage; without a worker every one answers empty and changes nothing.
#include <charconv>

#include "worker/base/UrlRef.h"
#include "worker/crypto/Envelope.h"
#include "worker/event/Context.h"
#include "worker/log/Log.h"
#include "worker/registry/Registry.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"

namespace worker {
namespace {

// Accepts a null worker and passes the null on, so callers need a single check for a missing
// worker and a missing token.
std::shared_ptr<AuthToken> tokenOf(const std::shared_ptr<ServiceWorker>& sw) {
    return sw ? sw->authtoken() : nullptr;
}

std::shared_ptr<Registry> registryOf(const std::shared_ptr<ServiceWorker>& sw) {
    return sw ? sw->registry() : nullptr;
}

} // namespace

void Context::Next() {
    // The local pointer holds the worker for the whole call, so it cannot be destroyed halfway
    // through. The other operations rely on the same pattern.
    if (auto sw = worker()) {
        sw->Next();
    }
}

void Context::LaunchStage(const std::string& target) {
    if (auto sw = worker()) {
        sw->LaunchStage(target);
    }
}

void Context::ReplaceStage(const std::string& target) {
    if (auto sw = worker()) {
        sw->ReplaceStage(target);
    }
}

void Context::Finish() {
    if (auto sw = worker()) {
        sw->Finish();
    }
}

void Context::FinishTo(const std::string& stageId) {
    if (auto sw = worker()) {
        sw->FinishTo(stageId);
    }
}

void Context::FinishWithReturnValue(const std::string& value) {
    if (auto sw = worker()) {
        sw->FinishWithReturnValue(value);
    }
}

std::string Context::GetReturnValue() {
    auto sw = worker();
    return sw ? sw->GetReturnValue() : std::string();
}

// Answers only the stage's name, but keeps the side effect of the worker's method: an external
// hand-off on top of the stack is popped.
std::string Context::NavigationGetCurrent() {
    auto sw = worker();
    return sw ? sw->NavigationGetCurrent().Name : std::string();
}

bool Context::IsStageAvailable(const std::string& stageId) {
    auto sw = worker();
    return sw && sw->IsStageAvailable(stageId);
}

void Context::Reload() {
    if (auto sw = worker()) {
        sw->Reload();
    }
}

void Context::Shutdown() {
    if (auto sw = worker()) {
        sw->Shutdown();
    }
}

void Context::RecordEvent(const std::string& eventId, const std::string& eventData) {
    // The worker is only checked for, not used: the event goes straight to the queue, without the
    // stage lock and without touching the stack.
    if (!worker()) {
        return;
    }
    Event e;
    e.Command = std::string(command::RecordEvent);
    e.Name = "自定义埋点";
    e.EventID = eventId;
    e.EventData = eventData;
    QueueEvent(e);
}

std::string Context::SessionGetString(const std::string& key) {
    auto sw = worker();
    return sw ? sw->SessionGetString(key) : std::string();
}

void Context::SessionSetString(const std::string& key, const std::string& value) {
    if (auto sw = worker()) {
        sw->SessionSetString(key, value);
    }
}

std::string Context::SecureGetString(const std::string& key) {
    auto sw = worker();
    return sw ? sw->SecureGetString(key) : std::string();
}

void Context::SecureSetString(const std::string& key, const std::string& value) {
    if (auto sw = worker()) {
        sw->SecureSetString(key, value);
    }
}

std::string Context::SecureGetSm4(const std::string& key) {
    auto sw = worker();
    return sw ? sw->SecureGetSm4(key) : std::string();
}

void Context::SecureSetSm4(const std::string& key, const std::string& value) {
    if (auto sw = worker()) {
        sw->SecureSetSm4(key, value);
    }
}

void Context::ClearData() {
    if (auto sw = worker()) {
        sw->ClearData();
    }
}

bool Context::SetToken(const std::string& token) {
    auto t = tokenOf(worker());
    return t && static_cast<bool>(t->setToken(token));
}

void Context::ClearToken() {
    if (auto t = tokenOf(worker())) {
        t->ClearToken();
    }
}

bool Context::CheckToken() {
    auto t = tokenOf(worker());
    return t && t->CheckToken();
}

std::string Context::GetTokenClaimKeys() {
    auto t = tokenOf(worker());
    return t ? t->GetTokenClaimKeys() : std::string();
}

std::string Context::GetTokenClaimString(const std::string& name) {
    auto t = tokenOf(worker());
    return t ? t->GetTokenClaimString(name) : std::string();
}

std::string Context::GetTimestamp() {
    auto sw = worker();
    if (!sw) {
        return {};
    }
    // The local clock corrected by the offset that SetTimestamp stored, in whole seconds.
    return std::to_string(Runtime::Get().clock()->UnixSeconds() + sw->timediff());
}

// Stores the distance to the local clock, not the time itself, so the corrected time keeps
// running. With the local clock at 1000 and a timestamp of 1030 the offset is 30, and GetTimestamp
// answers 1130 when the local clock reaches 1100.
void Context::SetTimestamp(const std::string& timestamp) {
    auto sw = worker();
    if (!sw) {
        return;
    }
    std::string_view digits = timestamp;
    // std::from_chars takes a minus sign but no plus sign, so one leading plus is removed first.
    // "+5" is accepted, while "++5" still fails.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    std::int64_t server = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), server);
    // The whole text must be one number. "12ab" stops early, " 12" does not start with a digit,
    // and a value too large for 64 bits sets ec. In each case the earlier offset stays in force.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        SW_ERROR("TIMESYNC ERROR: Invalid timestamp: " + timestamp);
        return;
    }
    std::int64_t diff = server - Runtime::Get().clock()->UnixSeconds();
    sw->setTimediff(diff);
    SW_TRACE("TIMESYNC: Timestamp is now set. Time diff is " + std::to_string(diff));
}

std::string Context::EnvGet(const std::string& key) {
    auto sw = worker();
    return sw ? sw->EnvGet(key) : std::string();
}

std::string Context::GetEnvKeys() {
    // The result is empty both without a worker and when the worker has no registry.
    auto r = registryOf(worker());
    return r ? r->getEnvKeys() : std::string();
}

void Context::SwitchEnv(const std::string& name) {
    auto sw = worker();
    if (!sw) {
        return;
    }
    SW_TRACE("ENV: Switching env to " + name);
    // The running worker keeps its registry; the next start reads this before its second load.
    sw->SecureSetString("__Env", name);
}

std::string Context::GetRegistryString(const std::string& key) {
    auto r = registryOf(worker());
    return r ? r->getString(key) : std::string();
}

std::string Context::GetAppInfo() {
    auto sw = worker();
    return sw ? sw->GetCentralString("app_info") : std::string();
}

std::string Context::GetMappedUrl(const std::string& path) {
    auto sw = worker();
    return sw ? sw->GetMappedUrl(path) : std::string();
}

// Registers the path under its SHA-256 hash and answers a local URL that carries the hash in place
// of the path. The same path gives the same key each time.
std::string Context::GetMappedFileUrl(const std::string& path) {
    auto sw = worker();
    if (!sw) {
        return {};
    }
    std::string key = hashSHA256(path);
    // Registered before the URL is handed out, so the mapping exists by the time anyone asks for
    // it. It stays registered when no proxy is found below.
    sw->addMappedFile(key, path);
    std::shared_ptr<CentralLink> c = sw->central();
    // A missing central record and a missing proxy both end as null, so one check covers them.
    std::shared_ptr<Proxy> p = c ? c->RepoProxy(c->DefaultRepoId()) : nullptr;
    if (!p) {
        SW_ERROR("GetMappedFileUrl: no default repository proxy");
        return {};
    }
    // The base ends in a slash, so the key becomes the whole path of the URL.
    return ResolveReference("http://" + p->Url() + "/", key);
}

std::string Context::ProxyGetAddress() {
    auto sw = worker();
    return sw ? sw->ProxyGetAddress() : std::string();
}

std::string Context::ProxyGetHost() {
    auto sw = worker();
    return sw ? sw->ProxyGetHost() : std::string();
}

int Context::ProxyGetPort() {
    auto sw = worker();
    // Port 0 stands for a missing worker.
    return sw ? sw->ProxyGetPort() : 0;
}

std::string Context::HashSHA256(const std::string& text) {
    // Hashing needs nothing from the worker; the check keeps the rule that a context without one
    // answers empty.
    return worker() ? hashSHA256(text) : std::string();
}

// Gives out a hash of the device id instead of the id itself, so one id keeps the same signature.
std::string Context::DeviceSignature() {
    auto sw = worker();
    return sw ? hashSHA256(sw->EnvGet("DeviceID")) : std::string();
}

bool Context::IsDebugBuild() {
    auto sw = worker();
    return sw && sw->IsDebugBuild();
}

std::string Context::GetDNS(const std::string& host) {
    auto sw = worker();
    return sw ? sw->GetDNS(host) : std::string();
}

int Context::RefreshRepo(const std::string& repoId) {
    auto sw = worker();
    return sw ? sw->RefreshRepo(repoId) : 0;
}

int Context::RefreshCentral() {
    auto sw = worker();
    return sw ? sw->RefreshCentral() : 0;
}

std::string Context::GetUserGroup() {
    auto sw = worker();
    return sw ? ByteToStr(sw->GetUserGroup()) : std::string();
}

bool Context::ClearCache() {
    auto sw = worker();
    return sw && sw->ClearCache();
}

int Context::RegistryCustomEncryption(std::shared_ptr<CustomEncryptioner> encryptor, int type) {
    auto sw = worker();
    // The encryptor is moved on only when there is a worker to take it; otherwise it is released
    // when this call ends.
    return sw ? sw->RegistryCustomEncryption(std::move(encryptor), type) : 0;
}

int Context::CancelCustomEncryption() {
    auto sw = worker();
    return sw ? sw->CancelCustomEncryption() : 0;
}

// Answers 0 without a worker or for an empty user id, and 1 otherwise. The 1 does not report what
// the handler did, and it is also the answer when no handler is installed.
int Context::HandleGray(const std::string& userId) {
    auto sw = worker();
    if (!sw) {
        return 0;
    }
    if (userId.empty()) {
        SW_ERROR("The parameter userid is null and will not be processed.");
        return 0;
    }
    if (auto handle = Runtime::Get().parts().handleGray) {
        handle(*sw, userId);
    }
    return 1;
}

bool Context::HandleQRCode(const std::string& text) {
    auto sw = worker();
    auto handle = Runtime::Get().parts().handleQRCode;
    // The order matters: worker and handler are both tested before the handler is called with the
    // dereferenced worker. A missing one answers false.
    return sw && handle && handle(*sw, text);
}

} // namespace worker
