#pragma once
// The framework's image loader: pictures of the worker's loopback service go through the container's
// facade when the port service is off; every other URL goes to the image kit. It keeps no state between
// calls and ignores the frame and the hints.

#include "engine/component/image/VLImgLoaderProtocol.h"
#include "engine/runtime/module/VLObject.h"

class VLImgLoaderDefaultImpl : public VLObject, public VLImgLoaderProtocol {
public:
    // Whether the text's parsed host is exactly the loopback address 127.0.0.1.
    static bool isLoopbackURL(const std::string& url);

    std::shared_ptr<VLImageOperationProtocol> downloadImageWithURL(const std::string& url,
                                                                   const platform::Rect& imageFrame,
                                                                   const platform::Value& userInfo,
                                                                   Completion completed) override;
};
