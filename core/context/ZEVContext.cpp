/*
 * Wraps a worker context for the host and offers its operations in two ways: as typed methods that
 * call it directly, and by selector text through forward, which finds a row in a constant table,
 * checks the argument count, turns the arguments into texts and calls the row's invoker. Templates
 * derive the rows' argument counts and invokers from the method signatures. The object also holds
 * four host callbacks under one mutex; the mutex does not cover calls into the worker context.
 * Both data callbacks must be set before custom encryption can be registered.
 */
#include "core/context/ZEVContext.h"

#include "engine/runtime/log/VLLog.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace {

using Texts = std::vector<std::string>;
using Invoker = platform::Value (*)(WorkerContext& context, const Texts& arguments);

// Left undefined, so that a table entry that is not a plain WorkerContext method fails to compile.
// A noexcept method matches neither specialization below and would need its own.
template <typename Method> struct MethodTraits;
template <typename R, typename... Args> struct MethodTraits<R (WorkerContext::*)(Args...)> {
    using Result = R;
    static constexpr size_t arity = sizeof...(Args);
};
// Constness is part of a member pointer's type, so const methods need this second match.
template <typename R, typename... Args> struct MethodTraits<R (WorkerContext::*)(Args...) const> {
    using Result = R;
    static constexpr size_t arity = sizeof...(Args);
};

// Runs one worker-context operation with text arguments and gives its result as a value of the same
// kind (nil for none).
template <auto Method> platform::Value invoke(WorkerContext& context, const Texts& arguments) {
    using Traits = MethodTraits<decltype(Method)>;
    return [&]<size_t... I>(std::index_sequence<I...>)->platform::Value {
        // The branch is chosen at compile time because a void call cannot be passed to Value's
        // constructor. In the other branch the result type must be one that Value can be built
        // from, or the entry does not compile.
        if constexpr (std::is_void_v<typename Traits::Result>) {
            (context.*Method)(arguments[I]...);
            return platform::Value();
        } else {
            return platform::Value((context.*Method)(arguments[I]...));
        }
    }
    (std::make_index_sequence<Traits::arity>{});
}

// One table row. The selector points to a string literal, so rows own nothing and stay valid for
// the whole run.
struct Forwarded {
    const char* selector;
    size_t arity;
    Invoker invoker;
};

// Takes the arity from the method's signature, so it follows when a parameter is added or removed.
// The colons in the selector are not counted; keeping the text in step is up to whoever edits the
// table.
template <auto Method> constexpr Forwarded entry(const char* selector) {
    return {selector, MethodTraits<decltype(Method)>::arity, &invoke<Method>};
}

// Extra is a data member, not a method, so entry cannot wrap it; this function has the invoker's
// signature and ignores the empty argument list.
platform::Value extraOf(WorkerContext& context, const Texts&) {
    return platform::Value(context.Extra);
}

// The operations pages reach through the context; nothing outside this list reaches the worker context.
const Forwarded kForwarded[] = {
    entry<&WorkerContext::GetParam>("getParam:"),
    {"extra", 0, &extraOf},
    entry<&WorkerContext::LaunchStage>("launchStage:"),
    entry<&WorkerContext::ReplaceStage>("replaceStage:"),
    entry<&WorkerContext::Finish>("finish"),
    entry<&WorkerContext::FinishTo>("finishTo:"),
    entry<&WorkerContext::Next>("next"),
    entry<&WorkerContext::Reload>("reload"),
    entry<&WorkerContext::RecordEvent>("recordEvent:eventdata:"),
    entry<&WorkerContext::SessionGetString>("sessionGetString:"),
    entry<&WorkerContext::SessionSetString>("sessionSetString:value:"),
    entry<&WorkerContext::SecureGetString>("secureGetString:"),
    entry<&WorkerContext::SecureSetString>("secureSetString:value:"),
    entry<&WorkerContext::SecureGetSm4>("secureGetSm4:"),
    entry<&WorkerContext::SecureSetSm4>("secureSetSm4:value:"),
    entry<&WorkerContext::GetMappedUrl>("getMappedUrl:"),
    entry<&WorkerContext::GetMappedFileUrl>("getMappedFileUrl:"),
    entry<&WorkerContext::EnvGet>("envGet:"),
    entry<&WorkerContext::GetTimestamp>("getTimestamp"),
    entry<&WorkerContext::SetTimestamp>("setTimestamp:"),
    entry<&WorkerContext::SetToken>("setToken:"),
    entry<&WorkerContext::CheckToken>("checkToken"),
    entry<&WorkerContext::ClearToken>("clearToken"),
    entry<&WorkerContext::GetTokenClaimKeys>("getTokenClaimKeys"),
    entry<&WorkerContext::GetTokenClaimString>("getTokenClaimString:"),
    entry<&WorkerContext::HandleGray>("handleGray:"),
    entry<&WorkerContext::HandleQRCode>("handleQRCode:"),
    entry<&WorkerContext::GetAppInfo>("getAppInfo"),
    entry<&WorkerContext::GetDNS>("getDNS:"),
    entry<&WorkerContext::GetUserGroup>("getUserGroup"),
    entry<&WorkerContext::NavigationGetCurrent>("navigationGetCurrent"),
    entry<&WorkerContext::IsStageAvailable>("isStageAvailable:"),
    entry<&WorkerContext::RefreshRepo>("refreshRepo:"),
    entry<&WorkerContext::RefreshCentral>("refreshCentral"),
    entry<&WorkerContext::Shutdown>("shutdown"),
    entry<&WorkerContext::DeviceSignature>("deviceSignature"),
    entry<&WorkerContext::HashSHA256>("hashSHA256:"),
    entry<&WorkerContext::ProxyGetAddress>("proxyGetAddress"),
    entry<&WorkerContext::ProxyGetHost>("proxyGetHost"),
    entry<&WorkerContext::ProxyGetPort>("proxyGetPort"),
    entry<&WorkerContext::GetEnvKeys>("getEnvKeys"),
    entry<&WorkerContext::SwitchEnv>("switchEnv:"),
    entry<&WorkerContext::GetRegistryString>("getRegistryString:"),
    entry<&WorkerContext::GetReturnValue>("getReturnValue"),
    entry<&WorkerContext::FinishWithReturnValue>("finishWithReturnValue:"),
    entry<&WorkerContext::CancelCustomEncryption>("cancelCustomEncryption"),
    entry<&WorkerContext::IsDebugBuild>("isDebugBuild"),
    entry<&WorkerContext::ClearData>("clearData"),
    entry<&WorkerContext::ClearCache>("clearCache"),
};

