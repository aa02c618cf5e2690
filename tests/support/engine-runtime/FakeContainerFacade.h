#pragma once
// A container facade for runtime tests: scripted worker answers (per URL, else a default), a local token,
// the port-service switches and the pinned-check answer, and the worker's picture answer; it records the
// requests and pictures handed to the worker and the hosts of the challenges it was asked about. For web
// content: a gray text, stage parameters per controller, allowed outside schemes; it records the
// monochrome switches and the pages whose user-agent marks were asked for (it adds no marks itself).

#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "platform/graphics/Image.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vltest {

class FakeContainerFacade : public VLContainerFacadeInterface {
public:
    struct WorkerAnswer {
        std::string body;
        std::string headerText = "{}";
        std::string contentType;
        int64_t statusCode = 200;
    };
    // What the worker was handed: a copy of the request as it was then.
    struct WorkerRequest {
        std::string url;
        std::string method;
        std::vector<platform::HTTPHeaderFields::Field> headers;
        std::string body;
    };

    // The picture download's answer: status and picture (by default 200 and none).
    struct ImageAnswer {
        int64_t statusCode = 200;
        std::shared_ptr<const platform::Image> image;
    };
    // What downLoadImg was asked: the URL text and the stage type.
    struct ImageRequest {
        std::string url;
        std::string type;
    };

    void setUsePortService(bool on);
    // The switch of pictures (isUsePortService), on by default.
    void setImagePortService(bool on);
    void setImageAnswer(ImageAnswer answer);
    std::vector<ImageRequest> imageRequests() const;
    void setToken(std::optional<std::string> token);
    void setTrustAnswer(bool accept);
    void setWorkerAnswer(WorkerAnswer answer);
    void setWorkerAnswer(const std::string& url, WorkerAnswer answer);

    std::vector<WorkerRequest> workerRequests() const;
    std::vector<std::string> challengeHosts() const;

    void setCustomGray(std::string text);
    // The monochrome switches asked for, in order.
    std::vector<bool> monochromeSwitches() const;
    // The page URLs whose user-agent marks were asked for, in order.
    std::vector<std::string> userAgentPages() const;
    // A parameter of the stage a controller shows (held weakly); other controllers have none.
    void setStageParam(const std::shared_ptr<platform::ViewController>& controller, const std::string& key,
                       const std::string& value);
    void allowExternalScheme(const std::string& scheme);

    bool isUsePortService() const override;
    void downLoadImg(const std::string& url, const std::string& type, ImageCallback callBack) override;
    bool isUsePortService_web() override;
    void setStageTypeForHTTPHeaderField(platform::URLRequest& request, const std::string& type) override;
    void setAuthTokenForHTTPHeaderField(platform::URLRequest& request) override;
    void downLoadResource(const std::shared_ptr<platform::URLRequest>& request, DownloadCallback callback) override;
    platform::Value parseJSONStringToNSDictionary(const platform::Value& value) override;
    platform::Value stringWithArr(const platform::Value& list) override;
    bool verifyServerCertInfoWithChallenge(const platform::URLAuthenticationChallenge& challenge) override;
    std::string isCustomGray() const override;
    void setIsMonochromatic(bool on) override;
    void setCustomUserAgentForWKWebViewConfig(platform::WebViewConfiguration& config,
                                              const std::string& pageUrl) override;
    // As downLoadResource, with the stage type "web" set first.
    void downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                   DownloadCallback callback) override;
    std::string stageParamForViewController(const std::shared_ptr<platform::ViewController>& controller,
                                            const std::string& key) override;
    bool isExternalSchemeAllowed(const std::string& scheme) override;

private:
    struct StageParam {
        std::weak_ptr<platform::ViewController> controller;
        std::string key;
        std::string value;
    };

    mutable std::mutex mutex_;
    bool usePortService_ = true;
    bool imagePortService_ = true;
    ImageAnswer imageAnswer_;
    std::vector<ImageRequest> imageRequests_;
    std::optional<std::string> token_;
    bool trust_ = false;
    WorkerAnswer defaultAnswer_;
    std::map<std::string, WorkerAnswer> answers_;
    std::vector<WorkerRequest> requests_;
    std::vector<std::string> challengeHosts_;
    std::string customGray_;
    std::vector<bool> monochromeSwitches_;
    std::vector<std::string> userAgentPages_;
    std::vector<StageParam> stageParams_;
    std::vector<std::string> externalSchemes_;
};

} // namespace vltest
