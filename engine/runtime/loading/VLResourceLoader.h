#pragma once
// One fetch of an engine resource. File URLs inside the allowed folders are read directly on a global
// queue; every other URL goes to the handler registered for VLResourceRequestHandler, whose reports the
// loader turns into its five optional callbacks. The callbacks run where the handler reports (the main
// thread for the engine's handlers); the file road's onFinished runs on the global queue.

#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/loading/VLResourceRequestDelegate.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLResourceLoader : public VLResourceRequestDelegate, public std::enable_shared_from_this<VLResourceLoader> {
public:
    using Data = std::shared_ptr<const std::vector<uint8_t>>;
    using Response = std::shared_ptr<const platform::HTTPURLResponse>;

    using DataSentCallback = std::function<void(uint64_t bytesSent, uint64_t totalBytesToBeSent)>;
    using ResponseCallback = std::function<void(const Response& response)>;
    using DataCallback = std::function<void(const std::vector<uint8_t>& chunk)>;
    // The stored response and the whole body (null data when a file could not be read).
    using FinishedCallback = std::function<void(const Response& response, const Data& data)>;
    using FailedCallback = std::function<void(const platform::Error& error)>;
    // The stored response and the whole body as text, given away (none when a file could not be read).
    using FinishedTextCallback = std::function<void(const Response& response, std::optional<std::string> body)>;

    // initWithRequest:
    static std::shared_ptr<VLResourceLoader> make(std::shared_ptr<VLResourceRequest> request);
    explicit VLResourceLoader(std::shared_ptr<VLResourceRequest> request);

    void start();
    // Asks the handler to cancel; a handler that cannot cancel gives -2204 through `error` when given.
    void cancel(platform::Error* error = nullptr);

    std::shared_ptr<VLResourceRequest> request() const;
    // Replacing a set request cancels the old one first.
    void setRequest(std::shared_ptr<VLResourceRequest> request);
    // The body gathered so far (null before the first chunk) and the last response.
    Data data() const;
    Response response() const;

    void setOnDataSent(DataSentCallback callback);
    void setOnResponseReceived(ResponseCallback callback);
    void setOnDataReceived(DataCallback callback);
    void setOnFinished(FinishedCallback callback);
    void setOnFailed(FailedCallback callback);
    // For an owner that keeps the body as text (a large answer, say): the loader then gathers the body
    // into the text it hands over, so the owner needs no copy of its own. Set before start; while it is
    // set it is called instead of onFinished, and data() answers a copy of what arrived so far.
    void setOnFinishedWithText(FinishedTextCallback callback);

    // Folders the file road may read, besides the engine and main bundles and the caches folder. A file
    // URL whose real path lies outside all of them fails with -2299.
    static void addAllowedFileRoot(const std::string& path);
    static void resetAllowedFileRootsForTesting();
    // Whether a file path's real form (links resolved, "." and ".." removed) lies inside one of those
    // folders. Any thread.
    static bool isAllowedFilePath(const std::string& path);
    // Whether the URL is a file URL whose path passes isAllowedFilePath; false for every other URL.
    static bool isAllowedFileURL(const platform::URL& url);
    static bool isAllowedFileURL(const std::string& url);

    // The handler's reports.
    void requestDidSendData(const std::shared_ptr<VLResourceRequest>& request, uint64_t bytesSent,
                            uint64_t totalBytesToBeSent) override;
    void requestDidReceiveResponse(const std::shared_ptr<VLResourceRequest>& request,
                                   std::shared_ptr<const platform::HTTPURLResponse> response) override;
    void requestDidReceiveData(const std::shared_ptr<VLResourceRequest>& request,
                               const std::vector<uint8_t>& data) override;
    void requestDidFinishLoading(const std::shared_ptr<VLResourceRequest>& request) override;
    void requestDidFailWithError(const std::shared_ptr<VLResourceRequest>& request,
                                 const platform::Error& error) override;
    void requestDidFinishCollectingMetrics(const std::shared_ptr<VLResourceRequest>& request) override;

private:
    void startFileRoad(const std::shared_ptr<VLResourceRequest>& request);
    void failNow(const platform::Error& error);
    // Hands the finished body to whichever finish callback is set: `text` when the body was gathered as
    // text, `data` otherwise.
    void finish(const FinishedCallback& onFinished, const FinishedTextCallback& onFinishedText,
                const Response& response, Data data, std::optional<std::string> text);

    mutable std::mutex mutex_; // guards the fields below; callbacks are called outside it
    std::shared_ptr<VLResourceRequest> request_;
    // The body since the last response: as bytes, or as text while onFinishedText_ is set.
    std::shared_ptr<std::vector<uint8_t>> data_;
    std::optional<std::string> text_;
    Response response_;
    DataSentCallback onDataSent_;
    ResponseCallback onResponseReceived_;
    DataCallback onDataReceived_;
    FinishedCallback onFinished_;
    FailedCallback onFailed_;
    FinishedTextCallback onFinishedText_;
};
