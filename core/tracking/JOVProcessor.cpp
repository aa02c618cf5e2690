/*
 * Connects web pages and the page-engine module to the tracking kit. A worker event enters at
 * dealWithVC, which picks a request by event id; the result is built as a dictionary with a status
 * and goes back to the page as a script through callbackToWeb. Sending is allowed only towards the
 * server last given to initJOVConfig, so that call has to come first. The processor and the web
 * page resolver sit in process-wide slots with a lock each, and a third lock guards the
 * processor's own fields. The kit and the resolver are called with none of these locks held.
 */
#include "core/tracking/JOVProcessor.h"

#include "core/facade/ZEVSingleClass.h"
#include "core/loop/ZEVHostEventLoop.h"
#include "core/tracking/JOVVLModule.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/web/WebView.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr double kFingerprintTimeoutSeconds = 5;
constexpr const char* kFingerprintFailure = "设备指纹获取失败";

std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<JOVProcessor>& instanceSlot() {
    static std::shared_ptr<JOVProcessor> instance;
    return instance;
}

std::mutex& resolverMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty until setWebPageResolver is called; until then no controller counts as a web page and page
// requests are dropped.
JOVProcessor::WebPageResolver& resolverSlot() {
    static JOVProcessor::WebPageResolver resolver;
    return resolver;
}

std::shared_ptr<platform::WebView> webViewOf(const std::shared_ptr<platform::ViewController>& controller) {
    if (!controller) {
        return nullptr;
    }
    // The resolver is copied under the lock and called outside it, so it may take its time or even
    // replace itself without a deadlock.
    JOVProcessor::WebPageResolver resolver;
    {
        std::lock_guard lock(resolverMutex());
        resolver = resolverSlot();
    }
    return resolver ? resolver(*controller) : nullptr;
}

std::string lowercase(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which bytes above 127 could become as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

platform::Value failure(const std::string& message) {
    return platform::Value::dictionary({{"status", platform::Value("fail")}, {"errMsg", platform::Value(message)}});
}

// With "not the configured server" and -1 the message reads "上送失败，not the configured
// server，code:-1".
platform::Value sendFailure(const std::string& description, int64_t code) {
    return failure("上送失败，" + description + "，code:" + std::to_string(code));
}

// A member of another type counts as not given: an "apiNo" sent as the number 12 gives none, not
// "12".
std::optional<std::string> member(const platform::Value& request, const char* key) {
    platform::Value value = request[key];
    if (value.isString()) {
        return value.string();
    }
    return std::nullopt;
}

// The text as the body of a single-quoted script string: the script reads back exactly the text.
std::string singleQuoted(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        // JSON has backslashes of its own. A quote inside a value is written as backslash and
        // quote; doubling the backslash lets the script string hold that pair again, so the page
        // can still parse the JSON.
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // U+2028 and U+2029 end a line inside a script string too.
            if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
                static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // Both characters take three UTF-8 bytes, E2 80 A8 and E2 80 A9. The skip of 2
                // plus the loop's own step passes all three. Another sequence starting with E2,
                // such as E2 80 A6, is copied byte by byte.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

std::shared_ptr<JOVProcessor> JOVProcessor::getInstance() {
    std::lock_guard lock(instanceMutex());
    if (!instanceSlot()) {
        // The object has to be owned by a shared_ptr, because weak_from_this() supplies both the
        // kit's delegate and the observers' captures.
        instanceSlot() = std::make_shared<JOVProcessor>(Key());
    }
    return instanceSlot();
}

JOVProcessor::~JOVProcessor() {
    for (const auto& token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void JOVProcessor::initShared(const std::string& url, const std::string& customerId) {
    getInstance()->initJOVConfig(url, customerId);
}

void JOVProcessor::initJOVConfig(const std::string& url, const std::string& customerId) {
    std::shared_ptr<JOVTrackingKit> kit = JOVTrackingKit::shared();
    bool observe = false;
    {
        std::lock_guard lock(mutex_);
        serverURL_ = url;
        // The flag is read and set under one lock, so of two calls at the same time just one goes
        // on to add observers. The server URL, in contrast, is replaced by each call.
        observe = !observing_;
        observing_ = true;
    }
    kit->startFingerprint(url, kFingerprintTimeoutSeconds, customerId);
    kit->setFingerprintDelegate(weak_from_this());
    // A later call starts the kit again but keeps the one pair of observers: a second pair would start
    // the local server twice.
    if (!observe) {
        return;
    }
    // The observer blocks hold the processor weakly. A strong capture would keep it alive through
    // its own observers, and the destructor that removes them would not run.
    std::weak_ptr<JOVProcessor> weak = weak_from_this();
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> tokens;
    tokens.push_back(center.addObserver(
        platform::Application::kDidEnterBackgroundNotification, {},
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->enterBackground();
            }
        },
        platform::DispatchQueue::main()));
    tokens.push_back(center.addObserver(
        platform::Application::kDidBecomeActiveNotification, {},
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->becomeActive();
            }
        },
        platform::DispatchQueue::main()));
    // The tokens are collected in a local list and stored at the end, so the notification center
    // is not called with the lock held.
    std::lock_guard lock(mutex_);
    observers_ = std::move(tokens);
}

