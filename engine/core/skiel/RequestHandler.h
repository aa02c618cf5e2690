// The download path of page bundles for data-render plug-ins: a request handler, the default one that
// downloads through the engine's bridge manager, and the thin module the plug-in callbacks use.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vell::core::network {

// Called with (text, bundle type).
using RequestCallback = std::function<void(const std::string&, const std::string&)>;

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual void Send(const std::string& instanceId, const std::string& url, RequestCallback callback) = 0;
    // Answers two empty texts at once: the bundle type is found elsewhere.
    virtual void GetBundleType(const std::string& instanceId, const std::string& content, RequestCallback callback);

    static std::unique_ptr<RequestHandler> CreateDefaultHandler();
};

// Downloads a script for an instance and calls back with it (empty when none came); the engine's
// runtime installs the one that goes through its bridge manager. Without one nothing is downloaded and
// the callback is not called.
using BundleDownload = std::function<void(const std::string& instanceId, const std::string& url,
                                          std::function<void(const std::string& script)> done)>;
void SetBundleDownload(BundleDownload download);

class DefaultRequestHandler : public RequestHandler {
public:
    // The callback gets the script and the bundle type "Vue".
    void Send(const std::string& instanceId, const std::string& url, RequestCallback callback) override;
};

class HttpModule {
public:
    HttpModule();
    explicit HttpModule(std::shared_ptr<RequestHandler> handler) : handler_(std::move(handler)) {}
    void Send(const std::string& instanceId, const std::string& url, const RequestCallback& callback);
    void GetBundleType(const std::string& instanceId, const std::string& content, const RequestCallback& callback);

private:
    std::shared_ptr<RequestHandler> handler_;
};

} // namespace vell::core::network
