/*
 * Loads one request and reports to the callbacks its owner has set. start() chooses the road: file
 * URLs are read on a global queue after a check of their folder, other URLs go to the registered
 * VLResourceRequestHandler, which reports back through the requestDid methods, or else to a
 * VLNetworkProtocol through lambdas. Body bytes gather in text_ or data_, and finish() delivers
 * them in the form the owner asked for. mutex_ guards this state; callbacks are copied under it
 * and called after it is released, so they may use the loader again. Callbacks should be set
 * before start().
 */
#include "engine/runtime/loading/VLResourceLoader.h"

#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "engine/runtime/loading/VLLoadingLog.h"
#include "engine/runtime/loading/VLNetworkProtocol.h"
#include "engine/runtime/loading/VLResourceResponse.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Immortal.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kErrorDomain = "VLErrorDomain";

// One list for the whole process, shared by all loaders; the mutex guards `added`.
struct AllowedRoots {
    std::mutex mutex;
    std::vector<std::string> added;
};

AllowedRoots& allowedRoots() {
    static platform::Immortal<AllowedRoots> roots;
    return roots.get();
}

// The real form of a path: symbolic links of the existing part resolved, "." and ".." removed.
std::string realForm(const std::string& path) {
    std::error_code error;
    // The weak form accepts a path whose last parts do not exist yet, where the strict one would
    // report an error.
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    // The empty text stands for failure; isInside and isAllowedFilePath both refuse it.
    return error ? std::string() : resolved.lexically_normal().string();
}

// Compares texts only, so both sides must already be in normal form. The slash after the root
// keeps neighbours out: root "/a/cache" holds "/a/cache/x" but not "/a/cache2/x".
bool isInside(const std::string& path, const std::string& root) {
    if (root.empty() || path.empty()) {
        return false;
    }
    if (path == root) {
        return true;
    }
    // A root that ends in a slash, such as "/", must not get a second one, or no normal path would
    // start with it.
    const std::string prefix = root.back() == '/' ? root : root + "/";
    return path.starts_with(prefix);
}

