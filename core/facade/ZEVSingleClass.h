#pragma once
// The container's service facade: the one process-wide object between the host app, the framework's own
// pieces and the worker. It keeps the host's hooks and flags, implements the worker's host interfaces by
// forwarding to those hooks, is the client of the worker's local service, and carries the shared utilities
// (JSON, code images, image files, device tables, addresses, time points, the blank-page test).

#include "core/facade/ZEVDeclaredProperties.h"
#include "core/facade/ZEVEventModel.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/network/URLAuthenticationChallenge.h"
#include "worker/Worker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class View;
class ViewController;
class WebView;
class WebViewConfiguration;
} // namespace platform

class ZEVContext;
class ZEVTrackingAuthorization;

class ZEVSingleClass : public worker::EnvOption,
                       public worker::Communication,
                       public worker::Resource,
                       public worker::CustomEncryptioner,
                       public worker::PointData,
                       public worker::IsRepoStatus,
                       public worker::IsResourceStatus,
                       public VLContainerFacadeInterface,
                       public std::enable_shared_from_this<ZEVSingleClass> {
public:
    using Bytes = std::vector<uint8_t>;
    using ViewPtr = std::shared_ptr<platform::View>;
    using ContextPtr = std::shared_ptr<ZEVContext>;

    // Host hooks. A hook that is not set is skipped; its caller does its own default.
    using SplashHook = std::function<ViewPtr(const ContextPtr& context, int64_t seconds, const std::string& imageUrl,
                                             const std::string& stageUrl)>;
    using LoadingTopHook = std::function<ViewPtr(const ContextPtr& context)>;
    using ErrorViewHook = std::function<ViewPtr(const std::string& empty)>;
    using ScreenshotsHook = std::function<void(const std::string& message, bool recording)>;
    using LoadingStartHook = std::function<void(const ContextPtr& context, const std::string& kind)>;
    using LoadingEndHook = std::function<void(const ContextPtr& context, const std::string& kind, bool status,
                                              const std::optional<platform::Error>& error)>;
    using TextHook = std::function<void(const std::string& text)>;
    using TwoTextHook = std::function<void(const std::string& a, const std::string& b)>;
    using ThreeTextHook = std::function<void(const std::string& a, const std::string& b, const std::string& c)>;
    using PointHook =
        std::function<void(const std::string& host, const std::string& url, const std::string& reqBody,
                           const std::string& respBody, const std::string& code, const std::string& duration)>;
    // The worker's request envelope (data) in, a dictionary with "Body", "StatusCode", "Msg", "Header" out.
    using SendHook = std::function<platform::Value(const platform::Value& data)>;
    // A URL in, a dictionary with "Body" (data), "StatusCode" and "Msg" out.
    using ResourceHook = std::function<platform::Value(const std::string& url)>;
    using CipherHook = std::function<Bytes(const Bytes& data)>;
    using BoolHook = std::function<void(bool status)>;
    using VoidHook = std::function<void()>;

    // Completion of the worker-routed downloads: body, the answer's header record as JSON text, its
    // "content-type" and its status code.
    using DownloadCompletion = VLContainerFacadeInterface::DownloadCallback;
    using ImageCompletion = VLContainerFacadeInterface::ImageCallback;

    // The process-wide instance, made once with the defaults; it installs itself as the runtime's
    // container facade.
    static std::shared_ptr<ZEVSingleClass> getInstance();
    // Allocation answers the same instance as getInstance.
    static std::shared_ptr<ZEVSingleClass> allocWithZone();
    // Test only: the next getInstance makes a fresh facade (the keychain and the worker stay).
    static void resetForTesting();

    // Flags.
    bool isUsePortService() const override { return isUsePortService_.load(); }
    void setIsUsePortService(bool on) { isUsePortService_.store(on); }
    bool isUsePortService_web() override { return isUsePortService_web_.load(); }
    void setIsUsePortService_web(bool on) { isUsePortService_web_.store(on); }
    bool isWebPage() const { return isWebPage_.load(); }
    void setIsWebPage(bool on) { isWebPage_.store(on); }
    // Reads and clears the one-shot web-page mark in one step.
    bool consumeIsWebPage() { return isWebPage_.exchange(false); }
    bool isUserAgent() const { return isUserAgent_.load(); }
    void setIsUserAgent(bool on) { isUserAgent_.store(on); }
    bool syncUpdateList() const { return syncUpdateList_.load(); }
    void setSyncUpdateList(bool on) { syncUpdateList_.store(on); }
    bool becomeActive() const { return becomeActive_.load(); }
    void setBecomeActive(bool on) { becomeActive_.store(on); }
    bool countlyEncrypt() const { return countlyEncrypt_.load(); }
    void setCountlyEncrypt(bool on) { countlyEncrypt_.store(on); }
    bool isMonochromatic() const { return isMonochromatic_.load(); }
    void setIsMonochromatic(bool on) override;
    bool isStreamLog() const override { return isStreamLog_.load(); }
    void setIsStreamLog(bool on) { isStreamLog_.store(on); }
    uint64_t eventSendThreshold() const { return eventSendThreshold_.load(); }
    void setEventSendThreshold(uint64_t value) { eventSendThreshold_.store(value); }
    int64_t whiteScreensCount() const { return whiteScreensCount_.load(); }
    void setWhiteScreensCount(int64_t value) { whiteScreensCount_.store(value); }

    // Texts and objects.
    std::optional<std::string> enterfuncTime() const;
    void setEnterfuncTime(std::optional<std::string> value);
    std::string isCustomGray() const override;
    // A value of more than one character (UTF-16 units) turns the monochrome mode on.
    void setIsCustomGray(std::string value);
    // The monochrome mode: isCustomGray longer than one character, or isMonochromatic. Read on every
    // colour made, from any thread, without the facade's lock: one atomic load of the two flags kept
    // beside the two properties.
    static bool isMonochromeModeOn() { return monochromeFlags_.load(std::memory_order_relaxed) != 0; }
    std::optional<std::string> pointStartTime() const;
    void setPointStartTime(std::optional<std::string> value);
    std::optional<std::string> pointShowTime() const;
    void setPointShowTime(std::optional<std::string> value);
    std::optional<std::string> lastDicName() const;
    void setLastDicName(std::optional<std::string> value);
    platform::Value seedDic() const;
    void setSeedDic(platform::Value value);
    std::shared_ptr<WorkerServiceWorker> worker() const;
    void setWorker(std::shared_ptr<WorkerServiceWorker> worker);
    std::shared_ptr<WorkerEvent> event() const;
    void setEvent(std::shared_ptr<WorkerEvent> event);
    std::shared_ptr<ZEVEventModel> app_info() const;
    void setApp_info(std::shared_ptr<ZEVEventModel> model);
    std::shared_ptr<platform::ViewController> transparentVC() const;
    void setTransparentVC(const std::shared_ptr<platform::ViewController>& controller);
    std::shared_ptr<platform::ViewController> trsParentVC() const;
    void setTrsParentVC(const std::shared_ptr<platform::ViewController>& controller);

    // Hook slots: copied out under the lock, called outside it.
    SplashHook customerSplash() const;
    void setCustomerSplash(SplashHook hook);
    LoadingTopHook customerLoadingTop() const;
    void setCustomerLoadingTop(LoadingTopHook hook);
    ErrorViewHook customerErrorView() const;
    void setCustomerErrorView(ErrorViewHook hook);
    ScreenshotsHook customerScreenshots() const;
    void setCustomerScreenshots(ScreenshotsHook hook);
    LoadingStartHook customerLoadingStart() const;
    void setCustomerLoadingStart(LoadingStartHook hook);
    LoadingEndHook customerLoadingEnd() const;
    void setCustomerLoadingEnd(LoadingEndHook hook);
    TextHook norbit_statue_start() const;
    void setNorbit_statue_start(TextHook hook);
    TextHook norbit_statue_finish() const;
    void setNorbit_statue_finish(TextHook hook);
    // Takes the finish hook out of its slot in one step, so that it runs once.
    TextHook takeNorbit_statue_finish();
    TextHook norbit_statue_get_source_error() const;
    void setNorbit_statue_get_source_error(TextHook hook);
    VoidHook crashReporterFinish() const;
    void setCrashReporterFinish(VoidHook hook);
    CipherHook decryptionsCallBack() const;
    void setDecryptionsCallBack(CipherHook hook);
    CipherHook encryptionsCallBack() const;
    void setEncryptionsCallBack(CipherHook hook);
    ResourceHook resourceCallBack() const;
    void setResourceCallBack(ResourceHook hook);
    SendHook sendCallBack() const;
    void setSendCallBack(SendHook hook);
    BoolHook isResourceCallback() const;
    void setIsResourceCallback(BoolHook hook);
    BoolHook isRepoCallback() const;
    void setIsRepoCallback(BoolHook hook);
    TextHook startupTimePoint() const;
    void setStartupTimePoint(TextHook hook);
    TwoTextHook recordEventPoint() const;
    void setRecordEventPoint(TwoTextHook hook);
    PointHook pointCallback() const;
    void setPointCallback(PointHook hook);
    ThreeTextHook enterfuncPoint() const;
    void setEnterfuncPoint(ThreeTextHook hook);
    ThreeTextHook quitfuncPoint() const;
    void setQuitfuncPoint(ThreeTextHook hook);
    ThreeTextHook loadingPoint() const;
    void setLoadingPoint(ThreeTextHook hook);

    // Utilities: JSON.
    // A text unchanged; a dictionary or list as pretty JSON with "/" written "\/"; none otherwise.
    std::optional<std::string> dictionaryToJson(const platform::Value& value) const;
    // A dictionary unchanged; a text parsed (mutable containers, any top-level kind); none otherwise.
    platform::Value parseJSONStringToNSDictionary(const platform::Value& value) override;
    // The object's own declared properties, name to value (null placeholder for none).
    platform::Value entityToDictionary(const std::shared_ptr<const ZEVDeclaredProperties>& object) const;
    platform::Value stringWithArr(const platform::Value& list) override;

    // Utilities: images and codes.
    Bytes compressOriginalImage(const std::shared_ptr<const platform::Image>& image, double maxKBytes) const;
    std::shared_ptr<const platform::Image> generateQRCode(const std::string& text) const;
    std::shared_ptr<const platform::Image> generateQRCodeWithSide(const std::string& text, int32_t side) const;
    std::shared_ptr<const platform::Image> generateQRCodeImage(const std::string& text) const;
    std::shared_ptr<const platform::Image> resizeCodeImage(const std::shared_ptr<const platform::Image>& image,
                                                           double width, double height) const;
    std::shared_ptr<const platform::Image> generateBarCodeWithStr(const std::string& text) const;
    std::shared_ptr<const platform::Image> generateBarCodeWithStr(const std::string& text, int32_t width,
                                                                  int32_t height) const;
    std::shared_ptr<const platform::Image> generateBarCodeImage(const std::string& text) const;
    // The file path written, or the empty text when the folder name is not one plain name or the write failed.
    std::string getImageFilePathWithData(const Bytes& data, const std::string& folder);
    // The counter of the next image file's name.
    static void resetImageFileCounterForTesting();
    std::shared_ptr<const platform::Image> decodeGifImageByData(const Bytes& data) const;
    // The delay of one frame of a decoded image, in seconds (0.1 s when it has none).
    float imageDurationAtIndex(size_t index, const platform::Image& source) const;
    std::shared_ptr<const platform::Image> scaleImage(const std::shared_ptr<const platform::Image>& image) const;
    // Blank when the height is 0, no pixel is white, or the white share (in percent) exceeds the proportion.
    bool searchEveryPixel(const std::shared_ptr<const platform::Image>& image, float proportion) const;

    // The blank-page test of a web view: a snapshot counted against the white proportion gives 1 (blank)
    // or 0; no snapshot gives 2. Anything that is not a web view never answers.
    void contrastScreenshotOnWebview(const std::shared_ptr<platform::View>& view, float proportion,
                                     std::function<void(int64_t result)> block);

    // Utilities: addresses and device.
    std::string getIPAddress(bool preferIPv4) const;
    platform::Value getIPAddresses() const;
    std::string getDeviceModel() const;
    std::string getDeviceModelName() const;
    platform::Value getDeviceModelInfo() const;
    // The model tables over a given machine identifier (the three above read the device's).
    static std::string deviceModelName(const std::string& machine);
    static platform::Value deviceModelInfo(const std::string& machine);

    // Utilities: time points on the platform clock, in local time.
    std::string getCurrentTime() const;
    double pleaseInsertStarTime(const std::string& start, const std::string& end) const;
    std::string getCurrentHourAndMinuteTime() const;
    std::string getTimeDifferenceWithStartTime(const std::optional<std::string>& start) const;

    std::optional<std::string> getBundleInDynamicFrameworkName(const std::string& framework,
                                                               const std::string& fileName,
                                                               const std::string& fileType) const;

    // Local-service client.
    // The local token only on local-service URLs (removed otherwise); "Cache-Control" "no-store" always.
    void setAuthTokenForHTTPHeaderField(platform::URLRequest& request) override;
    void setStageTypeForHTTPHeaderField(platform::URLRequest& request, const std::string& type) override;
    // The leaf's subject is "127.0.0.1" and its RSA modulus is the pinned one; the chain is not evaluated.
    bool verifyServerCertInfoWithChallenge(const platform::URLAuthenticationChallenge& challenge) override;
    void downLoadImg(const std::string& url, const std::string& type, ImageCompletion callBack) override;
    // Through the worker in process; the completion on the main queue.
    void downLoadResource(const std::shared_ptr<platform::URLRequest>& request, DownloadCompletion callBack) override;
    // The same with the completion on the background thread.
    void asyncDownLoadResource(const std::shared_ptr<platform::URLRequest>& request, DownloadCompletion callBack);
    std::optional<std::string> URLDecodedString(const std::string& text) const;
    // Whether a URL is one of the framework's local-service URLs: host exactly 127.0.0.1 and scheme http,
    // https, zevhttp or zevhttps. Only these get the local token and the pinned check.
    static bool isLocalServiceURL(const std::string& url);
    static bool isLocalServiceURL(const platform::URL& url);
    // The image kit's request preparation: token (local-service URLs only) and the stage type, consuming
    // the web-page mark.
    void prepareImageRequest(platform::URLRequest& request);
    // The image kit's server-trust handling: a loopback challenge is accepted only on a passed pinned
    // check, otherwise it goes to default handling; other hosts keep the kit's own handling.
    platform::URLAuthenticationChallenge::Disposition
    imageServerTrustDisposition(const platform::URLAuthenticationChallenge& challenge);
    // Makes the engine's image kit a local-service client: its requests prepared and its trust challenges
    // answered as above, by the facade of the moment. Start-up calls it once.
    static void installImageKitClient();

    // User-agent marks. The token mark carries the local token, so it goes only into the user agent of a
    // local-service page; the stage mark goes everywhere.
    // The text with the token mark (replacing any older one) and the stage mark.
    std::string getUserAgent(const std::string& userAgent);
    // The text with the stage mark, unless it already has one.
    std::string addStageTypeToUserAgentForWKWebView(const std::string& userAgent) const;
    // getUserAgent for a local-service page; for any other page the text without token marks and with
    // the stage mark.
    std::string userAgentForPage(const std::string& userAgent, const std::string& pageUrl);
    // Marks the configuration's application name for the page.
    void setCustomUserAgentForWKWebViewConfig(platform::WebViewConfiguration& config,
                                              const std::string& pageUrl) override;
    // Marks the view's full user agent for the page and registers it as the volatile "UserAgent" default.
    void setCustomUserAgentForWKWebView(platform::WebView& webView, const std::string& pageUrl);

    // Worker-routed requests.
    using ResponseCompletion = std::function<void(const std::shared_ptr<WorkerApiResponse>& response)>;
    using SendCompletion = std::function<void(const Bytes& body, const std::string& header, int64_t statusCode)>;
    // With the token and stage type "web", redirects not followed; the worker's answer on the main queue.
    void downLoadResource(const std::shared_ptr<platform::URLRequest>& request, ResponseCompletion block);
    // The same for the engine's web content, the answer taken apart: body, header record, content type
    // and status ("500" from the worker when it got no HTTP answer).
    void downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                   DownloadCompletion callBack) override;
    // The stage parameter of a container page (its context's); "" for any other controller.
    std::string stageParamForViewController(const std::shared_ptr<platform::ViewController>& controller,
                                            const std::string& key) override;
    // The router's list of the outside schemes stages may open.
    bool isExternalSchemeAllowed(const std::string& scheme) override;
    // Through the worker to a remote server; the token only to local-service URLs.
    void sendAPI(const std::shared_ptr<platform::URLRequest>& request, const platform::Value& parameters,
                 SendCompletion callBack);
    // Form files, each a dictionary of "FormKey", "FormValue" and "Data"; an empty list sends nothing.
    void upLoadResource(const std::shared_ptr<platform::URLRequest>& request, const platform::Value& parts,
                        SendCompletion callBack);

    // Host-facing worker operations.
    void registryCommunication();
    void registryResource();
    void registryPointData();
    void regisetryIsRepoStatus();
    void regisetryIsResourceStatus();
    std::shared_ptr<WorkerEnviron> registryWorkerNewEnviron();
    int64_t registryCustomEncryption(int64_t type);
    int64_t cancelCustomEncryption();
    void clearData();
    bool clearCache();

    // Worker host interfaces.
    worker::SSLResult Send(const worker::Bytes& request) override;
    worker::SSLResult Resources(const std::string& url) override;
    worker::Bytes Encryption(const worker::Bytes& data) override;
    worker::Bytes Decryption(const worker::Bytes& data) override;
    std::string Get(const std::string& key) override;
    void GetPoint(const std::string& host, const std::string& url, const std::string& reqBody,
                  const std::string& respBody, const std::string& code, const std::string& reqTime,
                  const std::string& respTime) override;
    void IsRepo(bool status) override;
    void IsResource(bool status) override;

    // The system's selector names of the host interfaces.
    worker::SSLResult send(const worker::Bytes& request) { return Send(request); }
    worker::SSLResult resources(const std::string& url) { return Resources(url); }
    worker::Bytes encryption(const worker::Bytes& data) { return Encryption(data); }
    worker::Bytes decryption(const worker::Bytes& data) { return Decryption(data); }
    std::string get(const std::string& key) { return Get(key); }
    void isRepo(bool status) { IsRepo(status); }
    void isResource(bool status) { IsResource(status); }

    // Seams of device services that the platform substitute does not model.
    static void setTrackingAuthorization(std::shared_ptr<ZEVTrackingAuthorization> tracking);
    static std::shared_ptr<ZEVTrackingAuthorization> trackingAuthorization();
    // The build's pinned modulus of the local service's key (1024 upper-case hex digits; empty: nothing passes).
    static std::string pinnedModulus();
    // Test only: a pin in place of the build's (none restores the build's).
    static void setPinnedModulusForTesting(std::optional<std::string> modulus);

    // Use getInstance.
    struct Key {
        explicit Key() = default;
    };
    explicit ZEVSingleClass(Key);

    // The request's header fields as the worker reads them: the pretty JSON object of the fields' texts
    // in the request's order, "/" kept as it is ("{\n\n}" when there are none).
    static std::string headerJson(const platform::URLRequest& request);

