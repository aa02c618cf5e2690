/*
 * Plays the network for the stream tests: a request is recorded, matched by its absolute URL
 * against the scripted answers and answered from a block on the main queue. The delegate hears the
 * response, then the chunks in order, then the finish; a scripted error is reported alone. The
 * answer is copied when the request comes in, so it has to be scripted before that, and a later
 * change reaches only later requests.
 */
#include "tests/support/engine-modules/StreamResourceHandler.h"

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/loading/VLResourceRequestDelegate.h"
#include "engine/runtime/loading/VLResourceResponse.h"
#include "platform/foundation/DispatchQueue.h"

namespace emtest {

std::shared_ptr<StreamResourceHandler> StreamResourceHandler::install() {
    auto handler = std::make_shared<StreamResourceHandler>();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(handler);
    return handler;
}

void StreamResourceHandler::answer(const std::string& url, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[url] = std::move(answer);
}

std::vector<std::shared_ptr<VLResourceRequest>> StreamResourceHandler::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void StreamResourceHandler::sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                                        const std::shared_ptr<VLResourceRequestDelegate>& delegate) {
    Answer scripted;
    // An Answer starts with status 200, so the 404 for an unscripted URL is set here; a match
    // replaces the whole struct.
    scripted.status = 404;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (auto found = answers_.find(request->url().absoluteString()); found != answers_.end()) {
            scripted = found->second;
        }
    }
    // The delegate is called outside the lock, so it may use this handler again from a report. The
    // block holds its own copies of both pointers, which keeps request and delegate alive until it
    // has run.
    platform::DispatchQueue::main()->async([request, delegate, scripted] {
        if (scripted.error) {
            delegate->requestDidFailWithError(request, *scripted.error);
            return;
        }
        std::vector<platform::HTTPHeaderFields::Field> fields(scripted.headers.begin(), scripted.headers.end());
        delegate->requestDidReceiveResponse(
            request, VLResourceResponse::make(request->url(), scripted.status, "HTTP/1.1", fields));
        for (const std::string& chunk : scripted.chunks) {
            delegate->requestDidReceiveData(request, std::vector<uint8_t>(chunk.begin(), chunk.end()));
        }
        delegate->requestDidFinishLoading(request);
    });
}

} // namespace emtest
