#pragma once
// The customer tracking bridge: starts the tracking kit, keeps the last device fingerprint, and answers
// web pages' tracking requests (worker "RecordEvent" events: "getTrackingData", "getFingerPrint",
// "sendTrackingData") by setting the result on the page's event object and dispatching the event.

#include "core/tracking/JOVTrackingKit.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "worker/Worker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ViewController;
class WebView;
} // namespace platform

class JOVProcessor : public JOVFingerprintDelegate, public std::enable_shared_from_this<JOVProcessor> {
public:
    // The page-facing texts.
    static constexpr const char* kEventGetTrackingData = "eventGetTrackingDataResult";
    static constexpr const char* kEventGetFingerPrint = "eventGetFingerPrintResult";
    static constexpr const char* kEventSendTrackingData = "eventSendTrackingDataResult";
    // The local fingerprint server's port while the app is in the background: unprivileged, loopback.
    static constexpr uint16_t kDefaultLocalServerPort = 18000;

    static std::shared_ptr<JOVProcessor> getInstance();

    // Starts the kit with the server URL (5 s time-out) and the customer id, becomes its fingerprint
    // delegate and, once per process, observes the background/active changes that run the local server.
    void initJOVConfig(const std::string& url, const std::string& customerId);
    // ZEVEngine's initJOVConfig seam: the shared processor's.
    static void initShared(const std::string& url, const std::string& customerId);

    // The host event loop's tracking seam, on the main thread: a web page's request; any other page,
    // or any other id, does nothing.
    static void dealWithVC(const std::shared_ptr<platform::ViewController>& controller,
                           const std::shared_ptr<WorkerEvent>& event);
    static void dealGetTrackingData(const std::shared_ptr<platform::ViewController>& controller);
    static void dealGetFingerPrint(const std::shared_ptr<platform::ViewController>& controller);
    static void dealSendTrackingData(const std::shared_ptr<platform::ViewController>& controller,
                                     const std::shared_ptr<WorkerEvent>& event);
    // Sets "context.<event>.result" to the result's JSON text and dispatches the event in the page.
    static void callbackToWeb(const std::shared_ptr<platform::ViewController>& controller,
                              const platform::Value& result, const std::string& eventName);

    // The script callbackToWeb evaluates.
    static std::string injectionScript(const platform::Value& result, const std::string& eventName);

    // The three results, shared with the page-engine module. `missingRequest` is the text answered
    // when the request is none or empty.
    static platform::Value trackingDataResult();
    platform::Value fingerprintResult();
    void sendTrackingData(const std::optional<std::string>& request, const std::string& missingRequest,
                          std::function<void(const platform::Value& result)> answer);

    // The web page container's web view, or none when the controller is no web page. The container
    // installs the resolver (the web page container is its class).
    using WebPageResolver = std::function<std::shared_ptr<platform::WebView>(const platform::ViewController&)>;
    static void setWebPageResolver(WebPageResolver resolver);

    std::optional<std::string> dfp() const;
    void setLocalServerPort(uint16_t port);
    uint16_t localServerPort() const;

    // Fills the host event loop's tracking seam unless something else already did, and registers the
    // module's class.
    static void install();
    // Test only: a fresh processor; the observers go.
    static void resetForTesting();

    void fingerprintSucceeded(const std::string& fingerprint) override;
    void fingerprintFailed(const platform::Error& error) override;

    struct Key {
        explicit Key() = default;
    };
    explicit JOVProcessor(Key) {}
    ~JOVProcessor() override;

private:
    void enterBackground();
    void becomeActive();
    // Whether the URL's scheme and host are those of the configured server.
    bool isConfiguredServer(const std::string& url) const;

    mutable std::mutex mutex_;
    std::optional<std::string> dfp_;
    std::string serverURL_;
    uint16_t port_ = kDefaultLocalServerPort;
    bool observing_ = false;
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> observers_;
};
