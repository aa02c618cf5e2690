#include "engine/runtime/loading/VLResourceRequestHandlerMyImpl.h"

#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/loading/VLLoadingLog.h"
#include "engine/runtime/loading/VLResourceResponse.h"
#include "engine/runtime/log/VLLog.h"

namespace {

// "Local" means the worker's own address, decided on the parsed host: a name that merely contains it
// ("127.0.0.1.example.net") is somebody else's server and gets neither the worker nor the token.
bool isWorkerHost(const platform::URL& url) {
    auto host = url.host();
    // The match is exact: a URL without a host, or one that says "localhost", does not count as
    // the worker.
    return host && *host == "127.0.0.1";
}

} // namespace

platform::URLSessionConfiguration VLResourceRequestHandlerMyImpl::sessionConfiguration() const {
    // Starts from the base configuration so that the configured protocol classes are kept.
    auto configuration = VLResourceRequestHandlerDefaultImpl::sessionConfiguration();
    configuration.timeoutIntervalForRequest = 420;
    configuration.httpMaximumConnectionsPerHost = 30;
    return configuration;
}

void VLResourceRequestHandlerMyImpl::sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                                                 const std::shared_ptr<VLResourceRequestDelegate>& delegate) {
    if (!request) {
        return;
    }
    VL_LOG_INFO("sendRequest  url = %@", VLLoadingLog::shortURL(request->url()));
    auto facade = VLContainerFacadeInterface::shared();
    // Set ahead of the branch, so both roads carry it.
    facade->setStageTypeForHTTPHeaderField(*request, "vell");
    const bool local = isWorkerHost(request->url());
    if (local && !facade->isUsePortService_web()) {
        sendToWorker(request, delegate);
        return;
    }
    // Only the worker's address gets the token; other hosts get "no-store" instead.
    if (local) {
        facade->setAuthTokenForHTTPHeaderField(*request);
    } else {
        request->setValue(std::string("no-store"), "Cache-Control");
    }
    startTask(request, delegate);
}

void VLResourceRequestHandlerMyImpl::sendToWorker(const std::shared_ptr<VLResourceRequest>& request,
                                                  const std::shared_ptr<VLResourceRequestDelegate>& delegate) {
    auto facade = VLContainerFacadeInterface::shared();
    // The callback holds the request, delegate and facade until it is released. No task handle is
    // set on this road, so cancelRequest has no task to cancel.
    facade->downLoadResource(request, [request, delegate, facade](const std::vector<uint8_t>& body,
                                                                  const std::string& headerText, const std::string&,
                                                                  int64_t statusCode) {
        if (!delegate) {
            return;
        }
        // Other statuses fail, even 204 or 206: a 404 gives an error with code 404 and no response
        // or data report.
        if (statusCode != 200 && statusCode != 304) {
            delegate->requestDidFailWithError(
                request, platform::Error::withDescription(kErrorDomain, statusCode, "资源加载失败！"));
            return;
        }
        std::vector<platform::HTTPHeaderFields::Field> fields;
        platform::Value headers = facade->parseJSONStringToNSDictionary(platform::Value(headerText));
        // Header text that does not parse to a dictionary leaves the list empty, and the load
        // still succeeds.
        if (auto dictionary = headers.asDictionary()) {
            for (const auto& [name, value] : dictionary->allEntries()) {
                // An array value is joined into one string, since a field holds a single value;
                // nil values are dropped.
                platform::Value joined = value.isArray() ? facade->stringWithArr(value) : value;
                if (!joined.isNil()) {
                    fields.push_back({name, joined.stringValue()});
                }
            }
        }
        auto response = VLResourceResponse::make(request->url(), static_cast<int>(statusCode), "1.1", fields);
        delegate->requestDidReceiveResponse(request, response);
        // The body arrives as one chunk, even when empty, between the response and the finish, as
        // the delegate expects.
        delegate->requestDidReceiveData(request, body);
        delegate->requestDidFinishLoading(request);
    });
}

void VLResourceRequestHandlerMyImpl::didCompleteWithError(platform::URLSession& session, platform::URLSessionTask& task,
                                                          const platform::Error& error) {
    VL_LOG_INFO("1++++ <===>didCompleteWithError: %@", error ? error.localizedDescription() : std::string("(null)"));
    // The base call must stay: it reports the result and removes the delegate's entry.
    VLResourceRequestHandlerDefaultImpl::didCompleteWithError(session, task, error);
}

void VLResourceRequestHandlerMyImpl::didReceiveChallenge(platform::URLSession&, platform::URLSessionTask*,
                                                         const platform::URLAuthenticationChallenge& challenge,
                                                         ChallengeHandler handler) {
    using Disposition = platform::URLAuthenticationChallenge::Disposition;
    VL_LOG_INFO("1++++ <===>didReceiveChallenge: %@", challenge.host());
    if (!handler) {
        return;
    }
    // Past the null check, each path answers the handler exactly once. Other methods and other
    // hosts keep the platform's own checks.
    if (challenge.authenticationMethod() != platform::URLAuthenticationChallenge::kServerTrustMethod ||
        challenge.host() != "127.0.0.1") {
        handler(Disposition::PerformDefaultHandling, nullptr);
        return;
    }
    // A rejected certificate cancels the challenge rather than falling back to default handling.
    if (!VLContainerFacadeInterface::shared()->verifyServerCertInfoWithChallenge(challenge)) {
        handler(Disposition::CancelAuthenticationChallenge, nullptr);
        return;
    }
    if (auto credential = platform::URLCredential::forTrust(challenge.serverTrust())) {
        handler(Disposition::UseCredential, std::move(credential));
    } else {
        handler(Disposition::PerformDefaultHandling, nullptr);
    }
}
