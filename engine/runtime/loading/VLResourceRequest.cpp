/*
 * Builds a request in two steps: the URL and cache policy go to the base URL request, then the
 * factory adds the resource type and the Referer header before handing out the shared object.
 */
#include "engine/runtime/loading/VLResourceRequest.h"

VLResourceRequest::VLResourceRequest(platform::URL url, CachePolicy cachePolicy)
    : platform::URLRequest(std::move(url), cachePolicy) {}

std::shared_ptr<VLResourceRequest> VLResourceRequest::requestWithURL(platform::URL url, unsigned resourceType,
                                                                     const std::string& referrer,
                                                                     CachePolicy cachePolicy) {
    auto request = std::make_shared<VLResourceRequest>(std::move(url), cachePolicy);
    request->setType(resourceType);
    request->setReferrer(referrer);
    return request;
}
