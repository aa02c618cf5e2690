/*
 * Stands in for the script bridge in runtime tests: what the runtime sends is stored behind one
 * mutex, and the getters return the lists by value, so a test can inspect them while other threads
 * go on recording. Page, framework and service calls pass through record() into one list, events
 * and questions go into a second, callback answers into a third. Blocks for the bridge thread are
 * run, handed to the named thread, or kept while holding is on. Functions supplied from outside
 * (blocks, the held notice, the answerer, completions) are called with the mutex released, so they
 * may call back into the fake.
 */
#include "tests/support/engine-runtime/FakeBridgeManager.h"

namespace vltest {

// The thread is stored before setShared() publishes the fake and is not written again, which is
// why performBlockOnBridgeThreadForInstance() can read bridgeThread_ without the mutex.
std::shared_ptr<FakeBridgeManager> FakeBridgeManager::install(std::shared_ptr<platform::Thread> bridgeThread) {
    auto fake = std::make_shared<FakeBridgeManager>();
    fake->bridgeThread_ = std::move(bridgeThread);
    VLBridgeManagerInterface::setShared(fake);
    return fake;
}

// Answers are appended, so two for the same funcId stay two entries in arrival order. keepAlive is
// only stored and changes nothing here.
void FakeBridgeManager::callBack(const std::string& instanceId, const std::string& funcId,
                                 const platform::Value& params, bool keepAlive) {
    std::lock_guard<std::mutex> guard(mutex_);
    answers_.push_back({instanceId, funcId, params, keepAlive});
}

// Overwrites the previous value: lastMethodInfo() shows the latest call alone, not a history.
void FakeBridgeManager::setLastMethodInfo(const platform::Value& info) {
    std::lock_guard<std::mutex> guard(mutex_);
    lastMethodInfo_ = info;
}

// The instance id plays no part in the routing. An empty block returns before the hold check, so
// it is neither counted by heldBlockCount() nor announced through onHeld.
void FakeBridgeManager::performBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string&) {
    if (!block) {
        return;
    }
    // Copied under the lock and called after it: std::mutex is not recursive, so a notice that
    // asks for heldBlockCount() would deadlock if called inside. The copy also stays valid if
    // setHoldBlocks() replaces onHeld_ meanwhile.
    std::function<void()> onHeld;
    bool held = false;
    {
        // Testing the switch and keeping the block form one locked step, so a concurrent
        // setHoldBlocks() falls wholly before or after it. The block is moved from only when held,
        // and is therefore still intact for the run below.
        std::lock_guard<std::mutex> guard(mutex_);
        if (holdBlocks_) {
            heldBlocks_.push_back(std::move(block));
            onHeld = onHeld_;
            held = true;
        }
    }
    if (held) {
        if (onHeld) {
            // The notice takes the route the block itself would have taken: posted from another
            // thread, called directly on the bridge thread or when none is named.
            if (bridgeThread_ && !bridgeThread_->isCurrent()) {
                bridgeThread_->perform(std::move(onHeld));
            } else {
                onHeld();
            }
        }
        return;
    }
    // A caller already on the bridge thread gets the block run inline, finished before this call
    // returns and ahead of work still queued there.
    if (bridgeThread_ && !bridgeThread_->isCurrent()) {
        bridgeThread_->perform(std::move(block));
    } else {
        block();
    }
}

void FakeBridgeManager::fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                                  const platform::Value& params, const platform::Value& domChanges) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(platform::Value::dictionary(
        {{"instanceId", instanceId}, {"ref", ref}, {"type", type}, {"params", params}, {"domChanges", domChanges}}));
}

void FakeBridgeManager::fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                                  const platform::Value& params, const platform::Value& domChanges,
                                  const platform::Value& handlerArguments) {
    std::lock_guard<std::mutex> guard(mutex_);
    platform::Value event = platform::Value::dictionary(
        {{"instanceId", instanceId}, {"ref", ref}, {"type", type}, {"params", params}, {"domChanges", domChanges}});
    // The key is added only when the value tests true, so an event without handler arguments has
    // the same five keys as one from the shorter overload.
    if (handlerArguments) {
        event.asDictionary()->setObject(handlerArguments, "handlerArguments");
    }
    events_.push_back(event.copy());
}

// The question is recorded before the answerer runs, so an answerer that reads events() already
// finds it there. The answerer runs on the caller's thread and its result is returned directly;
// with none set the result is an empty Value.
platform::Value FakeBridgeManager::fireEventWithResult(const std::string& instanceId, const std::string& ref,
                                                       const std::string& type, const platform::Value& params,
                                                       const platform::Value& domChanges) {
    platform::Value question = platform::Value::dictionary({{"instanceId", instanceId},
                                                            {"ref", ref},
                                                            {"type", type},
                                                            {"params", params},
                                                            {"domChanges", domChanges},
                                                            {"withResult", true}});
    // Calling a copy outside the lock lets the answerer use the fake, and lets setResultAnswerer()
    // replace answerer_ while the old one is still running.
    std::function<platform::Value(const platform::Value&)> answerer;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(question);
        answerer = answerer_;
    }
    return answerer ? answerer(question) : platform::Value();
}

void FakeBridgeManager::setResultAnswerer(std::function<platform::Value(const platform::Value& question)> answerer) {
    std::lock_guard<std::mutex> guard(mutex_);
    answerer_ = std::move(answerer);
}

