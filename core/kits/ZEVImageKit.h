#pragma once
// The image download kit of the page containers: loads a picture from a URL into an image view or a
// button's normal state. Tests and hosts may replace how pictures are fetched.

#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

#include <functional>
#include <memory>
#include <string>

class ZEVImageKit {
public:
    using Completion = std::function<void(std::shared_ptr<const platform::Image> image)>;
    // Fetches the picture and calls the completion on the main queue (none when it cannot be had).
    using Loader = std::function<void(const std::string& url, Completion completion)>;

    static void setImageView(const std::shared_ptr<platform::ImageView>& view, const std::string& url);
    static void setButtonImage(const std::shared_ptr<platform::Button>& button, const std::string& url);
    // An empty loader restores the default, which fetches through the platform's URL session.
    static void setLoader(Loader loader);
    static void load(const std::string& url, Completion completion);
};
