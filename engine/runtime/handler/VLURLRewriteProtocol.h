#pragma once
// Turns URL texts written in pages into loadable URLs, per resource type (0 bundle, 2 image, 3 font,
// 4 video, 5 link...).

#include "engine/runtime/handler/VLRuntimeTypes.h"

#include <memory>
#include <optional>
#include <string>

class VLURLRewriteProtocol {
public:
    static constexpr const char* kProtocolName = "VLURLRewriteProtocol";

    virtual ~VLURLRewriteProtocol() = default;
    // The URL's absolute text, or none.
    virtual std::optional<std::string> rewriteURL(const std::string& url, unsigned resourceType,
                                                  const std::shared_ptr<VLSDKInstance>& instance) = 0;
};