// The match is exact, colons included: "getParam:" is found, "getParam" is not. The result points
// into the constant table, so callers need not free it; null means the selector is not forwarded.
const Forwarded* findForwarded(std::string_view selector) {
    for (const Forwarded& forwarded : kForwarded) {
        if (selector == forwarded.selector) {
            return &forwarded;
        }
    }
    return nullptr;
}

// A text passes as it is; any other value (nil included) as the text "%@" prints for it.
std::string argumentText(const platform::Value& value) {
    return value.isString() ? value.string() : value.description();
}

} // namespace

// Copies the given context, so the new object does not depend on the caller's one staying alive.
// Creation through make_shared is also what lets registryCustomEncryption call shared_from_this.
std::shared_ptr<ZEVContext> ZEVContext::initWithWorkerContext(const WorkerContext& context) {
    return std::make_shared<ZEVContext>(Key(), std::make_shared<WorkerContext>(context));
}

// The pointer must not be null: the methods dereference rawContext_ without a check.
ZEVContext::ZEVContext(Key, std::shared_ptr<WorkerContext> context) : rawContext_(std::move(context)) {}

std::string ZEVContext::description() const {
    // Room enough on a 64-bit platform: 13 characters before the pointer, up to 18 for it, the
    // closing bracket and the terminator make 33 of 48.
    char text[48];
    std::snprintf(text, sizeof(text), "<ZEVContext: %p>", static_cast<const void*>(this));
    return text;
}

// Refuses with 0, without calling the worker, unless both callbacks are set. With one missing,
// decryption or encryption would hand its data back unchanged, and the two directions would not
// match.
int64_t ZEVContext::registryCustomEncryption(int64_t type) {
    if (!decryptionsCallBack() || !encryptionsCallBack()) {
        VL_LOG_WARN("registryCustomEncryption: %lld refused: the stage's encryption and decryption callbacks are "
                    "not both set",
                    static_cast<long long>(type));
        return 0;
    }
    // Passes a shared pointer to this object, so the worker side receives an owning handle and not
    // a bare address.
    return rawContext_->RegistryCustomEncryption(shared_from_this(), static_cast<int>(type));
}

// Works on a copy of the callback and runs it after the getter has released the mutex, so a slow
// callback does not hold up the setters. With no callback the data comes back as it was.
worker::Bytes ZEVContext::decryption(const worker::Bytes& data) {
    DataCallBack callback = decryptionsCallBack();
    return callback ? callback(data) : data;
}

// The counterpart of decryption, with the same pass-through when no callback is set.
worker::Bytes ZEVContext::encryption(const worker::Bytes& data) {
    DataCallBack callback = encryptionsCallBack();
    return callback ? callback(data) : data;
}

void ZEVContext::clearData() {
    rawContext_->ClearData();
}

bool ZEVContext::clearCache() {
    return rawContext_->ClearCache();
}

// Changes nothing and does not reach the worker; the warning tells the caller which call takes the
// answer.
void ZEVContext::grayChooice(const std::string& choice) {
    VL_LOG_WARN("grayChooice: %@ ignored: a gray-release answer goes through ZEVEngine grayChoice:", choice);
}

