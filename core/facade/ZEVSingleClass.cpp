// The facade's creation, its properties and hook slots, the worker host interfaces that forward to the
// hooks, and the host-facing worker registrations.
#include "core/facade/ZEVSingleClass.h"

#include "core/extension/PELKKeychain.h"
#include "core/kits/ZEVTrackingAuthorization.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Semaphore.h"
#include "platform/ui/ViewController.h"

#include <charconv>

namespace {

// The wait for the user's tracking answer; beyond it "IDFA" is the empty text.
constexpr double kTrackingWaitSeconds = 5.0;

// A static inside a function is built at first use, so the lock is ready even for a caller that
// runs during the start-up of other statics.
std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ZEVSingleClass>& instanceSlot() {
    static std::shared_ptr<ZEVSingleClass> instance;
    return instance;
}

std::mutex& trackingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ZEVTrackingAuthorization>& trackingSlot() {
    static std::shared_ptr<ZEVTrackingAuthorization> tracking;
    return tracking;
}

// True only when the whole text is a number. Without leading digits, or on overflow, out keeps its
// value; "12x" answers false but leaves 12 in out.
bool parseInt64(const std::string& text, int64_t& out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end;
}

} // namespace

ZEVSingleClass::ZEVSingleClass(Key) {}

std::shared_ptr<ZEVSingleClass> ZEVSingleClass::getInstance() {
    // Creation and registration happen under one lock, so two first callers share one facade and
    // neither gets it before it is registered as the container's shared interface.
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) {
        slot = std::make_shared<ZEVSingleClass>(Key{});
        VLContainerFacadeInterface::setShared(slot);
    }
    return slot;
}

std::shared_ptr<ZEVSingleClass> ZEVSingleClass::allocWithZone() {
    return getInstance();
}

namespace {

// Length in UTF-16 units, taken from UTF-8 bytes. Continuation bytes (10xxxxxx) are skipped, and a
// lead byte from 0xF0 up counts two, for a surrogate pair: a two-byte letter gives 1, a four-byte
// emoji 2.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

} // namespace

// Code that still holds the old facade keeps it alive; the next getInstance makes and registers
// another one, and the next trackingAuthorization builds a new default service.
void ZEVSingleClass::resetForTesting() {
    {
        std::lock_guard lock(instanceMutex());
        instanceSlot().reset();
    }
    VLContainerFacadeInterface::resetForTesting();
    monochromeFlags_.store(0);
    setTrackingAuthorization(nullptr);
    resetImageFileCounterForTesting();
}

// Texts and objects.

#define ZEV_LOCKED_PROPERTY(Type, getter, setter, member)                                                              \
    Type ZEVSingleClass::getter() const {                                                                              \
        std::lock_guard lock(mutex_);                                                                                  \
        return member;                                                                                                 \
    }                                                                                                                  \
    void ZEVSingleClass::setter(Type value) {                                                                          \
        Type old;                                                                                                      \
        {                                                                                                              \
            std::lock_guard lock(mutex_);                                                                              \
            old = std::move(member);                                                                                   \
            member = std::move(value);                                                                                 \
        }                                                                                                              \
    }

// In each setter made by the macro, old is declared outside the locked block, so the previous
// value is destroyed only after the lock is released. Each getter returns a copy, so a caller can
// run a hook without holding the lock, and the hook stays valid if another thread replaces it
// meanwhile.
ZEV_LOCKED_PROPERTY(std::optional<std::string>, enterfuncTime, setEnterfuncTime, enterfuncTime_)

void ZEVSingleClass::setMonochromeFlag(unsigned flag, bool on) {
    // Only the bits of the given flag change, each time in one atomic step, so threads that switch
    // different flags at once do not lose each other's change.
    if (on) {
        monochromeFlags_.fetch_or(flag, std::memory_order_relaxed);
    } else {
        monochromeFlags_.fetch_and(~flag, std::memory_order_relaxed);
    }
}

void ZEVSingleClass::setIsMonochromatic(bool on) {
    isMonochromatic_.store(on);
    setMonochromeFlag(kMonochromatic, on);
}

std::string ZEVSingleClass::isCustomGray() const {
    std::lock_guard lock(mutex_);
    return isCustomGray_;
}

