#pragma once
// A page's stage context: the worker's per-stage context that came with the stage event, the stage's
// own encryption callbacks, and the one table of worker operations that pages may reach by name. A name
// outside the table runs nothing and answers the empty result.

#include "platform/foundation/Value.h"
#include "worker/Worker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class ZEVContext : public WorkerCustomEncryptioner, public std::enable_shared_from_this<ZEVContext> {
public:
    using DataCallBack = std::function<worker::Bytes(const worker::Bytes& data)>;
    // Kept for the host; no operation of the context calls them.
    using HostCallBack = std::function<void(const platform::Value& value)>;

    // `initWithWorkerContext:`: a context around its own copy of the worker context (the copy shares the
    // stage's parameters and worker with the event's).
    static std::shared_ptr<ZEVContext> initWithWorkerContext(const WorkerContext& context);

    struct Key {
        explicit Key() = default;
    };
    ZEVContext(Key, std::shared_ptr<WorkerContext> context);

    const std::shared_ptr<WorkerContext>& rawContext() const { return rawContext_; }
    std::string description() const;

    // The stage's custom encryptioner: installs this context for the stage's repository proxies. Only a
    // context with both callbacks is installed (1); otherwise nothing is installed, the reason is logged
    // and the answer is 0, since an encryptioner without them would pass envelopes on in clear.
    int64_t registryCustomEncryption(int64_t type);
    // The callback applied to the data when set, else the data unchanged.
    worker::Bytes decryption(const worker::Bytes& data);
    worker::Bytes encryption(const worker::Bytes& data);
    // WorkerCustomEncryptioner, as the worker's proxies call it.
    worker::Bytes Encryption(const worker::Bytes& data) override { return encryption(data); }
    worker::Bytes Decryption(const worker::Bytes& data) override { return decryption(data); }

    void clearData();
    bool clearCache();
    // The worker context has no such operation (a gray answer goes through ZEVEngine grayChoice:): only
    // logged.
    void grayChooice(const std::string& choice);

    // Callbacks; any thread (the worker's tasks call encryption and decryption).
    void setDecryptionsCallBack(DataCallBack callback);
    void setEncryptionsCallBack(DataCallBack callback);
    void setResourceCallBack(HostCallBack callback);
    void setSendCallBack(HostCallBack callback);
    DataCallBack decryptionsCallBack() const;
    DataCallBack encryptionsCallBack() const;
    HostCallBack resourceCallBack() const;
    HostCallBack sendCallBack() const;

    // Sends an operation by its selector ("getParam:", "sessionSetString:value:") to the worker context.
    // Arguments that are not texts travel as their description ("%@": 12 as "12", nil as "(null)", lists
    // and maps in their fixed forms). A selector outside the table, or called with another number of
    // arguments than its colons say, runs nothing, is logged and answers nil; operations without a result
    // answer nil too. Results keep the worker's kinds: text, integer or boolean. Page modules reach the
    // stage only through here, so a context standing in for the stage (a test's) overrides it.
    virtual platform::Value forward(std::string_view selector, const std::vector<platform::Value>& arguments = {});
    // Whether the table holds the selector.
    static bool respondsToSelector(std::string_view selector);
    // Every selector of the table, in the table's order.
    static std::vector<std::string> forwardedSelectors();

    // Typed forms for the container's own callers.
    std::string getParam(const std::string& key);
    std::string extra() const;
    void next();
    void finish();
    void finishTo(const std::string& stageId);
    void launchStage(const std::string& stage);
    void replaceStage(const std::string& stage);
    void reload();
    void recordEvent(const std::string& eventId, const std::string& eventData);
    int refreshRepo(const std::string& repoId);
    std::string getMappedUrl(const std::string& path);
    std::string sessionGetString(const std::string& key);
    void sessionSetString(const std::string& key, const std::string& value);

private:
    std::shared_ptr<WorkerContext> rawContext_;
    mutable std::mutex mutex_; // guards the callbacks
    DataCallBack decryptionsCallBack_;
    DataCallBack encryptionsCallBack_;
    HostCallBack resourceCallBack_;
    HostCallBack sendCallBack_;
};