// The setters replace what was there, and an empty callback clears it. The lock keeps a getter on
// another thread from copying a half-assigned function.
void ZEVContext::setDecryptionsCallBack(DataCallBack callback) {
    std::lock_guard lock(mutex_);
    decryptionsCallBack_ = std::move(callback);
}

void ZEVContext::setEncryptionsCallBack(DataCallBack callback) {
    std::lock_guard lock(mutex_);
    encryptionsCallBack_ = std::move(callback);
}

void ZEVContext::setResourceCallBack(HostCallBack callback) {
    std::lock_guard lock(mutex_);
    resourceCallBack_ = std::move(callback);
}

void ZEVContext::setSendCallBack(HostCallBack callback) {
    std::lock_guard lock(mutex_);
    sendCallBack_ = std::move(callback);
}

// The getters return copies, so a caller can go on using its callback while another thread
// replaces the stored one.
ZEVContext::DataCallBack ZEVContext::decryptionsCallBack() const {
    std::lock_guard lock(mutex_);
    return decryptionsCallBack_;
}

ZEVContext::DataCallBack ZEVContext::encryptionsCallBack() const {
    std::lock_guard lock(mutex_);
    return encryptionsCallBack_;
}

ZEVContext::HostCallBack ZEVContext::resourceCallBack() const {
    std::lock_guard lock(mutex_);
    return resourceCallBack_;
}

ZEVContext::HostCallBack ZEVContext::sendCallBack() const {
    std::lock_guard lock(mutex_);
    return sendCallBack_;
}

// A nil result is ambiguous: it stands for an unknown selector, a wrong argument count, or an
// operation that ran and returns nothing. Use respondsToSelector to rule out the first; the log
// tells of the first two.
platform::Value ZEVContext::forward(std::string_view selector, const std::vector<platform::Value>& arguments) {
    const Forwarded* forwarded = findForwarded(selector);
    if (forwarded == nullptr) {
        VL_LOG_WARN("ZEVContext does not forward %@", std::string(selector));
        return platform::Value();
    }
    // Protects the unchecked indexing in invoke. For example, "recordEvent:eventdata:" needs two
    // arguments; with one it is logged and the worker is not called.
    if (arguments.size() != forwarded->arity) {
        VL_LOG_WARN("ZEVContext %@ takes %zd arguments, not %zd", std::string(selector), forwarded->arity,
                    arguments.size());
        return platform::Value();
    }
    Texts texts;
    texts.reserve(arguments.size());
    // Keeps the order of the arguments, since the invoker assigns them to parameters by position.
    std::transform(arguments.begin(), arguments.end(), std::back_inserter(texts), argumentText);
    return forwarded->invoker(*rawContext_, texts);
}

// Tells whether the selector is in the table; a forward call can still be refused for its argument
// count.
bool ZEVContext::respondsToSelector(std::string_view selector) {
    return findForwarded(selector) != nullptr;
}

// Gives the selectors in table order, as copies the caller may keep or change.
std::vector<std::string> ZEVContext::forwardedSelectors() {
    std::vector<std::string> selectors;
    for (const Forwarded& forwarded : kForwarded) {
        selectors.emplace_back(forwarded.selector);
    }
    return selectors;
}

// From here on the typed methods skip the table: the compiler checks their arguments, and results
// keep their own type instead of becoming a Value.
std::string ZEVContext::getParam(const std::string& key) {
    return rawContext_->GetParam(key);
}

// Returns a copy of the field as it is at the time of the call.
std::string ZEVContext::extra() const {
    return rawContext_->Extra;
}

void ZEVContext::next() {
    rawContext_->Next();
}

void ZEVContext::finish() {
    rawContext_->Finish();
}

void ZEVContext::finishTo(const std::string& stageId) {
    rawContext_->FinishTo(stageId);
}

void ZEVContext::launchStage(const std::string& stage) {
    rawContext_->LaunchStage(stage);
}

void ZEVContext::replaceStage(const std::string& stage) {
    rawContext_->ReplaceStage(stage);
}

void ZEVContext::reload() {
    rawContext_->Reload();
}

void ZEVContext::recordEvent(const std::string& eventId, const std::string& eventData) {
    rawContext_->RecordEvent(eventId, eventData);
}

// Hands back the worker's int unchanged; the same operation through forward gives it wrapped in a
// Value.
int ZEVContext::refreshRepo(const std::string& repoId) {
    return rawContext_->RefreshRepo(repoId);
}

std::string ZEVContext::getMappedUrl(const std::string& path) {
    return rawContext_->GetMappedUrl(path);
}

std::string ZEVContext::sessionGetString(const std::string& key) {
    return rawContext_->SessionGetString(key);
}

// Key first, then value, the same order as "sessionSetString:value:" in the table, so both routes
// store the same pair.
void ZEVContext::sessionSetString(const std::string& key, const std::string& value) {
    rawContext_->SessionSetString(key, value);
}