void ZEVSingleClass::setIsCustomGray(std::string value) {
    // On from two UTF-16 units up: the empty text and "1" are off, "10" is on. Measured here
    // because the text is moved away below.
    bool on = utf16Length(value) > 1;
    {
        std::lock_guard lock(mutex_);
        isCustomGray_ = std::move(value);
    }
    setMonochromeFlag(kCustomGray, on);
}
ZEV_LOCKED_PROPERTY(std::optional<std::string>, pointStartTime, setPointStartTime, pointStartTime_)
ZEV_LOCKED_PROPERTY(std::optional<std::string>, pointShowTime, setPointShowTime, pointShowTime_)
ZEV_LOCKED_PROPERTY(std::optional<std::string>, lastDicName, setLastDicName, lastDicName_)
ZEV_LOCKED_PROPERTY(platform::Value, seedDic, setSeedDic, seedDic_)
ZEV_LOCKED_PROPERTY(std::shared_ptr<WorkerServiceWorker>, worker, setWorker, worker_)
ZEV_LOCKED_PROPERTY(std::shared_ptr<WorkerEvent>, event, setEvent, event_)
ZEV_LOCKED_PROPERTY(std::shared_ptr<ZEVEventModel>, app_info, setApp_info, appInfo_)

// Hook slots. A replaced hook is released outside the lock: its captures may run code of their own.
ZEV_LOCKED_PROPERTY(ZEVSingleClass::SplashHook, customerSplash, setCustomerSplash, customerSplash_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::LoadingTopHook, customerLoadingTop, setCustomerLoadingTop, customerLoadingTop_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::ErrorViewHook, customerErrorView, setCustomerErrorView, customerErrorView_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::ScreenshotsHook, customerScreenshots, setCustomerScreenshots, customerScreenshots_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::LoadingStartHook, customerLoadingStart, setCustomerLoadingStart,
                    customerLoadingStart_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::LoadingEndHook, customerLoadingEnd, setCustomerLoadingEnd, customerLoadingEnd_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::TextHook, norbit_statue_start, setNorbit_statue_start, norbitStatueStart_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::TextHook, norbit_statue_finish, setNorbit_statue_finish, norbitStatueFinish_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::TextHook, norbit_statue_get_source_error, setNorbit_statue_get_source_error,
                    norbitStatueGetSourceError_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::VoidHook, crashReporterFinish, setCrashReporterFinish, crashReporterFinish_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::CipherHook, decryptionsCallBack, setDecryptionsCallBack, decryptionsCallBack_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::CipherHook, encryptionsCallBack, setEncryptionsCallBack, encryptionsCallBack_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::ResourceHook, resourceCallBack, setResourceCallBack, resourceCallBack_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::SendHook, sendCallBack, setSendCallBack, sendCallBack_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::BoolHook, isResourceCallback, setIsResourceCallback, isResourceCallback_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::BoolHook, isRepoCallback, setIsRepoCallback, isRepoCallback_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::TextHook, startupTimePoint, setStartupTimePoint, startupTimePoint_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::TwoTextHook, recordEventPoint, setRecordEventPoint, recordEventPoint_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::PointHook, pointCallback, setPointCallback, pointCallback_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::ThreeTextHook, enterfuncPoint, setEnterfuncPoint, enterfuncPoint_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::ThreeTextHook, quitfuncPoint, setQuitfuncPoint, quitfuncPoint_)
ZEV_LOCKED_PROPERTY(ZEVSingleClass::ThreeTextHook, loadingPoint, setLoadingPoint, loadingPoint_)

#undef ZEV_LOCKED_PROPERTY

ZEVSingleClass::TextHook ZEVSingleClass::takeNorbit_statue_finish() {
    // Reading and clearing are one step under the lock, so when several threads ask at once only
    // one gets the hook and the others get an empty one.
    std::lock_guard lock(mutex_);
    return std::exchange(norbitStatueFinish_, nullptr);
}

std::shared_ptr<platform::ViewController> ZEVSingleClass::transparentVC() const {
    std::lock_guard lock(mutex_);
    // The facade holds the controller weakly: it does not keep it on, and the answer is null once
    // its owners have let it go.
    return transparentVC_.lock();
}

void ZEVSingleClass::setTransparentVC(const std::shared_ptr<platform::ViewController>& controller) {
    std::lock_guard lock(mutex_);
    transparentVC_ = controller;
}

std::shared_ptr<platform::ViewController> ZEVSingleClass::trsParentVC() const {
    std::lock_guard lock(mutex_);
    return trsParentVC_.lock();
}

void ZEVSingleClass::setTrsParentVC(const std::shared_ptr<platform::ViewController>& controller) {
    std::lock_guard lock(mutex_);
    trsParentVC_ = controller;
}

// Worker host interfaces.

