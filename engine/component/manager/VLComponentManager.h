#pragma once
// A page's component manager: it turns the render core's element operations into components on the
// component thread, keeps the ref table (which never keeps a component alive) and collects view work as
// UI tasks that reach the main thread once per display frame as one block. The class also owns the
// component thread. The ref table, queues, counters and tree belong to the component thread.

#include "engine/component/base/VLComponentStorage.h"
#include "engine/component/manager/VLComponentThreadTickTask.h"
#include "engine/component/manager/VLDisplayLinkClient.h"
#include "engine/component/manager/VLUITask.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace platform {
class Thread;
}
namespace VellCore {
class RenderObject;
}
class VLClassObject;
class VLComponent;

class VLComponentManager final : public VLComponentManagerInterface,
                                 public VLDisplayLinkClient,
                                 public std::enable_shared_from_this<VLComponentManager> {
public:
    // Called with each component of a breadth-first walk and a stop flag.
    using ComponentBlock = std::function<void(const std::shared_ptr<VLComponent>& component, bool* stop)>;

    // `initWithVellInstance:`: the page's manager; registers for ticks and adds its APM task on the
    // component thread.
    static std::shared_ptr<VLComponentManager> create(const std::shared_ptr<VLSDKInstance>& instance);
    // Installs the component thread in the runtime's slot and the managers' maker in the factory slot.
    static void install();

    // The component thread "com.tarvik.vell.component", made and started on first use; runs for ever.
    static std::shared_ptr<platform::Thread> componentThread();
    static void _performBlockOnComponentThread(std::function<void()> block);
    static void _performBlockSyncOnComponentThread(std::function<void()> block);

    struct Key {
        explicit Key() = default;
    };
    VLComponentManager(Key, const std::shared_ptr<VLSDKInstance>& instance);
    ~VLComponentManager() override;

    std::shared_ptr<VLSDKInstance> vellInstance() const;

    // Life cycle.
    bool isValid() const override;
    void invalidate();
    void unload() override;
    void startComponentTasks() override;
    void rootViewFrameDidChange(const platform::Rect& frame) override;

    // UI work (component thread).
    template <typename F>
    requires std::is_invocable_v<F&>
    void _addUITask(F&& block) { _addUITask(VLUITask::make(std::forward<F>(block))); }
    void _addUITask(VLUITaskRef task);
    void executePrerenderUITask(const std::string& url) override;
    void performBatchBegin();
    void performBatchEnd();
    void scrollToComponent(const std::string& ref, const platform::Value& options);

    // Element operations (component thread).
    void createBody(const std::string& ref, const std::string& type, const platform::Value& styles,
                    const platform::Value& attributes, const platform::Value& events,
                    VellCore::RenderObject* renderObject);
    // An index of -1 appends.
    void addComponent(const std::string& ref, const std::string& type, const std::string& parentRef,
                      const platform::Value& styles, const platform::Value& attributes, const platform::Value& events,
                      int64_t index, VellCore::RenderObject* renderObject);
    void moveComponent(const std::string& ref, const std::string& superRef, int64_t index);
    void removeComponent(const std::string& ref);
    void appendTreeCreateFinish(const std::string& ref);
    void updateStyles(const platform::Value& styles, const std::string& ref);
    void updatePseudoClassStyles(const platform::Value& styles, const std::string& ref);
    void updateAttributes(const platform::Value& attributes, const std::string& ref);
    void addEvent(const std::string& eventName, const std::string& ref);
    void removeEvent(const std::string& eventName, const std::string& ref);
    bool isTransitionNoneOfComponent(const std::string& ref);
    bool hasTransitionPropertyInStyles(const platform::Value& styles, const std::string& ref);
    void layoutComponent(const std::shared_ptr<VLComponent>& component, const platform::Rect& frame, bool isRTL,
                         double innerMainSize);
    void layoutComponent(const std::shared_ptr<VLComponent>& component);

    // Completion reports, each a UI task.
    void createFinish();
    void updateFinish();
    void refreshFinish();
    void renderFinish();
    void renderFailed(const platform::Error& error) override;

    // Queries and registration.
    std::shared_ptr<VLComponentInterface> componentForRef(const std::string& ref) override;
    // The same as the component class.
    std::shared_ptr<VLComponent> vlComponentForRef(const std::string& ref);
    std::shared_ptr<VLComponent> componentForRoot() const;
    size_t numberOfComponents() override;
    void addComponentToIndexDictForRef(const std::shared_ptr<VLComponent>& component, const std::string& ref);
    void removeComponentForRef(const std::string& ref);
    void addFixedComponent(const std::shared_ptr<VLComponent>& component);
    void removeFixedComponent(const VLComponent* component);
    std::vector<std::shared_ptr<VLComponent>> fixedComponents() const;
    void enumerateComponentsUsingBlock(const ComponentVisitor& visitor) override;
    void enumerateComponents(const ComponentBlock& block);

    // Style split: an empty text resets its key; every other value is kept.
    static bool isShouldReset(const platform::Value& value);
    static void filterStyles(const platform::Value& styles, platform::Value& normalStyles,
                             std::vector<std::string>& resetStyles);
    void handleStyles(const platform::Value& styles, const std::string& ref, bool isUpdateStyles);
    void handleStyleOnMainThread(const platform::Value& styles, const std::shared_ptr<VLComponent>& component,
                                 bool isUpdateStyles);

    // Template bindings: each moves the binding entries out of `input` and answers them.
    static platform::Value _extractBindings(platform::Value& input);
    static platform::Value _extractBindingEvents(platform::Value& events);
    static platform::Value _extractBindingProps(platform::Value& attributes);

    // Display link client: one tick (component thread).
    void handleDisplayLink() override;
    bool suspend() const override;
    void setSuspend(bool suspend) override;
    // While its queue is empty and its last tick laid nothing out, the ticks up to the next display task
    // due or the one that suspends it only move its counters.
    int ticksThatOnlyCount() const override;

    // Any thread: no UI task waits on the component thread, no batch posted to the main thread is still
    // to run and no component rendering is in flight. Whatever the main queue already holds is the
    // caller's to drain; work started after a true answer (a timer, a script) is not foreseen.
    bool isQuiescent() const;

    // State for tests.
    size_t uiTaskCountForTesting() const { return uiTaskQueue_.size(); }
    uint64_t syncUITaskCountForTesting() const { return syncUITaskCount_; }
    uint64_t noTaskTickCountForTesting() const { return noTaskTickCount_; }
    uint64_t displayTickForTesting() const { return displayTick_; }
    uint64_t mainPostCountForTesting() const { return mainPostCount_; }
    void addDisplayTaskForTesting(std::shared_ptr<VLComponentThreadTickTask> task);

private:
    void _addVdomAndComponentCountTask();
    void _startDisplayLink();
    void _stopDisplayLink();
    void _suspendDisplayLink();
    void _awakeDisplayLink();
    void _handleDisplayLink();
    void _executeDisplayTask(bool force);
    void _layoutAndSyncUI();
    void _layout();
    void _syncUITasks();
    // Publishes the queue's length for `isQuiescent`, after every change to it.
    void _publishUITaskCount();
    // Makes and initialises the component of an element for the manager's page (`instance`, which the
    // caller has already taken).
    std::shared_ptr<VLComponent> _buildComponent(const std::string& ref, const std::string& type,
                                                 const std::shared_ptr<VLComponent>& supercomponent,
                                                 const platform::Value& styles, const platform::Value& attributes,
                                                 const platform::Value& events, VellCore::RenderObject* renderObject,
                                                 const std::shared_ptr<VLSDKInstance>& instance);
    // The class object registered under a class name (component thread).
    std::shared_ptr<const VLClassObject> classNamed(const std::string& name);
    void recordMaximumVirtualDom(const std::shared_ptr<VLComponent>& component,
                                 const std::shared_ptr<VLSDKInstance>& instance);
    void _checkFixedSubcomponentToRemove(const std::shared_ptr<VLComponent>& component);
    void sendFrameSizeToCore();

    std::weak_ptr<VLSDKInstance> vellInstance_;
    // Written on the component thread, read by other threads before an element operation.
    std::atomic<bool> isValid_{true};
    std::atomic<bool> suspend_{false};
    uint64_t noTaskTickCount_ = 0;
    uint64_t displayTick_ = 0;
    // Whether the last tick's layout pass laid the page out or was forced by the root.
    bool lastTickLaidOut_ = false;
    uint64_t syncUITaskCount_ = 0;
    uint64_t mainPostCount_ = 0;
    uint64_t maxVdomDepth_ = 0;
    uint64_t maxVdomDepthReported_ = 0;
    uint64_t maxComponentCount_ = 0;
    uint64_t maxComponentCountReported_ = 0;
    // Strong keys, weak values: the table never keeps a component alive. A node is made with each
    // component and dropped with it: the nodes live in the store of small blocks.
    std::unordered_map<std::string, std::weak_ptr<VLComponent>, std::hash<std::string>, std::equal_to<std::string>,
                       VLSmallBlockAllocator<std::pair<const std::string, std::weak_ptr<VLComponent>>>>
        indexDict_;
    // The class objects of the page's component classes by class name, with the class registry's
    // generation they were looked up under: any registration since makes them stale.
    struct KnownClass {
        uint64_t generation = 0;
        std::shared_ptr<const VLClassObject> classObject;
    };
    std::unordered_map<std::string, KnownClass> knownClasses_;
    // In blocks: a page's first build queues a task per element, and one growing array would be copied
    // into ever larger allocations (each past the allocator's small sizes first sweeps its free lists).
    std::deque<VLUITaskRef> uiTaskQueue_;
    std::atomic<size_t> uiTaskCount_{0};
    // Batches posted to the main thread and not yet run; shared with the posted blocks, which may
    // outlive the manager.
    std::shared_ptr<std::atomic<size_t>> batchesOnMain_ = std::make_shared<std::atomic<size_t>>(0);
    std::map<std::string, std::vector<VLUITaskRef>> uiPrerenderTaskQueue_;
    std::vector<std::shared_ptr<VLComponentThreadTickTask>> displayTaskQueue_;
    std::shared_ptr<VLComponent> rootComponent_;
    // The one structure shared with other threads.
    mutable std::recursive_mutex propertyMutex_;
    std::vector<std::weak_ptr<VLComponent>> fixedComponents_;
};