// Switching holding off does not run the blocks already kept. Hold, post two, switch off, post a
// third: the third runs and heldBlockCount() stays 2 until dropHeldBlocks(). Each call also
// replaces the notice, so leaving out onHeld clears it.
void FakeBridgeManager::setHoldBlocks(bool hold, std::function<void()> onHeld) {
    std::lock_guard<std::mutex> guard(mutex_);
    holdBlocks_ = hold;
    onHeld_ = std::move(onHeld);
}

size_t FakeBridgeManager::heldBlockCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return heldBlocks_.size();
}

void FakeBridgeManager::dropHeldBlocks() {
    // Declared outside the locked scope so that the blocks are destroyed after the mutex is
    // released. Destroying their captures can run arbitrary destructors, and one that called the
    // fake would otherwise deadlock.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dropped.swap(heldBlocks_);
    }
}

// Takes the mutex itself, so callers must not hold it. The order of calls_ is the order in which
// threads got the lock.
void FakeBridgeManager::record(platform::Value call) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(call));
}

// No page is created; the arguments are only filed under their keys. createInstanceContents()
// records a different call name and "contents" in place of "template", so callsNamed() keeps the
// two apart.
void FakeBridgeManager::createInstance(const std::string& instanceId, const std::string& templateText,
                                       const platform::Value& options, const platform::Value& data) {
    record(platform::Value::dictionary({{"call", "createInstance"},
                                        {"instanceId", instanceId},
                                        {"template", templateText},
                                        {"options", options},
                                        {"data", data}}));
}

void FakeBridgeManager::createInstanceContents(const std::string& instanceId, const platform::Value& contents,
                                               const platform::Value& options, const platform::Value& data) {
    record(platform::Value::dictionary({{"call", "createInstanceContents"},
                                        {"instanceId", instanceId},
                                        {"contents", contents},
                                        {"options", options},
                                        {"data", data}}));
}

void FakeBridgeManager::destroyInstance(const std::string& instanceId) {
    record(platform::Value::dictionary({{"call", "destroyInstance"}, {"instanceId", instanceId}}));
}

void FakeBridgeManager::refreshInstance(const std::string& instanceId, const platform::Value& data) {
    record(platform::Value::dictionary({{"call", "refreshInstance"}, {"instanceId", instanceId}, {"data", data}}));
}

void FakeBridgeManager::executeJSTaskQueue() {
    record(platform::Value::dictionary({{"call", "executeJSTaskQueue"}}));
}

void FakeBridgeManager::executeJsFramework(const std::string& script) {
    record(platform::Value::dictionary({{"call", "executeJsFramework"}, {"script", script}}));
}

void FakeBridgeManager::registerModules(const platform::Value& modules) {
    record(platform::Value::dictionary({{"call", "registerModules"}, {"modules", modules}}));
}

void FakeBridgeManager::registerComponents(const platform::Value& components) {
    record(platform::Value::dictionary({{"call", "registerComponents"}, {"components", components}}));
}

void FakeBridgeManager::registerService(const std::string& name, const std::string& script,
                                        const platform::Value& options, std::function<void(bool)> completion) {
    record(platform::Value::dictionary(
        {{"call", "registerService"}, {"name", name}, {"script", script}, {"options", options}}));
    // Success is reported at once on the caller's thread, without the script being run. The call
    // is recorded first, so a completion that looks at calls() sees its own registration.
    if (completion) {
        completion(true);
    }
}

void FakeBridgeManager::unregisterService(const std::string& name) {
    record(platform::Value::dictionary({{"call", "unregisterService"}, {"name", name}}));
}

void FakeBridgeManager::resetEnvironment() {
    record(platform::Value::dictionary({{"call", "resetEnvironment"}}));
}

void FakeBridgeManager::forceGarbageCollection() {
    record(platform::Value::dictionary({{"call", "forceGarbageCollection"}}));
}

void FakeBridgeManager::unload() {
    record(platform::Value::dictionary({{"call", "unload"}}));
}

std::vector<platform::Value> FakeBridgeManager::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

// Iterates over the list returned by calls(), which locks for itself; taking the mutex here as
// well would deadlock. After registerModules() and unload() the result is {"registerModules",
// "unload"}.
std::vector<std::string> FakeBridgeManager::callNames() const {
    std::vector<std::string> names;
    for (const auto& call : calls()) {
        names.push_back(call["call"].stringValue());
    }
    return names;
}

// Names must match exactly, and one that was never recorded gives an empty list.
std::vector<platform::Value> FakeBridgeManager::callsNamed(const std::string& name) const {
    std::vector<platform::Value> named;
    for (const auto& call : calls()) {
        if (call["call"].stringValue() == name) {
            named.push_back(call);
        }
    }
    return named;
}

std::vector<FakeBridgeManager::Answer> FakeBridgeManager::answers() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return answers_;
}

platform::Value FakeBridgeManager::lastMethodInfo() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastMethodInfo_;
}

std::vector<platform::Value> FakeBridgeManager::events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}

// Null also after the named page has been destroyed, since the weak reference does not keep it
// alive.
std::shared_ptr<VLSDKInstance> FakeBridgeManager::topInstance() {
    std::lock_guard<std::mutex> guard(mutex_);
    return topInstance_.lock();
}

void FakeBridgeManager::setTopInstance(const std::shared_ptr<VLSDKInstance>& instance) {
    std::lock_guard<std::mutex> guard(mutex_);
    topInstance_ = instance;
}

} // namespace vltest
