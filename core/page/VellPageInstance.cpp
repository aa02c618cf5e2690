#include "core/page/VellPageInstance.h"

#include "engine/runtime/base/VLPrerenderManagerInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/prerender/VLPrerenderManager.h"

#include <mutex>

namespace {

// The engine's page instance behind the container's view of it. One taken over from the prerender
// manager has rendered already: its render hands the finished page over instead, since a second render
// of an instance is refused.
class EngineInstance : public VellPageInstance {
public:
    explicit EngineInstance(std::shared_ptr<VLSDKInstance> instance, std::string prerenderedUrl = {})
        : instance_(std::move(instance)), prerenderedUrl_(std::move(prerenderedUrl)) {}

    std::string instanceId() const override { return instance_->instanceId(); }
    void destroyInstance() override { instance_->destroyInstance(); }
    void setViewController(const std::shared_ptr<platform::ViewController>& controller) override {
        instance_->setViewController(controller);
    }
    void setFrame(const platform::Rect& frame) override { instance_->setFrame(frame); }
    platform::Rect frame() const override { return instance_->frame(); }
    void setIsRootViewFrozen(bool frozen) override { instance_->setIsRootViewFrozen(frozen); }
    bool isRootViewFrozen() const override { return instance_->isRootViewFrozen(); }
    int64_t state() const override { return instance_->state(); }
    void setState(int64_t state) override { instance_->setState(state); }

    void setOnJSDownloadedFinish(DownloadedBlock block) override {
        instance_->setOnJSDownloadedFinish([block](const platform::HTTPURLResponse*, const platform::URLRequest*,
                                                   const platform::Value&, const platform::Error&) {
            if (block) {
                block();
            }
        });
    }
    void setOnCreate(ViewBlock block) override { instance_->setOnCreate(block); }
    void setOnFailed(FailedBlock block) override { instance_->setOnFailed(block); }
    void setRenderFinish(ViewBlock block) override { instance_->setRenderFinish(block); }
    void setUpdateFinish(ViewBlock block) override { instance_->setUpdateFinish(block); }
    void setOnJSRuntimeException(ExceptionBlock block) override {
        instance_->setOnJSRuntimeException([block](const std::shared_ptr<VLJSExceptionInfo>& info) {
            if (block) {
                block(info ? info->exception() : std::string());
            }
        });
    }
    void renderWithURL(const platform::URL& url, const platform::Value& options) override {
        if (!prerenderedUrl_.empty()) {
            // The container has set its callbacks by now: the hand-over plays the page's creation (or its
            // failure) to them and releases the work the page kept while it was prerendered. Its first
            // render ended before the container listened, so that end is told to the container too,
            // which takes its overlays away and reports the page loaded.
            auto manager = VLPrerenderManager::sharedInstance();
            std::shared_ptr<platform::View> view = manager->viewFromUrl(prerenderedUrl_);
            const bool failed = manager->errorFromUrl(prerenderedUrl_).has_value();
            manager->renderFromCache(prerenderedUrl_);
            if (auto finish = instance_->renderFinish(); finish && view && !failed) {
                finish(view);
            }
            return;
        }
        instance_->renderWithURL(url, options, platform::Value());
    }
    void fireEvent(const std::string& ref, const std::string& type) override {
        if (auto bridge = VLSDKManager::bridgeMgr()) {
            bridge->fireEvent(instance_->instanceId(), ref, type, platform::Value(), platform::Value());
        }
    }
    void fireGlobalEvent(const std::string& name, const platform::Value& params) override {
        instance_->fireGlobalEvent(name, params);
    }

private:
    std::shared_ptr<VLSDKInstance> instance_;
    // The page URL the instance was prerendered for; empty for one the container made.
    std::string prerenderedUrl_;
};

class EngineFactory : public VellInstanceFactory {
public:
    std::shared_ptr<VellPageInstance> makeInstance() override {
        return std::make_shared<EngineInstance>(VLSDKInstance::create());
    }
    bool isTaskExist(const std::string& url) override {
        auto manager = VLPrerenderManagerInterface::shared();
        return manager && manager->isTaskExist(url);
    }
    // The prerendered page of the URL, once it is ready to be shown; a task still rendering (or gone
    // stale) is left to the prerender manager and the container renders the URL anew.
    std::shared_ptr<VellPageInstance> instanceFromUrl(const std::string& url) override {
        if (!VLPrerenderManager::isTaskReadyStatic(url)) {
            return nullptr;
        }
        auto instance = VLPrerenderManager::instanceFromUrlStatic(url);
        return instance ? std::make_shared<EngineInstance>(std::move(instance), url) : nullptr;
    }
};

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<VellInstanceFactory>& factorySlot() {
    static std::shared_ptr<VellInstanceFactory> factory;
    return factory;
}

} // namespace

std::shared_ptr<VellInstanceFactory> VellInstanceFactory::shared() {
    std::lock_guard lock(factoryMutex());
    if (!factorySlot()) {
        factorySlot() = std::make_shared<EngineFactory>();
    }
    return factorySlot();
}

void VellInstanceFactory::setShared(std::shared_ptr<VellInstanceFactory> factory) {
    std::lock_guard lock(factoryMutex());
    factorySlot() = std::move(factory);
}