worker::SSLResult ZEVSingleClass::Send(const worker::Bytes& request) {
    // A copy of the hook, taken under the lock and called outside it, so the hook may itself use
    // the facade's properties.
    SendHook hook = sendCallBack();
    if (!hook) {
        return worker::SSLResult({}, 0, {});
    }
    platform::Value answer = hook(platform::Value::data(request));
    worker::Bytes data;
    platform::Value body = answer["Body"];
    // Data is taken as it is and a text by its bytes; a body of another kind leaves the result
    // empty.
    if (body.isData()) {
        data = body.bytes();
    } else if (body.isString()) {
        data.assign(body.string().begin(), body.string().end());
    }
    platform::Value code = answer["StatusCode"];
    // Only a number counts as a status: the text "200" gives 0, the same as no hook.
    int status = code.isNumber() ? static_cast<int>(code.integerValue()) : 0;
    platform::Value msg = answer["Msg"];
    worker::SSLResult result(std::move(data), status, msg.isString() ? msg.string() : std::string());
    platform::Value header = answer["Header"];
    if (header.isDictionary()) {
        // A dictionary travels as its JSON text, or as the empty text if it cannot be converted.
        // Without a header of either kind SetHeader is not called.
        result.SetHeader(dictionaryToJson(header).value_or(std::string()));
    } else if (header.isString()) {
        result.SetHeader(header.string());
    }
    return result;
}

worker::SSLResult ZEVSingleClass::Resources(const std::string& url) {
    ResourceHook hook = resourceCallBack();
    if (!hook) {
        return worker::SSLResult({}, 0, {});
    }
    // The same keys as in Send, except that a "Header" in the answer is not read.
    platform::Value answer = hook(url);
    // The hook must answer data here: a text body is not converted.
    platform::Value body = answer["Body"];
    platform::Value code = answer["StatusCode"];
    platform::Value msg = answer["Msg"];
    return worker::SSLResult(body.isData() ? body.bytes() : worker::Bytes(),
                             code.isNumber() ? static_cast<int>(code.integerValue()) : 0,
                             msg.isString() ? msg.string() : std::string());
}

worker::Bytes ZEVSingleClass::Encryption(const worker::Bytes& data) {
    // Looked up at each call, so a hook replaced after the registration applies from the next data
    // on.
    CipherHook hook = encryptionsCallBack();
    return hook ? hook(data) : data;
}

worker::Bytes ZEVSingleClass::Decryption(const worker::Bytes& data) {
    CipherHook hook = decryptionsCallBack();
    return hook ? hook(data) : data;
}

std::string ZEVSingleClass::Get(const std::string& key) {
    // Three names are answered, "DeviceID", "UniqueID" and "IDFA"; another one gives the empty
    // text. The first two return without touching the tracking service.
    if (key == "DeviceID") {
        return platform::Device::current().identifierForVendor();
    }
    if (key == "UniqueID") {
        return PELKKeychain::getUUIDInKeychain();
    }
    if (key != "IDFA") {
        return {};
    }
    std::shared_ptr<ZEVTrackingAuthorization> tracking = trackingAuthorization();
    // Before system version 14 no permission is requested: the tracking switch alone decides, and
    // the call returns without waiting.
    if (!platform::Device::current().isSystemVersionAtLeast("14")) {
        return tracking->isAdvertisingTrackingEnabled() ? tracking->advertisingIdentifier() : std::string();
    }
    // The answer may come on any thread, or never: the wait is bounded, and a late answer finds the
    // shared state alive through its own reference.
    struct Answer {
        platform::Semaphore done;
        std::atomic<int> status{ZEVTrackingAuthorization::NotDetermined};
    };
    auto answer = std::make_shared<Answer>();
    tracking->requestTrackingAuthorization([answer](int status) {
        // Stored before the signal, so the waiting thread finds the final status when it wakes.
        answer->status.store(status);
        answer->done.signal();
    });
    // This blocks the calling thread, for up to kTrackingWaitSeconds.
    if (!answer->done.wait(kTrackingWaitSeconds)) {
        VL_LOG_INFO("tracking authorization did not answer within %.0lf s; IDFA is empty", kTrackingWaitSeconds);
        return {};
    }
    // A refusal or any other status than Authorized gives the empty text, just as a timeout does.
    return answer->status.load() == ZEVTrackingAuthorization::Authorized ? tracking->advertisingIdentifier()
                                                                         : std::string();
}