// The port is read on each move to the background, so setLocalServerPort takes effect at the next
// one and does not move a running server. A failed listen is logged and nothing more; the
// background task stays started until becomeActive.
void JOVProcessor::enterBackground() {
    std::shared_ptr<JOVTrackingKit> kit = JOVTrackingKit::shared();
    kit->startBackgroundTask();
    uint16_t port = localServerPort();
    if (!kit->startLocalServer(port)) {
        VL_LOG_ERROR("JOV: the local fingerprint server could not listen on 127.0.0.1:%d", static_cast<int>(port));
    }
}

// Undoes both steps of enterBackground, and also runs when the server failed to start, so a kit
// has to accept a stop without a running server.
void JOVProcessor::becomeActive() {
    std::shared_ptr<JOVTrackingKit> kit = JOVTrackingKit::shared();
    kit->stopBackgroundTask();
    kit->stopLocalServer();
}

// Arrives on the kit's thread, hence the lock. A later run overwrites the earlier fingerprint.
void JOVProcessor::fingerprintSucceeded(const std::string& fingerprint) {
    {
        std::lock_guard lock(mutex_);
        dfp_ = fingerprint;
    }
    // The fingerprint identifies the device: its length only.
    VL_LOG_INFO("dfp received, %zd characters", static_cast<ssize_t>(fingerprint.size()));
}

// The stored fingerprint is left alone, so after one success a later failed run still leaves the
// old value to answer with.
void JOVProcessor::fingerprintFailed(const platform::Error& error) {
    VL_LOG_INFO("error = %@", error.domain());
}

std::optional<std::string> JOVProcessor::dfp() const {
    std::lock_guard lock(mutex_);
    return dfp_;
}

void JOVProcessor::setLocalServerPort(uint16_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
}

uint16_t JOVProcessor::localServerPort() const {
    std::lock_guard lock(mutex_);
    return port_;
}

bool JOVProcessor::isConfiguredServer(const std::string& url) const {
    std::string server;
    {
        // Copied out so that the parsing below runs without the lock.
        std::lock_guard lock(mutex_);
        server = serverURL_;
    }
    std::optional<platform::URL> configured = platform::URL::make(server);
    std::optional<platform::URL> target = platform::URL::make(url);
    // Either URL failing to parse, or lacking a host, means no match. The test for an empty
    // configured host keeps two URLs with empty hosts from counting as equal.
    if (!configured || !target || !configured->host() || !target->host() || configured->host()->empty()) {
        return false;
    }
    // Scheme and host are case-insensitive in URLs, so "HTTPS" matches "https", while "http"
    // against "https" does not.
    return lowercase(configured->scheme()) == lowercase(target->scheme()) &&
           lowercase(*configured->host()) == lowercase(*target->host());
}