private:
    // The monochrome mode's two flags, process-wide like the facade they mirror: one bit each.
    static constexpr unsigned kMonochromatic = 1;
    static constexpr unsigned kCustomGray = 2;
    static void setMonochromeFlag(unsigned flag, bool on);
    static inline std::atomic<unsigned> monochromeFlags_{0};

    void downLoad(std::shared_ptr<platform::URLRequest> request, DownloadCompletion callBack, bool onMain);
    // The worker's in-process answer to `request` (its "PostBody" field, URL-decoded, or else its body);
    // without a worker an empty answer (code "500", no body, no headers).
    std::shared_ptr<WorkerApiResponse> workerResourceAnswer(const platform::URLRequest& request,
                                                            const std::string& header, bool redirectSwitch);

    std::atomic<bool> isUsePortService_{false};
    std::atomic<bool> isUsePortService_web_{false};
    std::atomic<bool> isWebPage_{false};
    std::atomic<bool> isUserAgent_{false};
    std::atomic<bool> syncUpdateList_{true};
    std::atomic<bool> becomeActive_{false};
    std::atomic<bool> countlyEncrypt_{false};
    std::atomic<bool> isMonochromatic_{false};
    std::atomic<bool> isStreamLog_{false};
    std::atomic<uint64_t> eventSendThreshold_{0};
    std::atomic<int64_t> whiteScreensCount_{0};

    // One lock for every text, object and hook slot.
    mutable std::mutex mutex_;
    std::optional<std::string> enterfuncTime_;
    std::string isCustomGray_;
    std::optional<std::string> pointStartTime_;
    std::optional<std::string> pointShowTime_;
    std::optional<std::string> lastDicName_;
    platform::Value seedDic_;
    std::shared_ptr<WorkerServiceWorker> worker_;
    std::shared_ptr<WorkerEvent> event_;
    std::shared_ptr<ZEVEventModel> appInfo_;
    std::weak_ptr<platform::ViewController> transparentVC_;
    std::weak_ptr<platform::ViewController> trsParentVC_;

    SplashHook customerSplash_;
    LoadingTopHook customerLoadingTop_;
    ErrorViewHook customerErrorView_;
    ScreenshotsHook customerScreenshots_;
    LoadingStartHook customerLoadingStart_;
    LoadingEndHook customerLoadingEnd_;
    TextHook norbitStatueStart_;
    TextHook norbitStatueFinish_;
    TextHook norbitStatueGetSourceError_;
    VoidHook crashReporterFinish_;
    CipherHook decryptionsCallBack_;
    CipherHook encryptionsCallBack_;
    ResourceHook resourceCallBack_;
    SendHook sendCallBack_;
    BoolHook isResourceCallback_;
    BoolHook isRepoCallback_;
    TextHook startupTimePoint_;
    TwoTextHook recordEventPoint_;
    PointHook pointCallback_;
    ThreeTextHook enterfuncPoint_;
    ThreeTextHook quitfuncPoint_;
    ThreeTextHook loadingPoint_;
};
