#pragma once
// The engine's URL rewriter: file URLs stay as they are, "local" URLs name a resource of the main bundle
// (host and path joined), and everything else is completed against the page's URL.

#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/module/VLObject.h"
#include "platform/foundation/URL.h"

class VLURLRewriteDefaultImpl : public VLObject, public VLURLRewriteProtocol {
public:
    std::optional<std::string> rewriteURL(const std::string& url, unsigned resourceType,
                                          const std::shared_ptr<VLSDKInstance>& instance) override;
    // Whether the URL's scheme, lower-cased, is "local".
    static bool isLocalURL(const platform::URL& url);
};