platform::Value JOVProcessor::trackingDataResult() {
    // A kit may answer nil; the page then gets an empty dictionary under "trackingData", still
    // with status "success".
    platform::Value data = JOVTrackingKit::shared()->trackingData();
    return platform::Value::dictionary({{"status", platform::Value("success")},
                                        {"trackingData", data.isNil() ? platform::Value::dictionary() : data}});
}

// Does not start a run or wait for one: it answers from the stored fingerprint, and with the
// failure text until the first success. Setting the delegate again also reaches a kit that
// setShared put in place after initJOVConfig.
platform::Value JOVProcessor::fingerprintResult() {
    // Asked again each time: a fingerprint that arrives later is kept for the next question.
    JOVTrackingKit::shared()->setFingerprintDelegate(weak_from_this());
    if (std::optional<std::string> fingerprint = dfp()) {
        return platform::Value::dictionary(
            {{"status", platform::Value("success")}, {"fingerprintResult", platform::Value(*fingerprint)}});
    }
    return failure(kFingerprintFailure);
}

// The two refusals call answer before this method returns, on the caller's thread; otherwise it is
// called from the kit's completion. Callers have to cope with both, and must pass a callable,
// since an empty std::function throws when called.
void JOVProcessor::sendTrackingData(const std::optional<std::string>& request, const std::string& missingRequest,
                                    std::function<void(const platform::Value& result)> answer) {
    if (!request || request->empty()) {
        answer(failure(missingRequest));
        return;
    }
    platform::Value parsed = ZEVSingleClass::getInstance()->parseJSONStringToNSDictionary(platform::Value(*request));
    // Of these members only the URL is required here; the others go to the kit as none when the
    // page left them out.
    JOVTrackingRecord record;
    record.product = member(parsed, "queryProduct");
    record.source = member(parsed, "querySource");
    record.sequenceNumber = member(parsed, "querySeqNo");
    record.apiNumber = member(parsed, "apiNo");
    record.productCode = member(parsed, "productCode");
    record.requestJson = member(parsed, "requestJson");
    record.url = member(parsed, "sendURL");
    // Device data goes only to the server the host configured, never to one a page names.
    if (!record.url || !isConfiguredServer(*record.url)) {
        VL_LOG_ERROR("JOV: a tracking record for another server than the configured one was refused");
        answer(sendFailure("not the configured server", -1));
        return;
    }
    JOVTrackingKit::shared()->sendTrackingRecord(
        record, [answer = std::move(answer)](std::optional<std::string> data, std::optional<platform::Error> error) {
            // No error but no data either is a failure too; a default Error then supplies the text
            // and the code.
            if (error || !data) {
                platform::Error e = error.value_or(platform::Error());
                answer(sendFailure(e.localizedDescription(), e.code()));
                return;
            }
            VL_LOG_INFO("NSData数据：%zd bytes", static_cast<ssize_t>(data->size()));
            answer(platform::Value::dictionary(
                {{"status", platform::Value("success")}, {"trackResult", platform::Value(*data)}}));
        });
}

void JOVProcessor::dealWithVC(const std::shared_ptr<platform::ViewController>& controller,
                              const std::shared_ptr<WorkerEvent>& event) {
    // The web view is checked before the event id, so for a controller that is no web page the kit
    // is not asked at all.
    if (!event || !webViewOf(controller)) {
        return;
    }
    if (event->EventID == "getTrackingData") {
        dealGetTrackingData(controller);
    } else if (event->EventID == "getFingerPrint") {
        dealGetFingerPrint(controller);
    } else if (event->EventID == "sendTrackingData") {
        dealSendTrackingData(controller, event);
    }
}

