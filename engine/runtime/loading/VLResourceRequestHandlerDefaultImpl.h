#pragma once
// The engine's own resource handler: every request through one URL session made on first use, whose
// delegate calls arrive on the main queue and are passed to the request's delegate (the loader). URL
// protocol classes named in the app configuration (platform::ClassRegistry<platform::URLProtocol::Class>)
// are asked before the session's own. A VLObject, so that start-up can make it by its class name.

#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/loading/VLResourceRequestDelegate.h"
#include "engine/runtime/module/VLObject.h"
#include "platform/network/URLSession.h"

#include <memory>
#include <mutex>

class VLResourceRequestHandlerDefaultImpl : public VLObject,
                                            public VLResourceRequestHandler,
                                            public platform::URLSessionDelegate,
                                            public std::enable_shared_from_this<VLResourceRequestHandlerDefaultImpl> {
public:
    ~VLResourceRequestHandlerDefaultImpl() override;

    bool answers(Operation operation) const override { return operation == Operation::CancelRequest; }
    void sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                     const std::shared_ptr<VLResourceRequestDelegate>& delegate) override;
    void cancelRequest(const std::shared_ptr<VLResourceRequest>& request) override;

    // The session's reports, on the main queue.
    void didSendBodyData(platform::URLSession& session, platform::URLSessionTask& task, int64_t bytesSent,
                         int64_t totalBytesSent, int64_t totalBytesExpectedToSend) override;
    void didReceiveResponse(platform::URLSession& session, platform::URLSessionTask& task,
                            const platform::HTTPURLResponse& response, ResponseHandler handler) override;
    void didReceiveData(platform::URLSession& session, platform::URLSessionTask& task,
                        const std::vector<uint8_t>& data) override;
    void didFinishCollectingMetrics(platform::URLSession& session, platform::URLSessionTask& task,
                                    const platform::URLSessionTaskMetrics& metrics) override;
    void didCompleteWithError(platform::URLSession& session, platform::URLSessionTask& task,
                              const platform::Error& error) override;

    // The session, made on first use and kept for the handler's life.
    std::shared_ptr<platform::URLSession> session();

protected:
    // The configuration the session is made with: the default one, with the configured protocol classes
    // ahead of its own.
    virtual platform::URLSessionConfiguration sessionConfiguration() const;
    // Makes, registers and resumes the data task of the request.
    void startTask(const std::shared_ptr<VLResourceRequest>& request,
                   const std::shared_ptr<VLResourceRequestDelegate>& delegate);

private:
    std::shared_ptr<VLResourceRequestDelegate> delegateForTask(const platform::URLSessionTask& task) const;
    static std::shared_ptr<VLResourceRequest> requestOf(const platform::URLSessionTask& task);

    std::mutex sessionMutex_;
    std::shared_ptr<platform::URLSession> session_;
    // Task identifier (decimal) -> the request's delegate, held from send until completion or cancel.
    std::shared_ptr<VLThreadSafeMutableDictionary> delegates_ = VLThreadSafeMutableDictionary::create();
};