// Whether a path is absolute and has no "." or ".." among its components: its real form then differs
// from its text only where one of its folders is a link.
bool isPlainAbsolute(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // Whole components are compared, so "/a/../b" is refused while "/a/..b" passes.
    for (const auto& component : std::filesystem::path(path)) {
        if (component == "." || component == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

std::shared_ptr<VLResourceLoader> VLResourceLoader::make(std::shared_ptr<VLResourceRequest> request) {
    return std::make_shared<VLResourceLoader>(std::move(request));
}

VLResourceLoader::VLResourceLoader(std::shared_ptr<VLResourceRequest> request) : request_(std::move(request)) {}

// The folders the file road reads: the two bundles (bundles, framework and add-on scripts), the caches
// (downloaded fonts), and what the host adds. Documents and Library stay closed: stores live there.
bool VLResourceLoader::isAllowedFilePath(const std::string& path) {
    // The path is resolved before any comparison, so a link inside an allowed folder that points
    // elsewhere is judged by its target.
    const std::string real = realForm(path);
    if (real.empty()) {
        return false;
    }
    std::vector<std::string> roots{platform::Bundle::main()->bundlePath(), platform::Directories::caches()};
    if (auto engine = VLFrameworkBundle::engineBundle()) {
        roots.push_back(engine->bundlePath());
    }
    {
        // The added roots are copied, so the lock is not held during the file system calls below.
        std::lock_guard lock(allowedRoots().mutex);
        roots.insert(roots.end(), allowedRoots().added.begin(), allowedRoots().added.end());
    }
    // A plain path's real form has every folder on its way resolved, and none of them is a link. A plain
    // root whose text holds it is made of those folders, so it is its own real form: no link need be read
    // to know (the reading takes a call of the system for each folder of each root).
    if (isPlainAbsolute(path)) {
        for (const auto& root : roots) {
            if (isPlainAbsolute(root) && isInside(real, std::filesystem::path(root).lexically_normal().string())) {
                return true;
            }
        }
    }
    // The slower pass resolves each root too. It is needed when a root is reached through a link:
    // with "/var" linking to "/private/var", the path "/var/x" becomes "/private/var/x", which the
    // root "/var" holds only in its real form.
    for (const auto& root : roots) {
        if (isInside(real, realForm(root))) {
            return true;
        }
    }
    return false;
}

bool VLResourceLoader::isAllowedFileURL(const platform::URL& url) {
    return url.isFileURL() && isAllowedFilePath(url.path());
}

bool VLResourceLoader::isAllowedFileURL(const std::string& url) {
    // A text that does not parse as a URL is refused.
    std::optional<platform::URL> parsed = platform::URL::make(url);
    return parsed && isAllowedFileURL(*parsed);
}

void VLResourceLoader::addAllowedFileRoot(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::lock_guard lock(allowedRoots().mutex);
    // Kept as given and resolved at each check, so a link that changes later is followed to its
    // new target.
    allowedRoots().added.push_back(path);
}

void VLResourceLoader::resetAllowedFileRootsForTesting() {
    std::lock_guard lock(allowedRoots().mutex);
    // Only the roots added by the host go; the bundles and the caches folder stay allowed.
    allowedRoots().added.clear();
}

std::shared_ptr<VLResourceRequest> VLResourceLoader::request() const {
    std::lock_guard lock(mutex_);
    return request_;
}

void VLResourceLoader::setRequest(std::shared_ptr<VLResourceRequest> request) {
    bool hadRequest;
    {
        // The lock covers just the reading, because cancel() locks mutex_ itself through
        // request().
        std::lock_guard lock(mutex_);
        hadRequest = request_ != nullptr;
    }
    if (hadRequest) {
        // Must come before the new request is stored: cancel() reads request_ to tell the handler
        // which one to stop.
        cancel(nullptr);
    }
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
}

// The body gathered so far. A body gathered as text is copied into a new vector at each call; null
// once requestDidFinishLoading has taken the body.
VLResourceLoader::Data VLResourceLoader::data() const {
    std::lock_guard lock(mutex_);
    if (text_) {
        return std::make_shared<const std::vector<uint8_t>>(text_->begin(), text_->end());
    }
    return data_;
}

VLResourceLoader::Response VLResourceLoader::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

// As with the other setters, the new callback counts from the next event on, since each event
// copies the callback when it occurs.
void VLResourceLoader::setOnDataSent(DataSentCallback callback) {
    std::lock_guard lock(mutex_);
    onDataSent_ = std::move(callback);
}

void VLResourceLoader::setOnResponseReceived(ResponseCallback callback) {
    std::lock_guard lock(mutex_);
    onResponseReceived_ = std::move(callback);
}

void VLResourceLoader::setOnDataReceived(DataCallback callback) {
    std::lock_guard lock(mutex_);
    onDataReceived_ = std::move(callback);
}

void VLResourceLoader::setOnFinished(FinishedCallback callback) {
    std::lock_guard lock(mutex_);
    onFinished_ = std::move(callback);
}

void VLResourceLoader::setOnFailed(FailedCallback callback) {
    std::lock_guard lock(mutex_);
    onFailed_ = std::move(callback);
}

// While this callback is set, finish() calls it in place of the one from setOnFinished, and the
// body gathers as text.
void VLResourceLoader::setOnFinishedWithText(FinishedTextCallback callback) {
    std::lock_guard lock(mutex_);
    onFinishedText_ = std::move(callback);
}

// Calls at most one of the two callbacks, the text one first, and converts the body only when it
// came in the other form. A missing body stays missing. The caller must not hold mutex_, since the
// callback may use the loader.
void VLResourceLoader::finish(const FinishedCallback& onFinished, const FinishedTextCallback& onFinishedText,
                              const Response& response, Data data, std::optional<std::string> text) {
    if (onFinishedText) {
        if (!text && data) {
            text.emplace(data->begin(), data->end());
        }
        onFinishedText(response, std::move(text));
        return;
    }
    if (onFinished) {
        if (!data && text) {
            data = std::make_shared<const std::vector<uint8_t>>(text->begin(), text->end());
        }
        onFinished(response, data);
    }
}

void VLResourceLoader::start() {
    // Works on one copy of the request, so a setRequest() from another thread does not change it
    // halfway. Without a request nothing starts and no callback is called.
    auto request = this->request();
    if (!request) {
        return;
    }
    if (request->url().isFileURL()) {
        startFileRoad(request);
        return;
    }
    if (auto handler = VLHandlerFactory::handlerForProtocol<VLResourceRequestHandler>()) {
        // shared_from_this() needs a loader that a shared_ptr already owns, as make() gives.
        handler->sendRequest(request, shared_from_this());
        return;
    }
    if (auto network = VLHandlerFactory::handlerForProtocol<VLNetworkProtocol>()) {
        VL_LOG_WARN("VLNetworkProtocol is deprecated, use VLResourceRequestHandler instead!");
        // The network's lambdas do not keep the loader alive; once its owner lets go, later events
        // are ignored.
        std::weak_ptr<VLResourceLoader> weak = shared_from_this();
        network->sendRequest(
            request,
            [weak](uint64_t sent, uint64_t total) {
                if (auto self = weak.lock()) {
                    DataSentCallback callback;
                    {
                        std::lock_guard lock(self->mutex_);
                        callback = self->onDataSent_;
                    }
                    if (callback) {
                        callback(sent, total);
                    }
                }
            },
            [weak](std::shared_ptr<const platform::HTTPURLResponse> response) {
                if (auto self = weak.lock()) {
                    ResponseCallback callback;
                    {
                        std::lock_guard lock(self->mutex_);
                        // Kept for the end of the request: the network's completion brings body
                        // and error but no response.
                        self->response_ = response;
                        callback = self->onResponseReceived_;
                    }
                    if (callback) {
                        callback(response);
                    }
                }
            },
            [weak](const std::vector<uint8_t>& chunk) {
                if (auto self = weak.lock()) {
                    DataCallback callback;
                    {
                        // Chunks are passed on without being gathered, because the completion
                        // brings the whole body.
                        std::lock_guard lock(self->mutex_);
                        callback = self->onDataReceived_;
                    }
                    if (callback) {
                        callback(chunk);
                    }
                }
            },
            [weak](std::shared_ptr<const std::vector<uint8_t>> data, const platform::Error& error) {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                // An error ends the request with the failure callback alone; data that came with
                // it is not delivered.
                if (error) {
                    FailedCallback callback;
                    {
                        std::lock_guard lock(self->mutex_);
                        callback = self->onFailed_;
                    }
                    if (callback) {
                        callback(error);
                    }
                    return;
                }
                FinishedCallback callback;
                FinishedTextCallback textCallback;
                Response response;
                {
                    std::lock_guard lock(self->mutex_);
                    callback = self->onFinished_;
                    textCallback = self->onFinishedText_;
                    // Taken out of the loader, so a later request does not finish with this
                    // response.
                    response = std::move(self->response_);
                    self->response_ = nullptr;
                }
                // The body is handed over as bytes; finish() makes the text from it when the text
                // callback is set.
                self->finish(callback, textCallback, response, std::move(data), std::nullopt);
            });
        return;
    }
    // Without a handler nothing would ever answer; the owner hears of it instead of waiting for ever.
    VL_LOG_ERROR("No resource request handler found!");
    // The loader stays alive until its owner has heard, as it would while a handler held it.
    auto self = shared_from_this();
    // Goes through the main queue, so the owner never gets the failure from inside its own call of
    // start().
    platform::DispatchQueue::main()->async([self] {
        self->failNow(platform::Error::withDescription(kErrorDomain, -2201, "No resource request handler found!"));
    });
}

// The strong reference keeps the loader alive until the file is read. Callbacks on this road run
// on the global queue, not on the thread that called start().
void VLResourceLoader::startFileRoad(const std::shared_ptr<VLResourceRequest>& request) {
    auto self = shared_from_this();
    platform::DispatchQueue::global()->async([self, request] {
        const std::string path = request->url().path();
        // Checked on the queue as well, since resolving links asks the file system.
        if (!isAllowedFilePath(path)) {
            VL_LOG_ERROR("File URL outside the allowed folders: %@", VLLoadingLog::shortURL(request->url()));
            self->failNow(
                platform::Error::withDescription(kErrorDomain, -2299, "File URL outside the allowed folders"));
            return;
        }
        FinishedCallback callback;
        FinishedTextCallback textCallback;
        {
            std::lock_guard lock(self->mutex_);
            callback = self->onFinished_;
            textCallback = self->onFinishedText_;
        }
        // With nobody to receive the contents, the file is not read.
        if (!callback && !textCallback) {
            return;
        }
        std::optional<std::string> contents = platform::FileManager::contentsAtPath(path);
        Data data;
        // Only one form goes on to finish(): bytes when there is no text callback, the text
        // otherwise. Resetting the text after the copy avoids holding the file twice.
        if (contents && !textCallback) {
            data = std::make_shared<const std::vector<uint8_t>>(contents->begin(), contents->end());
            contents.reset();
        }
        self->finish(callback, textCallback, VLResourceResponse::make(request->url(), 200, "1.1", {}), std::move(data),
                     std::move(contents));
    });
}

// Reports an error on the roads that gather no body, so unlike requestDidFailWithError it leaves
// response and body untouched.
void VLResourceLoader::failNow(const platform::Error& error) {
    FailedCallback callback;
    {
        std::lock_guard lock(mutex_);
        callback = onFailed_;
    }
    if (callback) {
        callback(error);
    }
}

// Asks the registered handler to stop the current request. It calls no callback and clears no
// gathered state itself; when the handler does not offer cancelling, the caller learns it through
// `error`, if given.
void VLResourceLoader::cancel(platform::Error* error) {
    auto request = this->request();
    // Fetched without its type first, because its description goes into the error text.
    auto handle = VLHandlerFactory::handlerForProtocol(VLResourceRequestHandler::kProtocolName);
    auto handler = handle.asHandle<VLResourceRequestHandler>();
    if (handler && handler->answers(VLResourceRequestHandler::Operation::CancelRequest)) {
        handler->cancelRequest(request);
        return;
    }
    if (error != nullptr) {
        *error = platform::Error::withDescription(kErrorDomain, -2204,
                                                  "handle:" + handle.description() + " not respond to cancelRequest");
    }
}

void VLResourceLoader::requestDidSendData(const std::shared_ptr<VLResourceRequest>& request, uint64_t bytesSent,
                                          uint64_t totalBytesToBeSent) {
    VL_LOG_DEBUG("request:%@ didSendData:%llu totalBytesToBeSent:%llu", VLLoadingLog::fullURL(request), bytesSent,
                 totalBytesToBeSent);
    DataSentCallback callback;
    {
        std::lock_guard lock(mutex_);
        callback = onDataSent_;
    }
    if (callback) {
        callback(bytesSent, totalBytesToBeSent);
    }
}

void VLResourceLoader::requestDidReceiveResponse(const std::shared_ptr<VLResourceRequest>& request,
                                                 std::shared_ptr<const platform::HTTPURLResponse> response) {
    VL_LOG_DEBUG("request:%@ didReceiveResponse:%@ ", VLLoadingLog::fullURL(request),
                 response ? std::to_string(response->statusCode()) : std::string("(null)"));
    ResponseCallback callback;
    {
        std::lock_guard lock(mutex_);
        response_ = response;
        // A new response starts a new body: what came before belongs to an earlier answer.
        data_ = nullptr;
        text_.reset();
        // The announced length sizes the body once (within reason: the header is the server's word).
        constexpr int64_t kReserveLimit = 64 << 20;
        // A missing response counts as length -1. Space is reserved for 1 to 67108864 bytes (64 <<
        // 20); with any other length the body grows as its chunks arrive.
        const int64_t expected = response ? response->expectedContentLength() : -1;
        if (expected > 0 && expected <= kReserveLimit) {
            // The form of the body is chosen here, by whether the text callback is set at this
            // moment.
            if (onFinishedText_) {
                text_.emplace();
                text_->reserve(static_cast<size_t>(expected));
            } else {
                data_ = std::make_shared<std::vector<uint8_t>>();
                data_->reserve(static_cast<size_t>(expected));
            }
        }
        callback = onResponseReceived_;
    }
    if (callback) {
        callback(response);
    }
}

void VLResourceLoader::requestDidReceiveData(const std::shared_ptr<VLResourceRequest>& request,
                                             const std::vector<uint8_t>& data) {
    VL_LOG_DEBUG("request:%@ didReceiveDataLength:%ld", VLLoadingLog::fullURL(request), data.size());
    DataCallback callback;
    {
        std::lock_guard lock(mutex_);
        // A body already begun in data_ goes on there even if the text callback is set meanwhile,
        // so it is not split between two stores; finish() converts it at the end.
        if (onFinishedText_ && !data_) {
            if (!text_) {
                text_.emplace();
            }
            // Bytes are appended without looking at characters, so one cut between two chunks is
            // whole again: C3 then A9 gives the two bytes of "é".
            text_->append(reinterpret_cast<const char*>(data.data()), data.size());
        } else {
            if (!data_) {
                data_ = std::make_shared<std::vector<uint8_t>>();
            }
            data_->insert(data_->end(), data.begin(), data.end());
        }
        callback = onDataReceived_;
    }
    if (callback) {
        // The callback gets this chunk alone, not the body so far.
        callback(data);
    }
}

void VLResourceLoader::requestDidFinishLoading(const std::shared_ptr<VLResourceRequest>& request) {
    VL_LOG_DEBUG("request:%@ requestDidFinishLoading", VLLoadingLog::fullURL(request));
    FinishedCallback callback;
    FinishedTextCallback textCallback;
    Response response;
    Data data;
    std::optional<std::string> text;
    {
        std::lock_guard lock(mutex_);
        callback = onFinished_;
        textCallback = onFinishedText_;
        // Response and body leave the loader under the lock, so finish() works on its own copies
        // and a request started from the callback begins empty.
        response = std::move(response_);
        data = std::move(data_);
        text = std::move(text_);
        response_ = nullptr;
        data_ = nullptr;
        // Needed after the move: a moved-from optional still counts as set, and data() would give
        // an empty body where null is due.
        text_.reset();
    }
    finish(callback, textCallback, response, std::move(data), std::move(text));
}

void VLResourceLoader::requestDidFailWithError(const std::shared_ptr<VLResourceRequest>& request,
                                               const platform::Error& error) {
    VL_LOG_DEBUG("request:%@ didFailWithError:%@", VLLoadingLog::fullURL(request), error.localizedDescription());
    FailedCallback callback;
    {
        std::lock_guard lock(mutex_);
        callback = onFailed_;
        // The partial answer is dropped before the callback runs, so data() and response() are
        // already null there.
        response_ = nullptr;
        data_ = nullptr;
        text_.reset();
    }
    if (callback) {
        callback(error);
    }
}

// Only logged; the metrics reach no callback.
void VLResourceLoader::requestDidFinishCollectingMetrics(const std::shared_ptr<VLResourceRequest>& request) {
    VL_LOG_DEBUG("request:%@ didFinishCollectingMetrics", VLLoadingLog::fullURL(request));
}