void JOVProcessor::dealGetTrackingData(const std::shared_ptr<platform::ViewController>& controller) {
    callbackToWeb(controller, trackingDataResult(), kEventGetTrackingData);
}

void JOVProcessor::dealGetFingerPrint(const std::shared_ptr<platform::ViewController>& controller) {
    // The fingerprint lives in the shared processor, so this goes through the instance, whereas
    // the tracking data comes straight from the kit.
    callbackToWeb(controller, getInstance()->fingerprintResult(), kEventGetFingerPrint);
}

void JOVProcessor::dealSendTrackingData(const std::shared_ptr<platform::ViewController>& controller,
                                        const std::shared_ptr<WorkerEvent>& event) {
    std::optional<std::string> data;
    if (event && !event->EventData.empty()) {
        data = event->EventData;
    }
    // The page is held weakly while the send is pending; the answer comes back to the main thread.
    std::weak_ptr<platform::ViewController> weak = controller;
    getInstance()->sendTrackingData(data, "evendData不能为空", [weak](const platform::Value& result) {
        // Refusals are answered at once on the calling thread, yet they take this queue as well,
        // so the page gets each send result in a later main-queue task. If the page is gone by
        // then, the result is dropped.
        platform::DispatchQueue::main()->async([weak, result] {
            if (auto page = weak.lock()) {
                callbackToWeb(page, result, kEventSendTrackingData);
            }
        });
    });
}

// For a status of "fail" and the name "eventX" the script is:
// context.eventX.result='{"status":"fail"}',window.dispatchEvent(context.eventX); The comma
// operator runs left to right, so the result is set before listeners run. The event name goes in
// unescaped and has to be a plain property name, as the three constants are. A result that cannot
// be written as JSON becomes "{}".
std::string JOVProcessor::injectionScript(const platform::Value& result, const std::string& eventName) {
    // Compact JSON has no blank outside its strings, and the values keep theirs.
    std::string json = platform::Json::write(result).value_or("{}");
    return "context." + eventName + ".result='" + singleQuoted(json) + "',window.dispatchEvent(context." + eventName +
           ");";
}

void JOVProcessor::callbackToWeb(const std::shared_ptr<platform::ViewController>& controller,
                                 const platform::Value& result, const std::string& eventName) {
    // Looked up again here, because a send may be answered long after dealWithVC made its check.
    std::shared_ptr<platform::WebView> webView = webViewOf(controller);
    if (!webView) {
        return;
    }
    std::string script = injectionScript(result, eventName);
    // The result carries device data: the event and the script's length only.
    VL_LOG_INFO("最后执行的js脚本：%@, %zd bytes", eventName, static_cast<ssize_t>(script.size()));
    webView->evaluateJavaScript(script, nullptr);
}

void JOVProcessor::setWebPageResolver(WebPageResolver resolver) {
    std::lock_guard lock(resolverMutex());
    resolverSlot() = std::move(resolver);
}

// Both checks make a repeated call harmless and keep a tracking handler set earlier. This has to
// run before ZEVRegistrationList::registerAll, which finds "JOVVLModule" by name and skips its row
// while the class is unregistered.
void JOVProcessor::install() {
    if (!ZEVHostEventLoop::trackingHandler()) {
        ZEVHostEventLoop::setTrackingHandler(&JOVProcessor::dealWithVC);
    }
    if (!VLClassObject::named("JOVVLModule")) {
        VLClassObject::registerClass<JOVVLModule>("JOVVLModule");
    }
}

void JOVProcessor::resetForTesting() {
    std::shared_ptr<JOVProcessor> old;
    {
        std::lock_guard lock(instanceMutex());
        // The swap empties the slot under the lock, and the old processor is released after the
        // lock is dropped, so its destructor removes the observers without holding it. The
        // resolver and the shared kit stay as they were.
        old.swap(instanceSlot());
    }
}
