#pragma once
// What the engine asks of the container's service facade: the port-service switches, the worker's request
// headers, downloads (resources and pictures) through the worker in process, two JSON helpers, the
// pinned check of the worker's own server certificate, and for web content the gray mode, the user-agent
// marks, the stages' parameters and the outside schemes the container lets pages open. The container's
// facade installs itself; until then VLPlainContainerFacade answers as a container without a worker would.

#include "platform/foundation/URLRequest.h"
#include "platform/foundation/Value.h"
#include "platform/network/URLAuthenticationChallenge.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Image;
class ViewController;
class WebViewConfiguration;
} // namespace platform

class VLContainerFacadeInterface {
public:
    // The worker's answer: body, response headers as JSON text (name -> list of values), the
    // "content-type" header and the status code. Called on the main queue.
    using DownloadCallback = std::function<void(const std::vector<uint8_t>& body, const std::string& headerText,
                                                const std::string& contentType, int64_t statusCode)>;

    // The worker's picture (none when its body is no picture) and the status of its answer. Called on the
    // main queue.
    using ImageCallback = std::function<void(std::shared_ptr<const platform::Image> image, int64_t statusCode)>;

    virtual ~VLContainerFacadeInterface() = default;

    // When false, pictures of the worker's loopback service go to it in process (downLoadImg).
    virtual bool isUsePortService() const = 0;
    // Downloads the picture through the worker in process with the stage type ("vell" for page-engine
    // pages); never fails by itself: a failure arrives as a status other than 200.
    virtual void downLoadImg(const std::string& url, const std::string& type, ImageCallback callBack) = 0;

    // When false, requests for the local worker go to it in process rather than over loopback HTTP.
    virtual bool isUsePortService_web() = 0;
    // Sets "stage-type" to the type ("vell" for page-engine pages, "web" for web pages).
    virtual void setStageTypeForHTTPHeaderField(platform::URLRequest& request, const std::string& type) = 0;
    // Sets "X-AuthToken-Local" to the worker's local token (removed when there is none) and
    // "Cache-Control" to "no-store".
    virtual void setAuthTokenForHTTPHeaderField(platform::URLRequest& request) = 0;
    // Hands the request to the worker in process and answers on the main queue; never fails by itself:
    // a failure arrives as a status other than 200 or 304.
    virtual void downLoadResource(const std::shared_ptr<platform::URLRequest>& request, DownloadCallback callback) = 0;
    // A dictionary is returned as it is; a text is read as UTF-8 JSON (nil and a log line when it does
    // not parse); anything else gives nil.
    virtual platform::Value parseJSONStringToNSDictionary(const platform::Value& value) = 0;
    // Two or more members joined by "," (their texts); one member is that member; an empty list nil.
    virtual platform::Value stringWithArr(const platform::Value& list) = 0;
    // Whether the challenge's leaf certificate is the worker's own server certificate ("127.0.0.1" and its
    // public key).
    virtual bool verifyServerCertInfoWithChallenge(const platform::URLAuthenticationChallenge& challenge) = 0;

    // The host's gray text: longer than one character (UTF-16 units) means everything is shown gray.
    virtual std::string isCustomGray() const = 0;
    // Switches the process-wide monochrome mode of colours and page-engine images.
    virtual void setIsMonochromatic(bool on) = 0;
    // Adds the worker's marks for the page to the configuration's application name for the user agent.
    virtual void setCustomUserAgentForWKWebViewConfig(platform::WebViewConfiguration& config,
                                                      const std::string& pageUrl) = 0;
    // A web page's request to the worker in process: the token, the stage type "web", redirects not
    // followed; answers on the main queue, a failure as a status other than 200 or 304.
    virtual void downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                           DownloadCallback callback) = 0;
    // The stage parameter of the page a controller shows: "" for a controller that is no stage page, and
    // for a parameter the stage does not have.
    virtual std::string stageParamForViewController(const std::shared_ptr<platform::ViewController>& controller,
                                                    const std::string& key) = 0;
    // Whether pages may hand a URL of this scheme (other than http and https) to the system.
    virtual bool isExternalSchemeAllowed(const std::string& scheme) = 0;
    // Whether the "stream" module writes its finished and failed fetches to the engine's log (off unless
    // the host switched it on at start-up).
    virtual bool isStreamLog() const { return false; }

    static std::shared_ptr<VLContainerFacadeInterface> shared();
    static void setShared(std::shared_ptr<VLContainerFacadeInterface> object);
    static void resetForTesting();
};

// The facade before the container is there: the port service on, no local token (only "Cache-Control"
// is set), no worker (downloads answer status 0 with nothing), every pinned check refused, no gray text,
// no user-agent marks, no stage parameters and no outside scheme. The two JSON helpers work as the
// container's do.
class VLPlainContainerFacade : public VLContainerFacadeInterface {
public:
    bool isUsePortService() const override { return true; }
    void downLoadImg(const std::string& url, const std::string& type, ImageCallback callBack) override;
    bool isUsePortService_web() override { return true; }
    void setStageTypeForHTTPHeaderField(platform::URLRequest& request, const std::string& type) override;
    void setAuthTokenForHTTPHeaderField(platform::URLRequest& request) override;
    void downLoadResource(const std::shared_ptr<platform::URLRequest>& request, DownloadCallback callback) override;
    platform::Value parseJSONStringToNSDictionary(const platform::Value& value) override;
    platform::Value stringWithArr(const platform::Value& list) override;
    bool verifyServerCertInfoWithChallenge(const platform::URLAuthenticationChallenge&) override { return false; }
    std::string isCustomGray() const override { return std::string(); }
    void setIsMonochromatic(bool) override {}
    void setCustomUserAgentForWKWebViewConfig(platform::WebViewConfiguration&, const std::string&) override {}
    void downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                   DownloadCallback callback) override;
    std::string stageParamForViewController(const std::shared_ptr<platform::ViewController>&,
                                            const std::string&) override {
        return std::string();
    }
    bool isExternalSchemeAllowed(const std::string&) override { return false; }

    // The helpers themselves, for facades that answer the same.
    static platform::Value parseJSONText(const platform::Value& value);
    static platform::Value joinList(const platform::Value& list);
};
