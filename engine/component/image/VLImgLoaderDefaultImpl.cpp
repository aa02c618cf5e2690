#include "engine/component/image/VLImgLoaderDefaultImpl.h"

#include "engine/component/image/WorkerLoaderOperation.h"
#include "engine/component/image/kit/VLImageKit.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/URL.h"
#include "platform/network/URLError.h"

namespace {

constexpr const char* kLoopbackHost = "127.0.0.1";

// The kit's handle when the text is no URL: there is nothing to stop.
class FinishedOperation : public VLImageOperationProtocol {
public:
    void cancel() override {}
};

} // namespace

bool VLImgLoaderDefaultImpl::isLoopbackURL(const std::string& text) {
    // The worker's service is recognised by the parsed host alone: a text that merely contains the
    // address (another host's name, a path or a query) is not it.
    std::optional<platform::URL> url = platform::URL::make(text);
    return url && url->host() == std::optional<std::string>(kLoopbackHost);
}

std::shared_ptr<VLImageOperationProtocol> VLImgLoaderDefaultImpl::downloadImageWithURL(const std::string& url,
                                                                                       const platform::Rect&,
                                                                                       const platform::Value&,
                                                                                       Completion completed) {
    std::string text = url;
    if (text.starts_with("//")) {
        text = "http:" + text;
    }
    std::shared_ptr<VLContainerFacadeInterface> facade = VLContainerFacadeInterface::shared();
    if (facade && !facade->isUsePortService() && isLoopbackURL(text)) {
        facade->downLoadImg(
            text, "vell", [completed](std::shared_ptr<const platform::Image> image, int64_t statusCode) {
                if (!completed) {
                    return;
                }
                if (statusCode == 200 && image) {
                    completed(std::move(image), platform::Error(), true);
                    return;
                }
                if (statusCode == 200) {
                    // The answer was no picture (a page, a script): the load failed, as the
                    // kit's own decoding fails on such a body.
                    completed(nullptr,
                              platform::Error::withDescription(VLImageKit::kErrorDomain, VLImageKit::kNotAPicture,
                                                               "Downloaded data is not an image"),
                              true);
                    return;
                }
                VL_LOG_INFO("加载图片出错:错误码%zd", statusCode);
                completed(nullptr, platform::Error(platform::URLError::kDomain, statusCode), true);
            });
        return std::make_shared<WorkerLoaderOperation>();
    }
    std::optional<platform::URL> parsed = platform::URL::make(text);
    if (!parsed) {
        if (completed) {
            completed(nullptr, platform::URLError::make(platform::URLError::kUnsupportedURL, text), true);
        }
        return std::make_shared<FinishedOperation>();
    }
    return VLImageKit::sharedManager()->downloadImageWithURL(
        *parsed,
        [completed](std::shared_ptr<const platform::Image> image, const platform::Error& error, bool finished) {
            if (completed) {
                completed(std::move(image), error, finished);
            }
        });
}
