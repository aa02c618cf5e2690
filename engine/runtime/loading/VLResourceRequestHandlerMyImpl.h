#pragma once
// The container's resource handler: requests are tagged "stage-type: vell" for the worker; with the port
// service off, those for host 127.0.0.1 go to the worker in process through the container facade, and
// everything else through one URL session (420 s request time-out, 30 connections per host) with the
// worker's headers ("X-AuthToken-Local" only for 127.0.0.1, "Cache-Control: no-store" for all). The
// worker's own server certificate is accepted through the facade's pinned check, for 127.0.0.1 only.

#include "engine/runtime/loading/VLResourceRequestHandlerDefaultImpl.h"

class VLResourceRequestHandlerMyImpl : public VLResourceRequestHandlerDefaultImpl {
public:
    // The error domain of the worker road's failures (the worker's status is the code).
    static constexpr const char* kErrorDomain = "VLResourceRequestHandlerErrorDomain";

    void sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                     const std::shared_ptr<VLResourceRequestDelegate>& delegate) override;

    void didCompleteWithError(platform::URLSession& session, platform::URLSessionTask& task,
                              const platform::Error& error) override;
    bool answersChallenges() const override { return true; }
    void didReceiveChallenge(platform::URLSession& session, platform::URLSessionTask* task,
                             const platform::URLAuthenticationChallenge& challenge, ChallengeHandler handler) override;

protected:
    platform::URLSessionConfiguration sessionConfiguration() const override;

private:
    void sendToWorker(const std::shared_ptr<VLResourceRequest>& request,
                      const std::shared_ptr<VLResourceRequestDelegate>& delegate);
};
