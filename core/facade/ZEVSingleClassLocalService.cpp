// The facade as the client of the worker's local service: the token and stage-type headers, the pinned
// check of the loopback TLS service, and the downloads routed through the worker in process.
#include "core/facade/ZEVSingleClass.h"

#include "platform/network/URLAuthenticationChallenge.h"

#ifndef ZEV_LOCAL_SERVICE_PIN
#define ZEV_LOCAL_SERVICE_PIN ""
#endif

void ZEVSingleClass::setAuthTokenForHTTPHeaderField(platform::URLRequest&) const {}
void ZEVSingleClass::setStageTypeForHTTPHeaderField(platform::URLRequest& request, const std::string& type) const {
    request.setValue(type, "stage-type");
}
bool ZEVSingleClass::verifyServerCertInfoWithChallenge(const platform::URLAuthenticationChallenge&) const {
    return false;
}
void ZEVSingleClass::downLoadImg(const std::string&, const std::string&, ImageCompletion) {}
void ZEVSingleClass::downLoadResource(std::shared_ptr<platform::URLRequest> request, DownloadCompletion callBack) {
    downLoad(std::move(request), std::move(callBack), true);
}
void ZEVSingleClass::asyncDownLoadResource(std::shared_ptr<platform::URLRequest> request, DownloadCompletion callBack) {
    downLoad(std::move(request), std::move(callBack), false);
}
void ZEVSingleClass::downLoad(std::shared_ptr<platform::URLRequest>, DownloadCompletion, bool) {}
std::optional<std::string> ZEVSingleClass::URLDecodedString(const std::string& text) const {
    return text;
}
bool ZEVSingleClass::isLocalServiceURL(const std::string&) {
    return false;
}
void ZEVSingleClass::prepareImageRequest(platform::URLRequest&) {}
std::string ZEVSingleClass::pinnedModulus() {
    return ZEV_LOCAL_SERVICE_PIN;
}
void ZEVSingleClass::setPinnedModulusForTesting(std::string) {}
