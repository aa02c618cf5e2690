/*
 * Turns URLs into text for log lines, either cut by VLUtility::urlByDeletingParameters or whole,
 * with a fixed text for a null request.
 */
#include "engine/runtime/loading/VLLoadingLog.h"

#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/utility/VLUtility.h"

namespace VLLoadingLog {

std::string shortURL(const platform::URL& url) {
    return VLUtility::urlByDeletingParameters(url).absoluteString();
}

std::string fullURL(const std::shared_ptr<VLResourceRequest>& request) {
    return request ? request->url().absoluteString() : std::string("(null)");
}

} // namespace VLLoadingLog