void ZEVSingleClass::GetPoint(const std::string& host, const std::string& url, const std::string& reqBody,
                              const std::string& respBody, const std::string& code, const std::string& reqTime,
                              const std::string& respTime) {
    // Bodies of the exchanges may carry secrets: the log keeps host, path, code and times only.
    std::string path = url;
    if (size_t scheme = path.find("://"); scheme != std::string::npos) {
        // The search starts past the separator's three characters: with "://" at index 5 it begins
        // at 8, where the host starts, and so does not stop at the separator's own slashes. An
        // address with no slash after the host is logged as "/".
        size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string("/") : path.substr(slash);
    }
    // The query and fragment are cut from the logged path only; the hook below still receives the
    // whole url.
    if (size_t query = path.find_first_of("?#"); query != std::string::npos) {
        path.resize(query);
    }
    VL_LOG_INFO("\n Host :%@\n path :%@\n code :%@\n reqTime :%@\n respTime :%@", host, path, code, reqTime, respTime);
    // Fetched after the log line, so an exchange is logged even when no hook is set.
    PointHook hook = pointCallback();
    if (!hook) {
        return;
    }
    // The zeros stand in for times that cannot be read. "1000" and "1250" give "250"; an empty
    // request time with "1250" gives "1250".
    int64_t start = 0;
    int64_t end = 0;
    parseInt64(reqTime, start);
    parseInt64(respTime, end);
    // The hook gets the bodies in full, and the difference of the two times in place of the times
    // themselves.
    hook(host, url, reqBody, respBody, code, std::to_string(end - start));
}

void ZEVSingleClass::IsRepo(bool status) {
    // One copy serves both the test and the call, so a hook cleared in between cannot leave an
    // empty function to be called.
    if (BoolHook hook = isRepoCallback()) {
        hook(status);
    }
}

void ZEVSingleClass::IsResource(bool status) {
    if (BoolHook hook = isResourceCallback()) {
        hook(status);
    }
}

// Host-facing worker operations.

void ZEVSingleClass::registryCommunication() {
    // shared_from_this needs a facade owned by a shared_ptr, which getInstance provides through
    // make_shared; without such an owner it throws. The registrations below rely on the same.
    WorkerRegistryCommunication(shared_from_this());
}

void ZEVSingleClass::registryResource() {
    WorkerRegistryResource(shared_from_this());
}

void ZEVSingleClass::registryPointData() {
    WorkerRegistryPointData(shared_from_this());
}

void ZEVSingleClass::regisetryIsRepoStatus() {
    WorkerRegistryIsRepoStatus(shared_from_this());
}

void ZEVSingleClass::regisetryIsResourceStatus() {
    WorkerRegistryIsResourceStatus(shared_from_this());
}

std::shared_ptr<WorkerEnviron> ZEVSingleClass::registryWorkerNewEnviron() {
    return WorkerNewEnviron(shared_from_this());
}

int64_t ZEVSingleClass::registryCustomEncryption(int64_t type) {
    // Held for the whole call, so a setWorker from another thread cannot destroy the worker while
    // it is in use.
    std::shared_ptr<WorkerServiceWorker> sw = worker();
    if (!sw) {
        return 0;
    }
    // Without both hooks the facade would hand the worker an identity cipher, and enciphered
    // envelopes would leave in clear: the registration is refused instead.
    if (!encryptionsCallBack() || !decryptionsCallBack()) {
        VL_LOG_INFO("registryCustomEncryption: the encryption and decryption hooks must both be set; refused");
        return 0;
    }
    return sw->RegistryCustomEncryption(shared_from_this(), static_cast<int>(type));
}

int64_t ZEVSingleClass::cancelCustomEncryption() {
    std::shared_ptr<WorkerServiceWorker> sw = worker();
    // Without a worker there is nothing to cancel and the answer is 0.
    return sw ? sw->CancelCustomEncryption() : 0;
}

void ZEVSingleClass::clearData() {
    if (std::shared_ptr<WorkerServiceWorker> sw = worker()) {
        sw->ClearData();
    }
}

bool ZEVSingleClass::clearCache() {
    std::shared_ptr<WorkerServiceWorker> sw = worker();
    // False also when no worker is set, so the answer alone does not tell a missing worker from a
    // cache that was not cleared.
    return sw ? sw->ClearCache() : false;
}

// Device-service seams.

void ZEVSingleClass::setTrackingAuthorization(std::shared_ptr<ZEVTrackingAuthorization> tracking) {
    // Passing null drops the current service, and the next trackingAuthorization then builds the
    // default one. A replacement has to be set before "IDFA" is asked for, since a request already
    // running keeps the service it fetched.
    std::lock_guard lock(trackingMutex());
    trackingSlot() = std::move(tracking);
}

std::shared_ptr<ZEVTrackingAuthorization> ZEVSingleClass::trackingAuthorization() {
    // The test and the creation share the lock, so threads asking at the same time get the same
    // service. The returned reference keeps it alive even if it is replaced afterwards.
    std::lock_guard lock(trackingMutex());
    auto& slot = trackingSlot();
    if (!slot) {
        slot = std::make_shared<ZEVTrackingAuthorization>();
    }
    return slot;
}
