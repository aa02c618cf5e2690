/*
 * Plays the network for resource loads. A test installs the handler and scripts an answer per URL;
 * sendRequest records the request, looks up the answer and replays it to the delegate on the main
 * queue. The mutex guards both the answers and the recorded requests.
 */
#include "tests/support/engine-runtime/ScriptedResourceHandler.h"

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/loading/VLResourceRequestDelegate.h"
#include "engine/runtime/loading/VLResourceResponse.h"
#include "platform/foundation/DispatchQueue.h"

namespace vltest {

std::shared_ptr<ScriptedResourceHandler> ScriptedResourceHandler::install() {
    auto handler = std::make_shared<ScriptedResourceHandler>();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(handler);
    return handler;
}

void ScriptedResourceHandler::answer(const std::string& url, Answer answer) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The key must equal the request's absolute string exactly, and a second answer for the same
    // URL replaces the first.
    answers_[url] = std::move(answer);
}

std::vector<std::shared_ptr<VLResourceRequest>> ScriptedResourceHandler::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void ScriptedResourceHandler::sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                                          const std::shared_ptr<VLResourceRequestDelegate>& delegate) {
    Answer scripted;
    // A URL without a script still gets a complete response, with status 404, and not an error.
    scripted.status = 404;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(request);
        auto found = answers_.find(request->url().absoluteString());
        if (found != answers_.end()) {
            scripted = found->second;
        }
    }
    // The answer is captured by copy, so calling answer() later does not change a request already
    // sent.
    platform::DispatchQueue::main()->async([request, delegate, scripted] {
        if (scripted.error) {
            delegate->requestDidFailWithError(request, *scripted.error);
            return;
        }
        std::vector<platform::HTTPHeaderFields::Field> fields(scripted.headers.begin(), scripted.headers.end());
        delegate->requestDidReceiveResponse(
            request, VLResourceResponse::make(request->url(), scripted.status, "HTTP/1.1", fields));
        // An empty body skips the data callback, but the finish callback still follows.
        if (!scripted.body.empty()) {
            delegate->requestDidReceiveData(request, std::vector<uint8_t>(scripted.body.begin(), scripted.body.end()));
        }
        delegate->requestDidFinishLoading(request);
    });
}

} // namespace vltest
