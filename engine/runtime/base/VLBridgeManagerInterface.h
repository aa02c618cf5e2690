#pragma once
// What the runtime asks of the bridge manager: answering a script callback, keeping the last script call
// (`lastMethodInfo`), posting work onto an instance's bridge thread, delivering events, and the page,
// framework, registration, service and environment work that page instances and the engine start-up
// hand to it. The bridge manager installs itself; until then VLPlainBridgeManager records the answers,
// runs posted work at once on the caller's thread and does nothing for the rest.

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLSDKInstance;

class VLBridgeManagerInterface {
public:
    virtual ~VLBridgeManagerInterface() = default;

    // Answers callback `funcId` of the instance's script with the params; keepAlive keeps the callback.
    virtual void callBack(const std::string& instanceId, const std::string& funcId, const platform::Value& params,
                          bool keepAlive) = 0;
    // Stores the last script call: {"method": name, "args": list}. Called on the main thread.
    virtual void setLastMethodInfo(const platform::Value& info) = 0;
    // From the thread that made the call: stores it through setLastMethodInfo on the main thread.
    virtual void postLastMethodInfo(const platform::Value& info);
    // The same for a call of a page's batch: {"method": method, "args": [instanceId, tasks]}. A manager
    // that keeps the parts makes the record only when it is read.
    virtual void postLastCall(const std::string& method, const std::string& instanceId, const platform::Value& tasks);
    // Runs the block on the bridge thread that serves the instance (the main bridge thread for none).
    virtual void performBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string& instanceId) = 0;
    // A component event for the page script.
    virtual void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                           const platform::Value& params, const platform::Value& domChanges) = 0;
    // The same with the handler arguments recorded for the event, sent after the DOM changes as
    // {"params": arguments} when given; by default the arguments are dropped.
    virtual void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                           const platform::Value& params, const platform::Value& domChanges,
                           const platform::Value& handlerArguments) {
        (void)handlerArguments;
        fireEvent(instanceId, ref, type, params, domChanges);
    }
    // A component event whose script result the caller waits for (on the bridge thread it runs inline);
    // none when the script gives none. By default there is no script and no result.
    virtual platform::Value fireEventWithResult(const std::string& instanceId, const std::string& ref,
                                                const std::string& type, const platform::Value& params,
                                                const platform::Value& domChanges) {
        (void)instanceId, (void)ref, (void)type, (void)params, (void)domChanges;
        return platform::Value();
    }

    // Pages, each posted to the bridge thread. A page script from text, or from binary contents.
    virtual void createInstance(const std::string& instanceId, const std::string& templateText,
                                const platform::Value& options, const platform::Value& data) {
        (void)instanceId, (void)templateText, (void)options, (void)data;
    }
    virtual void createInstanceContents(const std::string& instanceId, const platform::Value& contents,
                                        const platform::Value& options, const platform::Value& data) {
        (void)instanceId, (void)contents, (void)options, (void)data;
    }
    virtual void destroyInstance(const std::string& instanceId) { (void)instanceId; }
    virtual void refreshInstance(const std::string& instanceId, const platform::Value& data) {
        (void)instanceId, (void)data;
    }
    // Runs the tasks kept for the backup bridge thread.
    virtual void executeJSTaskQueue() {}

    // The framework, registrations, services and the script environment.
    virtual void executeJsFramework(const std::string& script) { (void)script; }
    // {name: [method names]} of modules; a list of component descriptions.
    virtual void registerModules(const platform::Value& modules) { (void)modules; }
    virtual void registerComponents(const platform::Value& components) { (void)components; }
    virtual void registerService(const std::string& name, const std::string& script, const platform::Value& options,
                                 std::function<void(bool)> completion) {
        (void)name, (void)script, (void)options;
        if (completion) {
            completion(false);
        }
    }
    virtual void registerServiceWithServiceUrl(const std::string& name, const std::string& url,
                                               const platform::Value& options, std::function<void(bool)> completion) {
        (void)name, (void)url, (void)options;
        if (completion) {
            completion(false);
        }
    }
    virtual void unregisterService(const std::string& name) { (void)name; }
    virtual void resetEnvironment() {}
    virtual void forceGarbageCollection() {}
    virtual void connectToWebSocket(const std::string& url) { (void)url; }
    virtual void connectToDevToolWithUrl(const std::string& url) { (void)url; }
    // Drops the bridge contexts; the next use makes fresh ones.
    virtual void unload() {}
    // The page first on the instance stack, or none.
    virtual std::shared_ptr<VLSDKInstance> topInstance() { return nullptr; }
    // Tells the script side of the interaction-log switch.
    virtual void switchInteractionLog(bool open) { (void)open; }

    static std::shared_ptr<VLBridgeManagerInterface> shared();
    static void setShared(std::shared_ptr<VLBridgeManagerInterface> object);
    static void resetForTesting();
};

class VLPlainBridgeManager : public VLBridgeManagerInterface {
public:
    struct Answer {
        std::string instanceId;
        std::string funcId;
        platform::Value params;
        bool keepAlive = false;
    };

    void callBack(const std::string& instanceId, const std::string& funcId, const platform::Value& params,
                  bool keepAlive) override;
    void setLastMethodInfo(const platform::Value& info) override;
    void performBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string& instanceId) override;
    void fireEvent(const std::string&, const std::string&, const std::string&, const platform::Value&,
                   const platform::Value&) override {}

    std::vector<Answer> answers() const;
    platform::Value lastMethodInfo() const;

private:
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
    platform::Value lastMethodInfo_;
};
