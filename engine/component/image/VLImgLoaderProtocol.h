#pragma once
// The image-loader handler, registered in the engine's handler factory and shared by every component that
// shows pictures from URLs: one required operation that loads a picture, and two optional ones that load
// straight into an image view and cancel what an image view is loading.

#include "engine/component/image/VLImageOperationProtocol.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Rect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class ImageView;
}

class VLImgLoaderProtocol {
public:
    static constexpr const char* kProtocolName = "VLImgLoaderProtocol";
    // The optional operations, for the capability check.
    enum class Operation { SetImageViewWithURL, CancelCurrentImageLoad };

    // The picture or an error (a false Error on success) and whether the load is over. Any thread.
    using Completion =
        std::function<void(std::shared_ptr<const platform::Image> image, const platform::Error& error, bool finished)>;
    using Progress = std::function<void(int64_t receivedSize, int64_t expectedSize)>;
    // The picture or an error, where it came from (a loader's own cache type) and the URL. Main thread.
    using SetImageCompletion =
        std::function<void(std::shared_ptr<const platform::Image> image, const platform::Error& error,
                           int64_t cacheType, const std::optional<platform::URL>& url)>;

    virtual ~VLImgLoaderProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }

    // Loads the picture of the URL text for a requester of the given frame; user info carries hints
    // ("imageQuality", "imageSharp", "blurRadius") and the page ("instanceId", "pageURL").
    virtual std::shared_ptr<VLImageOperationProtocol> downloadImageWithURL(const std::string& url,
                                                                           const platform::Rect& imageFrame,
                                                                           const platform::Value& userInfo,
                                                                           Completion completed) = 0;
    // Optional: loads the URL into the view, with a placeholder picture meanwhile.
    virtual void setImageViewWithURL(const std::shared_ptr<platform::ImageView>& view,
                                     const std::optional<platform::URL>& url,
                                     std::shared_ptr<const platform::Image> placeholderImage,
                                     const platform::Value& options, Progress progress, SetImageCompletion completed) {
        (void)view, (void)url, (void)placeholderImage, (void)options, (void)progress, (void)completed;
    }
    // Optional: stops what the view (which may be absent) is loading.
    virtual void cancelCurrentImageLoad(const std::shared_ptr<platform::ImageView>& view) { (void)view; }
};
