#pragma once
// A request the engine loads through its resource handler: a URL request with the resource type its
// creator gives (0 page bundle, 1 service script, 3 font file, 6 a page's stream request), the handler's
// task handle, and "Referer" and "User-Agent" read and written as properties.

#include "platform/foundation/URLRequest.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class VLResourceRequest : public platform::URLRequest {
public:
    explicit VLResourceRequest(platform::URL url, CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy);

    // Type, cache policy and the "Referer" header.
    static std::shared_ptr<VLResourceRequest>
    requestWithURL(platform::URL url, unsigned resourceType, const std::string& referrer,
                   CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy);

    std::shared_ptr<platform::URLRequest> copy() const override { return std::make_shared<VLResourceRequest>(*this); }

    unsigned type() const { return type_; }
    void setType(unsigned type) { type_ = type; }

    // The handler's task for this request (a handle; nil on the worker road).
    const platform::Value& taskIdentifier() const { return taskIdentifier_; }
    void setTaskIdentifier(platform::Value task) { taskIdentifier_ = std::move(task); }

    std::optional<std::string> referrer() const { return valueForHTTPHeaderField("Referer"); }
    void setReferrer(std::optional<std::string> referrer) { setValue(std::move(referrer), "Referer"); }
    std::optional<std::string> userAgent() const { return valueForHTTPHeaderField("User-Agent"); }
    void setUserAgent(std::optional<std::string> userAgent) { setValue(std::move(userAgent), "User-Agent"); }

private:
    unsigned type_ = 0;
    platform::Value taskIdentifier_;
};
