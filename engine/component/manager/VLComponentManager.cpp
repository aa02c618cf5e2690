/*
 * Turns a page's element calls into a component tree and into batches of view work for the main
 * thread. A call changes the tree at once on the component thread and queues a task for the view
 * side; a display tick lays the page out and then posts the queue, up to an unclosed batch, as one
 * main-queue block. Ticks that find nothing queued add up until the manager suspends itself, and
 * startComponentTasks wakes it. While the page is being prerendered its tasks wait in a separate
 * list until executePrerenderUITask moves them over. The ref table only looks components up, the
 * tree owns them, and unload hands both to the main thread.
 */
#include "engine/component/manager/VLComponentManager.h"

#include "engine/component/animation/VLAnimationModule.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLScrollerProtocol.h"
#include "engine/component/base/VLStyleRecord.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/display/VLDisplayQueue.h"
#include "engine/component/embed/VLEmbedComponent.h"
#include "engine/component/image/VLImageComponent.h"
#include "engine/component/manager/VLComponentThread.h"
#include "engine/component/manager/VLDisplayLinkManager.h"
#include "engine/core/render/RenderObject.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLValidateProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/plugin/VLSkielPluginManager.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <deque>
#include <iterator>
#include <typeinfo>

// The tree, the ref table, the queues and the counters belong to the component thread.
#define VL_ASSERT_COMPONENT_THREAD() assert(VLComponentThread::isCurrent())

namespace {

// Idle ticks after which a manager stops being ticked, and flushes an open batch may hold back.
constexpr uint64_t kIdleTicksBeforeSuspend = 60;
// Compared with "greater than", so the 201st cut flush is the one that forces the batch out.
constexpr uint64_t kCutFlushesBeforeForcing = 200;
// The statistics task falls due at ticks 30, 60, 90 and so on, counted from the last wake.
constexpr uint64_t kApmTaskTickCount = 30;
// Components a page's ref table is sized for when its build starts (a large page's count).
constexpr size_t kIndexBuckets = 1024;

// Performance points and monitor points of the completion reports.
constexpr int kPerformanceFirstScreenScript = 5;
constexpr int kPerformanceFirstScreenRender = 6;
constexpr int kPerformanceWholeRender = 7;
constexpr int kMonitorJsBridge = 2;
constexpr int kMonitorDomModule = 3;
// The render plug-in whose pages take their interaction time from the render's end.
constexpr const char* kSkielQuorPlugin = "SkielQuor";

// The prerender cache's key of a page URL: host, "/" and path, so that URLs differing only in scheme,
// port, query or fragment share one list.
std::string taskKeyFromUrl(const std::optional<platform::URL>& url) {
    // A missing URL has the empty key, so all pages without one share a list. A URL without a host
    // is keyed by "/" and its path.
    if (!url) {
        return "";
    }
    return url->host().value_or("") + "/" + url->path();
}

// The steady clock keeps a change of the system time from distorting the measured span.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Looks one level deep: the value itself, or the dictionaries directly inside an array. A binding
// nested any further down is not found.
bool holdsBinding(const platform::Value& value) {
    if (value.isDictionary()) {
        return static_cast<bool>(value["@binding"]);
    }
    if (auto array = value.asArray()) {
        for (const auto& member : array->allObjects()) {
            if (member.isDictionary() && member["@binding"]) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The set-up is posted because registering needs shared_from_this, which a constructor cannot use.
// The manager may therefore be returned before it is ticked, and one dropped before the block runs
// is never registered.
std::shared_ptr<VLComponentManager> VLComponentManager::create(const std::shared_ptr<VLSDKInstance>& instance) {
    auto manager = std::make_shared<VLComponentManager>(Key(), instance);
    std::weak_ptr<VLComponentManager> weak = manager;
    VLPerformBlockOnComponentThread([weak] {
        if (auto strong = weak.lock()) {
            strong->_addVdomAndComponentCountTask();
            strong->_startDisplayLink();
        }
    });
    return manager;
}

// The factory lets code that knows only VLComponentManagerInterface obtain managers made here.
void VLComponentManager::install() {
    VLComponentThread::install();
    VLComponentManagerInterface::setFactory([](const std::shared_ptr<VLSDKInstance>& instance) {
        return std::static_pointer_cast<VLComponentManagerInterface>(VLComponentManager::create(instance));
    });
    VLComponent::install();
    VLImageComponent::install();
    VLEmbedComponent::install();
    VLAnimationModule::install();
}

std::shared_ptr<platform::Thread> VLComponentManager::componentThread() {
    return VLComponentThread::shared()->componentThread();
}

void VLComponentManager::_performBlockOnComponentThread(std::function<void()> block) {
    VLComponentThread::shared();
    VLPerformBlockOnComponentThread(std::move(block));
}

void VLComponentManager::_performBlockSyncOnComponentThread(std::function<void()> block) {
    VLComponentThread::shared();
    VLPerformBlockSyncOnComponentThread(std::move(block));
}

VLComponentManager::VLComponentManager(Key, const std::shared_ptr<VLSDKInstance>& instance) : vellInstance_(instance) {}

VLComponentManager::~VLComponentManager() = default;

std::shared_ptr<VLSDKInstance> VLComponentManager::vellInstance() const {
    return vellInstance_.lock();
}

bool VLComponentManager::isValid() const {
    return isValid_.load();
}

// Nothing in this class sets the flag back: an invalidated manager stays so.
void VLComponentManager::invalidate() {
    isValid_.store(false);
}

bool VLComponentManager::suspend() const {
    return suspend_.load();
}

// The exchange stores the new state and yields the old one in a single step. Only the change from
// suspended to awake reaches the wake call; repeating a state, or suspending, returns early.
void VLComponentManager::setSuspend(bool suspend) {
    // The display link idles while every client is suspended: a manager that wakes must wake it too.
    if (!suspend_.exchange(suspend) || suspend) {
        return;
    }
    VLDisplayLinkManager::clientDidAwake();
}

void VLComponentManager::startComponentTasks() {
    _awakeDisplayLink();
}

void VLComponentManager::_awakeDisplayLink() {
    // The idle count stays: a manager woken without new work suspends again on its next tick.
    setSuspend(false);
    // Display tasks count afresh from the wake, so one with a count of 30 waits 30 full ticks.
    displayTick_ = 0;
}

// Each display task with a block runs once more whatever its count, so that values gathered since
// its last turn are reported before the ticks stop.
void VLComponentManager::_suspendDisplayLink() {
    setSuspend(true);
    _executeDisplayTask(true);
}

void VLComponentManager::_startDisplayLink() {
    VLDisplayLinkManager::sharedInstance().registerDisplayClient(shared_from_this());
    displayTick_ = 0;
}

// shared_from_this needs a living owner, so this belongs in unload and cannot move to the
// destructor.
void VLComponentManager::_stopDisplayLink() {
    VLDisplayLinkManager::sharedInstance().unregisterDisplayClient(shared_from_this());
}

// The block holds the manager weakly, since the manager owns the queue the block sits in and a
// strong reference would keep both alive for good.
void VLComponentManager::_addVdomAndComponentCountTask() {
    std::weak_ptr<VLComponentManager> weak = weak_from_this();
    displayTaskQueue_.push_back(VLComponentThreadTickTask::taskWithBlock(
        [weak] {
            auto manager = weak.lock();
            if (!manager) {
                return;
            }
            auto instance = manager->vellInstance();
            auto apm = instance ? instance->apmInstance() : nullptr;
            // Only a changed maximum is passed on, so a page that has stopped growing does not
            // send the same figure every 30 ticks.
            if (manager->maxComponentCount_ != manager->maxComponentCountReported_) {
                if (apm) {
                    apm->updateMaxStats("vlMaxComponentCount", static_cast<double>(manager->maxComponentCount_));
                }
                manager->maxComponentCountReported_ = manager->maxComponentCount_;
            }
            if (manager->maxVdomDepth_ != manager->maxVdomDepthReported_) {
                if (apm) {
                    apm->updateMaxStats("vlMaxDeepVDomLayer", static_cast<double>(manager->maxVdomDepth_));
                }
                manager->maxVdomDepthReported_ = manager->maxVdomDepth_;
            }
        },
        kApmTaskTickCount));
}

void VLComponentManager::addDisplayTaskForTesting(std::shared_ptr<VLComponentThreadTickTask> task) {
    displayTaskQueue_.push_back(std::move(task));
}

void VLComponentManager::handleDisplayLink() {
    _handleDisplayLink();
}

// The layout step may suspend the manager, and that already runs the display tasks by force. The
// check after it keeps them from running twice in one tick.
void VLComponentManager::_handleDisplayLink() {
    VL_ASSERT_COMPONENT_THREAD();
    _layoutAndSyncUI();
    if (!suspend()) {
        ++displayTick_;
        _executeDisplayTask(false);
    }
}

void VLComponentManager::_executeDisplayTask(bool force) {
    // A copy: a task may add tasks.
    const auto tasks = displayTaskQueue_;
    for (const auto& task : tasks) {
        if (!task->block()) {
            continue;
        }
        // With a count of 30 the remainder is zero at ticks 30, 60 and 90. The tick is raised
        // before this test, so a regular run does not see tick 0.
        if (force || displayTick_ % task->displayTickCount() == 0) {
            task->block()();
        }
    }
}

// Layout goes first so that tasks queued during the pass leave in the same tick.
void VLComponentManager::_layoutAndSyncUI() {
    _layout();
    if (!uiTaskQueue_.empty()) {
        _syncUITasks();
        // Any queued task resets the idle count, even when the flush held everything back for an
        // open batch. A manager with an unclosed batch therefore does not fall asleep.
        noTaskTickCount_ = 0;
        return;
    }
    ++noTaskTickCount_;
    // The count must exceed 60, so the 61st idle pass in a row suspends the manager.
    if (noTaskTickCount_ > kIdleTicksBeforeSuspend) {
        _suspendDisplayLink();
    }
}

void VLComponentManager::_layout() {
    // Cleared before the early return, so that a manager whose page is gone counts as not laid
    // out.
    lastTickLaidOut_ = false;
    auto instance = vellInstance();
    if (!instance) {
        return;
    }
    // Read before the pass, so that nothing the pass does to the root's flag can change the
    // answer. A forced pass counts as laid out whatever the core returns.
    const bool forced = rootComponent_ && rootComponent_->needsLayout();
    lastTickLaidOut_ = VLCoreBridge::layoutPage(instance->instanceId(), forced) || forced;
}

// Tells how many coming ticks would do nothing but raise the two counters; 0 means the next tick
// must really run.
int VLComponentManager::ticksThatOnlyCount() const {
    VL_ASSERT_COMPONENT_THREAD();
    // A tick with nothing queued and a page its last pass did not lay out runs the same pass again (the
    // core's answer stays while nothing runs on this thread) and only counts, until it suspends the
    // manager or a display task comes due: those run at their own frames.
    if (suspend() || lastTickLaidOut_ || !uiTaskQueue_.empty() || (rootComponent_ && rootComponent_->needsLayout()) ||
        noTaskTickCount_ >= kIdleTicksBeforeSuspend) {
        return 0;
    }
    // The ticks left before the suspending one. With 10 idle ticks behind it the manager can count
    // 50 more, and the one after those suspends it.
    uint64_t ticks = kIdleTicksBeforeSuspend - noTaskTickCount_;
    for (const auto& task : displayTaskQueue_) {
        if (!task->block()) {
            continue;
        }
        const uint64_t every = task->displayTickCount();
        // A task without a period gives no distance to its next turn, and the remainder below
        // would divide by zero.
        if (every == 0) {
            return 0;
        }
        // The final minus one leaves out the tick on which the task runs. At tick 12 with a period
        // of 30 the result is 17: ticks 13 to 29 only count, and tick 30 has work.
        ticks = std::min(ticks, every - displayTick_ % every - 1);
    }
    return static_cast<int>(ticks);
}

// Finds how much of the queue may leave. With [a, begin, b] only a goes; with [a, begin, b, end,
// c] all five go; with [begin, b] nothing goes. A queue without markers leaves whole.
void VLComponentManager::_syncUITasks() {
    const size_t count = uiTaskQueue_.size();
    size_t cut = count;
    // Scanned from the back because only the last marker matters: an end means every batch before
    // it is closed, a begin means its batch is still open.
    for (size_t i = count; i-- > 0;) {
        const VLUITaskRef& task = uiTaskQueue_[i];
        if (task == VLPerformUITaskBatchEndBlock()) {
            syncUITaskCount_ = 0;
            cut = count;
            break;
        }
        if (task == VLPerformUITaskBatchBeginBlock()) {
            // The begin marker itself stays in the queue, so the next flush finds the same open
            // batch again.
            cut = i;
            break;
        }
    }
    if (cut != count) {
        // Counts flushes cut by an open batch. The count starts over when a flush finds the last
        // batch closed or when a batch is forced out.
        ++syncUITaskCount_;
        if (syncUITaskCount_ > kCutFlushesBeforeForcing) {
            // An unclosed batch is forced out.
            cut = count;
            syncUITaskCount_ = 0;
        }
    }
    // An open batch at the very front leaves nothing to send. The cut has been counted by then, so
    // such a batch is forced out in the end too.
    if (cut < 1) {
        return;
    }
    // The tasks move into the batch: no count is taken and dropped per task.
    auto batch = std::make_shared<std::vector<VLUITaskRef>>(
        std::make_move_iterator(uiTaskQueue_.begin()),
        std::make_move_iterator(uiTaskQueue_.begin() + static_cast<std::ptrdiff_t>(cut)));
    // Counted on the main thread's side before it leaves the queue's count.
    batchesOnMain_->fetch_add(1);
    // The moved tasks leave only emptied references behind, which have to go before the queue is
    // used again.
    uiTaskQueue_.erase(uiTaskQueue_.begin(), uiTaskQueue_.begin() + static_cast<std::ptrdiff_t>(cut));
    _publishUITaskCount();
    ++mainPostCount_;
    // The counter is captured by its shared pointer and not through the manager, so it is lowered
    // even when the manager is destroyed before the block runs.
    platform::DispatchQueue::main()->async([batch, onMain = batchesOnMain_] {
        for (const auto& task : *batch) {
            task->run();
        }
        // Lowered after the last task, so the batch counts as pending for as long as any of its
        // tasks runs.
        onMain->fetch_sub(1);
    });
}

// The queue belongs to the component thread; this atomic copy of its size is what isQuiescent
// reads. It must be refreshed after each change to the queue.
void VLComponentManager::_publishUITaskCount() {
    uiTaskCount_.store(uiTaskQueue_.size());
}

// Tasks kept back for a prerendered page are not in these counts, so such a page reads as quiet
// while they wait.
bool VLComponentManager::isQuiescent() const {
    // Read in the order the work flows (queue, batch on main, rendering), so that work moving on
    // between two reads is seen at the later one.
    return uiTaskCount_.load() == 0 && batchesOnMain_->load() == 0 && VLDisplayQueue::renderingsInFlight() == 0;
}

// View work enters here so that one order holds for all of it: tasks run on the main thread in the
// order in which the tree was changed. An empty task is dropped.
void VLComponentManager::_addUITask(VLUITaskRef task) {
    VL_ASSERT_COMPONENT_THREAD();
    if (!task) {
        return;
    }
    auto instance = vellInstance();
    if (instance && instance->needPrerender()) {
        // Markers are kept back along with the other tasks, so the batches come out whole later.
        // Nothing is published, as the real queue has not changed.
        uiPrerenderTaskQueue_[taskKeyFromUrl(instance->scriptURL())].push_back(std::move(task));
        return;
    }
    uiTaskQueue_.push_back(std::move(task));
    _publishUITaskCount();
}

void VLComponentManager::executePrerenderUITask(const std::string&) {
    VL_ASSERT_COMPONENT_THREAD();
    // The key comes from the manager's own instance, not from the argument.
    auto instance = vellInstance();
    if (!instance) {
        return;
    }
    // The look-up must see the same script URL as when the tasks were stored; under another host
    // or path their list is not found.
    auto& kept = uiPrerenderTaskQueue_[taskKeyFromUrl(instance->scriptURL())];
    std::vector<VLUITaskRef> tasks;
    // The swap empties the stored list first, so a second call finds nothing and no task is queued
    // twice.
    tasks.swap(kept);
    for (auto& task : tasks) {
        // Appended behind whatever is already queued, in their own order.
        uiTaskQueue_.push_back(std::move(task));
    }
    _publishUITaskCount();
}

// The marker is an ordinary queue entry that _syncUITasks recognises by comparing it with this
// same value. It is also run with the batch, so it has to stay runnable.
void VLComponentManager::performBatchBegin() {
    _addUITask(VLPerformUITaskBatchBeginBlock());
}

void VLComponentManager::performBatchEnd() {
    _addUITask(VLPerformUITaskBatchEndBlock());
}

// Each side carries its own flag for being zero: a frame 375 wide and 0 high passes false for the
// width and true for the height.
void VLComponentManager::sendFrameSizeToCore() {
    auto instance = vellInstance();
    if (!instance) {
        return;
    }
    const platform::Rect frame = instance->frame();
    VLCoreBridge::setDefaultDimensionIntoRoot(instance->instanceId(), frame.size.width, frame.size.height,
                                              frame.size.width == 0, frame.size.height == 0);
}

// The rectangle passed in is ignored; the size is read from the instance, which must hold the new
// frame by now.
void VLComponentManager::rootViewFrameDidChange(const platform::Rect&) {
    VL_ASSERT_COMPONENT_THREAD();
    sendFrameSizeToCore();
    if (rootComponent_) {
        // Makes the next layout pass a forced one. The wake below is needed as well, since a page
        // that has gone idle may no longer be ticked.
        rootComponent_->setNeedsLayout();
    }
    startComponentTasks();
}

// Builds one component and enters it in the ref table, but attaches it to no parent. The caller
// inserts it and must take the entry out again if the parent refuses.
std::shared_ptr<VLComponent> VLComponentManager::_buildComponent(
    const std::string& ref, const std::string& type, const std::shared_ptr<VLComponent>& supercomponent,
    const platform::Value& styles, const platform::Value& attributes, const platform::Value& events,
    VellCore::RenderObject* renderObject, const std::shared_ptr<VLSDKInstance>& instance) {
    const auto start = std::chrono::steady_clock::now();
    // The element's own type unless the validator replaces it (the usual case copies nothing).
    std::string replacedType;
    const std::string* typeInUse = &type;
    if (instance && instance->needValidate()) {
        if (auto handler = VLHandlerFactory::handlerForProtocol<VLValidateProtocol>()) {
            // A handler that does not offer the question validates nothing.
            if (handler->answers(VLValidateProtocol::Operation::ValidateComponent)) {
                auto result = handler->validateWithVLSDKInstanceComponent(instance, type, supercomponent);
                // A missing result counts as a failed validation. The element is still built, as
                // the given replacement or, when that is absent or empty, as "div".
                if (!result || !result->isSuccess()) {
                    const std::optional<std::string> replaced = result ? result->replacedComponent() : std::nullopt;
                    replacedType = replaced && !replaced->empty() ? *replaced : "div";
                    typeInUse = &replacedType;
                    const platform::Value message = result ? result->error().userInfo()["errorMsg"] : platform::Value();
                    VL_LOG_ERROR("%@", message);
                }
            }
        }
    }

    const std::string& componentType = *typeInUse;
    auto config = VLComponentFactory::configWithComponentName(componentType);
    // Template state passes down: every component built under a template is one as well, whatever
    // its own type says.
    const bool isTemplate =
        (config && config->properties["isTemplate"].boolValue()) || (supercomponent && supercomponent->isTemplate());
    platform::Value bindingProps, bindingStyles, bindingAttributes, bindingEvents;
    // A template's values lose their bindings; any other component takes the element's values as they came.
    platform::Value templateStyles, templateAttributes, templateEvents;
    const platform::Value* initialStyles = &styles;
    const platform::Value* initialAttributes = &attributes;
    const platform::Value* initialEvents = &events;
    if (isTemplate) {
        // The extractors replace their argument instead of editing the dictionary behind it, so
        // the values the caller passed in keep their bindings.
        templateStyles = styles;
        templateAttributes = attributes;
        templateEvents = events;
        // Must run before the attributes are split, so that "@componentProps" lands neither among
        // the attribute bindings nor in what remains.
        bindingProps = _extractBindingProps(templateAttributes);
        bindingStyles = _extractBindings(templateStyles);
        bindingAttributes = _extractBindings(templateAttributes);
        bindingEvents = _extractBindingEvents(templateEvents);
        initialStyles = &templateStyles;
        initialAttributes = &templateAttributes;
        initialEvents = &templateEvents;
    }

    std::shared_ptr<VLComponent> component;
    if (config) {
        if (auto classObject = classNamed(config->clazz)) {
            component = std::dynamic_pointer_cast<VLComponent>(classObject->create());
        }
    }
    // An unknown type, a class that cannot be found and a class that is no component all end here,
    // so a build never yields null.
    if (!component) {
        component = std::make_shared<VLComponent>();
    }
    // Two steps: the layout node is attached before the initialiser runs (no virtual calls in
    // constructors), then the initialiser.
    if (renderObject != nullptr) {
        component->_setRenderObject(renderObject);
    }
    component->initWithRef(ref, componentType, *initialStyles, *initialAttributes, *initialEvents, instance);
    if (isTemplate) {
        // Set after the initialiser, which sees only the values stripped of bindings; the bindings
        // are stored apart from them.
        component->setIsTemplate(true);
        component->_storeBindingsWithProps(bindingProps, bindingStyles, bindingAttributes, bindingEvents);
    }
    // The entry is weak and does not keep the component alive. A ref that is already in the table
    // points to the newer component from here on.
    indexDict_[ref] = component;
    component->readyToRender();
    // The measured time runs from the start of this method, so it includes validation, the class
    // look-up and the initialiser.
    if (instance && instance->performance()) {
        instance->performance()->recordComponentCreatePerformance(millisecondsSince(start), component);
    }
    return component;
}

std::shared_ptr<const VLClassObject> VLComponentManager::classNamed(const std::string& name) {
    // Every element of a page asks for the class of its type; the registry is asked again only after a
    // registration. The generation is read before the look-up, so one that races with it is not missed.
    const uint64_t generation = platform::ClassRegistry<VLClassObject>::shared().generation();
    // An entry counts only for the generation it was stored with. If it was stored at 7 and the
    // registry is now at 8, the class is looked up again.
    auto it = knownClasses_.find(name);
    if (it != knownClasses_.end() && it->second.generation == generation) {
        return it->second.classObject;
    }
    std::shared_ptr<const VLClassObject> classObject = VLClassObject::named(name);
    // A failed look-up is stored as well, so an unknown type costs one search per generation and
    // not one per element.
    knownClasses_[name] = KnownClass{generation, classObject};
    return classObject;
}

// Splits a dictionary in two: {"color": {"@binding": x}, "width": 10} returns the "color" entry
// and leaves "width" in the argument. A value that is no dictionary is left as it was, and nothing
// is returned for it.
platform::Value VLComponentManager::_extractBindings(platform::Value& input) {
    auto dictionary = input.asDictionary();
    if (!dictionary) {
        return platform::Value();
    }
    platform::Value bindings = platform::Value::dictionary();
    // Typed style records stay records without their bindings: a template's copies are made from its
    // styles, and each copy's initialiser reads the base's keys by index from a record.
    const bool isRecord = typeid(*dictionary) == typeid(VLStyleRecord);
    std::vector<std::pair<std::string, platform::Value>> recordRest;
    platform::Value rest = isRecord ? platform::Value() : platform::Value::dictionary();
    for (const auto& [key, value] : dictionary->allEntries()) {
        // The three bracketed keys are bindings by name, whatever their value; any other key
        // counts only when its value holds one.
        const bool binding = key == "[[match]]" || key == "[[repeat]]" || key == "[[once]]" || holdsBinding(value);
        if (binding) {
            bindings.asDictionary()->setObject(value, key);
        } else if (isRecord) {
            recordRest.emplace_back(key, value);
        } else {
            rest.asDictionary()->setObject(value, key);
        }
    }
    // The argument is replaced even when no binding was found, so it is always a fresh object
    // after a split.
    input = isRecord ? VLStyleRecord::make(std::move(recordRest), true) : rest;
    return bindings;
}

// An event such as {"type": "click", "params": p} returns p under "click" and leaves the plain
// name "click" in the list. Events without both fields stay as they are, in their old order.
platform::Value VLComponentManager::_extractBindingEvents(platform::Value& events) {
    auto array = events.asArray();
    if (!array) {
        return platform::Value();
    }
    platform::Value bindings = platform::Value::dictionary();
    platform::Value rest = platform::Value::array();
    for (const auto& event : array->allObjects()) {
        if (event.isDictionary() && event["type"] && event["params"]) {
            bindings.asDictionary()->setObject(event["params"], event["type"].stringValue());
            rest.asArray()->addObject(event["type"]);
        } else {
            rest.asArray()->addObject(event);
        }
    }
    events = rest;
    return bindings;
}

platform::Value VLComponentManager::_extractBindingProps(platform::Value& attributes) {
    const platform::Value props = attributes["@componentProps"];
    if (!props) {
        return platform::Value();
    }
    // The copy is what gets edited: the argument may share its dictionary with the values the
    // caller passed in.
    platform::Value rest = attributes.mutableCopy();
    rest.asDictionary()->removeObjectForKey("@componentProps");
    attributes = rest;
    return props;
}

// Makes the root of the page. It has no parent, so the inversion that addComponent hands down from
// parent to child starts here.
void VLComponentManager::createBody(const std::string& ref, const std::string& type, const platform::Value& styles,
                                    const platform::Value& attributes, const platform::Value& events,
                                    VellCore::RenderObject* renderObject) {
    VL_ASSERT_COMPONENT_THREAD();
    // The table is sized for a large page once, as the page's build starts: growing it element by element
    // rehashed every entry several times, each time into a bucket array large enough that the allocator
    // first swept its free lists.
    if (indexDict_.bucket_count() < kIndexBuckets) {
        indexDict_.reserve(kIndexBuckets);
    }
    auto instance = vellInstance();
    rootComponent_ = _buildComponent(ref, type, nullptr, styles, attributes, events, renderObject, instance);
    if (instance && VLUtility::isDarkSchemeSupportEnabled() && !attributes["invertForDarkScheme"]) {
        // Reached only when the element has not set the attribute itself. A value of 1 inverts, 0
        // asks the installed handler, and any other value, or a missing handler, leaves inversion
        // off.
        const uint64_t behavior = instance->autoInvertingBehavior();
        bool invert = false;
        if (behavior == 1) {
            invert = true;
        } else if (behavior == 0) {
            auto handler = VLHandlerFactory::handlerForProtocol<VLDarkSchemeProtocol>();
            invert = handler && handler->defaultInvertValueForRootComponent();
        }
        rootComponent_->setInvertForDarkScheme(invert);
    }
    // Sent again at each new root, since the instance may have had its frame before there was a
    // page to size.
    sendFrameSizeToCore();
    if (instance) {
        VLMonitor::performancePointDidEndWithInstance(kPerformanceFirstScreenScript, instance);
    }
    std::weak_ptr<VLComponentManager> weak = weak_from_this();
    auto root = rootComponent_;
    // The task holds the root strongly and the manager weakly. The root view is looked up only
    // when the task runs, so a page that is gone by then adds nothing.
    _addUITask([weak, root] {
        auto manager = weak.lock();
        auto page = manager ? manager->vellInstance() : nullptr;
        if (!page) {
            return;
        }
        auto rootView = page->rootView();
        if (!rootView) {
            return;
        }
        vl_setComponent(*rootView, root);
        // Asked for inside the task, because views belong to the main thread.
        if (auto view = root->view()) {
            rootView->addSubview(view);
        }
    });
}

// Builds a child, settles what it takes over from its parent, and inserts it in the tree. Only
// after the parent has accepted it are the maxima raised and the view task queued.
void VLComponentManager::addComponent(const std::string& ref, const std::string& type, const std::string& parentRef,
                                      const platform::Value& styles, const platform::Value& attributes,
                                      const platform::Value& events, int64_t index,
                                      VellCore::RenderObject* renderObject) {
    VL_ASSERT_COMPONENT_THREAD();
    auto parent = vlComponentForRef(parentRef);
    if (!parent) {
        VL_LOG_WARN("addComponent,superRef from js never exit ! check JS action, supRef:%@",
                    platform::Value(parentRef));
        return;
    }
    auto instance = vellInstance();
    // Only the interaction log reads the page's id.
    const auto instanceId = [&instance] { return instance ? instance->instanceId() : std::string(); };
    if (VLAnalyzerCenter::isInteractionLogOpen()) {
        VL_LOG_DEBUG("vlInteractionAnalyzer: [client][addElementStart]%@,%@,%@", platform::Value(instanceId()),
                     platform::Value(type), platform::Value(ref));
    }
    // Set as soon as the parent is known, even if the parent goes on to refuse the child.
    if (instance && instance->apmInstance()) {
        instance->apmInstance()->setHasAddView(true);
    }
    auto child = _buildComponent(ref, type, parent, styles, attributes, events, renderObject, instance);

    // A parent without a child list takes the child first.
    size_t insertIndex = 0;
    bool refused = false;
    // An index of -1 appends: with three children it becomes 3. Any other negative index is
    // refused, and one beyond the end is left to _insertSubcomponent to judge.
    if (parent->hasSubcomponentList()) {
        if (index == -1) {
            insertIndex = parent->subcomponentCount();
        } else if (index >= 0) {
            insertIndex = static_cast<size_t>(index);
        } else {
            refused = true;
        }
    }

    // The parent's setting comes first, then the element's own attribute; with neither, only fixed
    // components ignore interaction. A child of an ignoring parent cannot opt out.
    if (parent->ignoreInteraction()) {
        child->setIgnoreInteraction(true);
    } else if (const platform::Value ignore = attributes["ignoreInteraction"]) {
        child->setIgnoreInteraction(ignore.boolValue());
    } else {
        child->setIgnoreInteraction(child->positionType() == VLComponent::kPositionFixed);
    }
    // An attribute given on the element stands; otherwise the child follows its parent, so one
    // setting carries down the tree.
    if (!attributes["invertForDarkScheme"]) {
        child->setInvertForDarkScheme(parent->invertForDarkScheme());
    }

    // A refused index short-circuits the test, so the parent's list is not touched in that case.
    if (refused || !parent->_insertSubcomponent(child, insertIndex)) {
        // A refused child keeps no core handle and no entry in the table: nothing can reach it later.
        child->_setRenderObject(nullptr);
        indexDict_.erase(ref);
        return;
    }
    // Only switched on here: a parent that is not lazy leaves the child's own setting alone.
    if (parent->lazyCreateView()) {
        child->setLazyCreateView(true);
    }
    // Needs the child in its place, since the depth is found through its parents.
    recordMaximumVirtualDom(child, instance);
    if (indexDict_.size() > maxComponentCount_) {
        maxComponentCount_ = indexDict_.size();
    }
    // A template gets no view of its own in the parent, so no insertion is queued for it.
    if (!child->isTemplate()) {
        std::weak_ptr<VLComponentManager> weak = weak_from_this();
        // The index is the one used in the tree just now. It fits the view side because the tasks
        // run in the order of the tree changes. Parent and child are held strongly, so removing
        // them first does no harm.
        _addUITask([weak, parent, child, insertIndex] {
            if (weak.lock()) {
                parent->insertSubview(child, insertIndex);
            }
        });
    }
    if (VLAnalyzerCenter::isInteractionLogOpen()) {
        VL_LOG_DEBUG("vlInteractionAnalyzer: [client][addElementEnd]%@,%@,%@", platform::Value(instanceId()),
                     platform::Value(type), platform::Value(ref));
    }
}

void VLComponentManager::recordMaximumVirtualDom(const std::shared_ptr<VLComponent>& component,
                                                 const std::shared_ptr<VLSDKInstance>& instance) {
    // The parent's depth is usually counted already: the walk stops at the first component that knows it.
    const uint64_t depth = component ? component->_treeDepth() : 0;
    // Two maxima are kept: this one in the page's performance record, and the manager's own below,
    // which the statistics task reports.
    if (instance && instance->performance() && instance->performance()->maxVdomDeep() < static_cast<double>(depth)) {
        instance->performance()->setMaxVdomDeep(static_cast<double>(depth));
    }
    if (depth > maxVdomDepth_) {
        maxVdomDepth_ = depth;
    }
}

// Moves the component in the tree now and its view later, with the same parent and index in both
// steps.
void VLComponentManager::moveComponent(const std::string& ref, const std::string& superRef, int64_t index) {
    VL_ASSERT_COMPONENT_THREAD();
    auto component = vlComponentForRef(ref);
    auto newParent = vlComponentForRef(superRef);
    // A negative index reads as a huge one, which the new parent refuses.
    const size_t at = static_cast<size_t>(index);
    if (component) {
        component->_moveToSupercomponent(newParent, at);
    }
    std::weak_ptr<VLComponentManager> weak = weak_from_this();
    // Queued even for an unknown ref; the check inside then makes the task do nothing.
    _addUITask([weak, component, newParent, at] {
        if (weak.lock() && component) {
            component->moveToSuperview(newParent, at);
        }
    });
}

// Takes a component and everything below it out of the tree and the table, then queues the removal
// of its view. Later calls that name any of these refs find nothing.
void VLComponentManager::removeComponent(const std::string& ref) {
    VL_ASSERT_COMPONENT_THREAD();
    auto component = vlComponentForRef(ref);
    if (!component) {
        VL_LOG_WARN("removeComponent ref from js never exit ! check JS action, ref :%@", platform::Value(ref));
        return;
    }
    // The handle to the core's node is dropped first, here and for each descendant below, so that
    // no component goes on using a node after its element is removed.
    component->_setRenderObject(nullptr);
    component->_removeFromSupercomponent();
    indexDict_.erase(ref);
    std::vector<std::shared_ptr<VLComponent>> descendants;
    // Still possible after the component has left its parent, because its own children stay
    // attached to it.
    component->_collectSubcomponents(descendants);
    for (const auto& descendant : descendants) {
        descendant->_setRenderObject(nullptr);
        indexDict_.erase(descendant->ref());
    }
    std::weak_ptr<VLComponentManager> weak = weak_from_this();
    // The task holds the component, so it stays alive until its view has left the screen.
    _addUITask([weak, component] {
        if (!weak.lock()) {
            return;
        }
        if (auto parent = component->supercomponent()) {
            parent->willRemoveSubview(component);
        }
        component->removeFromSuperview();
    });
    // Queued behind the component's own removal.
    _checkFixedSubcomponentToRemove(component);
}

void VLComponentManager::_checkFixedSubcomponentToRemove(const std::shared_ptr<VLComponent>& component) {
    // Fixed views hang off the page's root view, so each leaves it on its own.
    for (const auto& child : component->subcomponents()) {
        // The walk goes on below a fixed child too, so fixed components nested in one another each
        // get their own removal. The component passed in is not tested itself.
        if (child->positionType() == VLComponent::kPositionFixed) {
            _addUITask([child] { child->removeFromSuperview(); });
        }
        _checkFixedSubcomponentToRemove(child);
    }
}

// Runs a pass right away instead of waiting for the next tick, so a finished subtree can appear
// earlier. An open batch still holds its tasks back.
void VLComponentManager::appendTreeCreateFinish(const std::string&) {
    VL_ASSERT_COMPONENT_THREAD();
    _layoutAndSyncUI();
}

// An empty string asks for a style to be reset. Null, zero and other values are ordinary values.
bool VLComponentManager::isShouldReset(const platform::Value& value) {
    return value.isString() && value.string().empty();
}

// For {"color": "", "width": 10} the reset list gets "color" and the normal styles keep "width".
// Both results are cleared first, so a value that is no dictionary gives two empty ones.
void VLComponentManager::filterStyles(const platform::Value& styles, platform::Value& normalStyles,
                                      std::vector<std::string>& resetStyles) {
    normalStyles = platform::Value::dictionary();
    resetStyles.clear();
    if (auto dictionary = styles.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            if (isShouldReset(value)) {
                resetStyles.push_back(key);
            } else {
                normalStyles.asDictionary()->setObject(value, key);
            }
        }
    }
}

void VLComponentManager::updateStyles(const platform::Value& styles, const std::string& ref) {
    handleStyles(styles, ref, true);
}

void VLComponentManager::updatePseudoClassStyles(const platform::Value& styles, const std::string& ref) {
    handleStyles(styles, ref, false);
}

// Serves plain and pseudo-class updates alike. The flag reaches only the component-thread half;
// the main-thread half treats both the same.
void VLComponentManager::handleStyles(const platform::Value& styles, const std::string& ref, bool isUpdateStyles) {
    VL_ASSERT_COMPONENT_THREAD();
    auto component = vlComponentForRef(ref);
    if (!component) {
        return;
    }
    platform::Value normal;
    std::vector<std::string> reset;
    filterStyles(styles, normal, reset);
    component->_updateStylesOnComponentThread(normal, reset, isUpdateStyles);
    // The view side works on a copy, so the two threads do not share one dictionary.
    const platform::Value snapshot = normal.copy();
    // The component is held without asking whether the manager still lives: the styles are applied
    // even if the element has been removed in the meantime.
    _addUITask([component, snapshot, reset] {
        component->_updateStylesOnMainThread(snapshot, reset);
        component->readyToRender();
    });
}

// The mirror image of handleStyles for callers on the main thread: the view changes at once, and
// the tree follows in a block on the component thread.
void VLComponentManager::handleStyleOnMainThread(const platform::Value& styles,
                                                 const std::shared_ptr<VLComponent>& component, bool isUpdateStyles) {
    if (!component) {
        return;
    }
    platform::Value normal;
    std::vector<std::string> reset;
    filterStyles(styles, normal, reset);
    component->_updateStylesOnMainThread(normal.copy(), reset);
    component->readyToRender();
    // Posted, because the component's tree-side styles may be touched only on that thread. Until
    // the block runs, the view is ahead of the tree.
    VLPerformBlockOnComponentThread([component, normal, reset, isUpdateStyles] {
        component->_updateStylesOnComponentThread(normal, reset, isUpdateStyles);
    });
}

void VLComponentManager::updateAttributes(const platform::Value& given, const std::string& ref) {
    VL_ASSERT_COMPONENT_THREAD();
    auto component = vlComponentForRef(ref);
    platform::Value attributes = given;
    if (component && component->isTemplate()) {
        // A template's bound values are its bindings, as at creation: they reach no attribute reader.
        platform::Value rest = attributes.copy();
        // The split works on a copy and leaves the caller's attributes alone. Stored bindings are
        // touched only when the update brings new ones, and only in the attribute position.
        const platform::Value bindings = _extractBindings(rest);
        if (bindings.count() > 0) {
            component->_storeBindingsWithProps(platform::Value(), platform::Value(), bindings, platform::Value());
        }
        attributes = rest;
    }
    if (component) {
        component->_updateAttributesOnComponentThread(attributes);
    }
    std::weak_ptr<VLComponentManager> weak = weak_from_this();
    // Taken after the component-thread half, from the attributes without bindings, so the view
    // side does not see a bound value either.
    const platform::Value snapshot = attributes.copy();
    _addUITask([weak, component, snapshot] {
        if (weak.lock() && component) {
            component->_updateAttributesOnMainThread(snapshot);
            component->readyToRender();
        }
    });
}

// Registers the event on the tree side first and on the view later. An unknown ref is ignored
// without a log entry.
void VLComponentManager::addEvent(const std::string& eventName, const std::string& ref) {
    VL_ASSERT_COMPONENT_THREAD();
    auto component = vlComponentForRef(ref);
    if (!component) {
        return;
    }
    component->_addEventOnComponentThread(eventName);
    _addUITask([component, eventName] { component->_addEventOnMainThread(eventName); });
}

// The queue keeps this behind an earlier addEvent for the same name, so the view ends in the same
// state as the tree.
void VLComponentManager::removeEvent(const std::string& eventName, const std::string& ref) {
    VL_ASSERT_COMPONENT_THREAD();
    auto component = vlComponentForRef(ref);
    if (!component) {
        return;
    }
    component->_removeEventOnComponentThread(eventName);
    _addUITask([component, eventName] { component->_removeEventOnMainThread(eventName); });
}

// An unknown ref answers true here and false in the next method: both say that there is no
// transition to wait for.
bool VLComponentManager::isTransitionNoneOfComponent(const std::string& ref) {
    auto component = vlComponentForRef(ref);
    return component ? component->_isTransitionNone() : true;
}

bool VLComponentManager::hasTransitionPropertyInStyles(const platform::Value& styles, const std::string& ref) {
    auto component = vlComponentForRef(ref);
    return component && component->_hasTransitionPropertyInStyles(styles);
}

// Takes the frame found for one component by the layout pass. The tree side is updated at once;
// the view follows through a queued task, and only if something has changed.
void VLComponentManager::layoutComponent(const std::shared_ptr<VLComponent>& component, const platform::Rect& frame,
                                         bool isRTL, double innerMainSize) {
    VL_ASSERT_COMPONENT_THREAD();
    if (!component) {
        return;
    }
    component->_setIsLayoutRTL(isRTL);
    if (component == rootComponent_) {
        std::weak_ptr<VLSDKInstance> weakInstance = vellInstance_;
        const platform::Size size = frame.size;
        // Goes straight to the main thread and past the task queue, so an open batch does not hold
        // back the size of the page itself.
        VLPerformBlockOnMainThread([weakInstance, size] {
            auto instance = weakInstance.lock();
            auto rootView = instance ? instance->rootView() : nullptr;
            if (!rootView || instance->isRootViewFrozen()) {
                return;
            }
            // Both sizes must match for the frame to be left alone. A layout that settles on the
            // size it started from thus causes no further frame change.
            if (instance->frame().size == size && rootView->frame().size == size) {
                return;
            }
            // Only the size is replaced; the root view keeps the position its host gave it.
            platform::Rect rootFrame = rootView->frame();
            rootFrame.size = size;
            rootView->setFrame(rootFrame);
        });
    }
    const double currentInner = component->_getInnerContentMainSize();
    // A negative stored size means the inner content has no say: with -1 stored, a new 300 alone
    // is no change, while with 200 stored it is.
    if (component->_isCalculatedFrameChanged(frame) || (currentInner >= 0 && currentInner != innerMainSize)) {
        // Both values must be stored before _frameDidCalculated runs, so that it sees the new
        // geometry.
        component->_assignCalculatedFrame(frame);
        component->_assignInnerContentMainSize(innerMainSize);
        component->_frameDidCalculated(true);
        _addUITask([component] { component->_layoutDidFinish(); });
    } else {
        // Told about an unchanged frame as well, but no view task is queued, which keeps repeated
        // passes cheap.
        component->_frameDidCalculated(false);
    }
}

void VLComponentManager::layoutComponent(const std::shared_ptr<VLComponent>& component) {
    if (component) {
        component->_layoutPlatform();
    }
}

void VLComponentManager::scrollToComponent(const std::string& ref, const platform::Value& options) {
    VL_ASSERT_COMPONENT_THREAD();
    auto component = vlComponentForRef(ref);
    // A component outside any scroller has nothing to scroll, and the call ends quietly, just as
    // for an unknown ref.
    auto scroller = component ? component->ancestorScroller() : nullptr;
    if (!scroller) {
        return;
    }
    // Missing options mean no extra offset and an animated scroll.
    const double offset = options["offset"] ? options["offset"].doubleValue() : 0;
    const bool animated = options["animated"] ? options["animated"].boolValue() : true;
    _addUITask([scroller, component, offset, animated] { scroller->scrollToComponent(component, offset, animated); });
}

void VLComponentManager::createFinish() {
    VL_ASSERT_COMPONENT_THREAD();
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance_;
    // Queued, so that the points are recorded only after the view tasks queued before it have run.
    _addUITask([weakInstance] {
        auto instance = weakInstance.lock();
        if (!instance) {
            return;
        }
        VLMonitor::performancePointDidEndWithInstance(kPerformanceFirstScreenRender, instance);
        VLMonitor::performancePointDidEndWithInstance(kPerformanceWholeRender, instance);
        VLMonitor::monitoringPointDidSuccess(kMonitorJsBridge, std::nullopt);
        VLMonitor::monitoringPointDidSuccess(kMonitorDomModule, std::nullopt);
    });
    // Done at once on the component thread, and so normally ahead of the points in the task above.
    if (auto instance = vellInstance()) {
        instance->updatePerDicAfterCreateFinish();
    }
}

void VLComponentManager::updateFinish() {
    VL_ASSERT_COMPONENT_THREAD();
    // Looked up here because the table may be used only on this thread. The task holds the result,
    // and without a root the callback gets a null view.
    auto root = vlComponentForRef("_root");
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance_;
    _addUITask([weakInstance, root] {
        auto instance = weakInstance.lock();
        if (instance && instance->updateFinish()) {
            instance->updateFinish()(root ? root->view() : nullptr);
        }
    });
}

// Works like updateFinish, with the callback for a refresh.
void VLComponentManager::refreshFinish() {
    VL_ASSERT_COMPONENT_THREAD();
    auto root = vlComponentForRef("_root");
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance_;
    _addUITask([weakInstance, root] {
        auto instance = weakInstance.lock();
        if (instance && instance->refreshFinish()) {
            instance->refreshFinish()(root ? root->view() : nullptr);
        }
    });
}

void VLComponentManager::renderFinish() {
    VL_ASSERT_COMPONENT_THREAD();
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance_;
    // Runs behind the page's queued view tasks. The performance record and the interaction time
    // are settled first, so the render callback at the end already finds them.
    _addUITask([weakInstance] {
        auto instance = weakInstance.lock();
        if (!instance) {
            return;
        }
        if (instance->performance()) {
            instance->performance()->onInstanceRenderSuccess(instance);
        }
        // Pages of the "SkielQuor" plug-in are interactive once rendered: their interaction time is
        // now, and later interaction stages no longer move it.
        if (VLSkielPluginManager::nameOf(instance->renderPlugin()).value_or("") == kSkielQuorPlugin) {
            instance->apmInstance()->forceSetInteractionTime(VLUtility::getUnixFixTimeMillis());
        }
        if (instance->renderFinish()) {
            instance->renderFinish()(instance->rootView());
        }
    });
}

// Has to be called on the component thread like the others, since _addUITask asserts it. The error
// waits its turn behind the view work queued earlier.
void VLComponentManager::renderFailed(const platform::Error& error) {
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance_;
    _addUITask([weakInstance, error] {
        auto instance = weakInstance.lock();
        if (instance && instance->onFailed()) {
            instance->onFailed()(error);
        }
    });
}

// Takes the page apart: ticks stop first, then each live component loses its core handle, and the
// views and unrun tasks go to the main thread. The manager is left with an empty table and queue.
void VLComponentManager::unload() {
    VL_ASSERT_COMPONENT_THREAD();
    invalidate();
    _stopDisplayLink();
    std::vector<std::shared_ptr<VLComponent>> components;
    for (const auto& [ref, weak] : indexDict_) {
        // The table may still hold entries whose components are gone; those are passed over.
        if (auto component = weak.lock()) {
            component->_setRenderObject(nullptr);
            components.push_back(std::move(component));
        }
    }
    // The views are unloaded on the main thread, and the tree is released there after them: a component
    // holding a view is destroyed on the main thread.
    auto root = std::make_shared<std::shared_ptr<VLComponent>>(rootComponent_);
    auto held = std::make_shared<std::vector<std::shared_ptr<VLComponent>>>(std::move(components));
    // Every component is unloaded before any of the references held here is dropped, so a parent's
    // release cannot take a child away before its turn.
    platform::DispatchQueue::main()->async([root, held] {
        for (const auto& component : *held) {
            component->_unloadViewWithReusing(false);
        }
        held->clear();
        root->reset();
    });
    rootComponent_.reset();
    indexDict_.clear();
    {
        // This list has a lock of its own, because unlike the table it may be used from other
        // threads.
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        fixedComponents_.clear();
    }
    // Tasks still queued hold components; they are released on the main thread too.
    auto pending = std::make_shared<std::deque<VLUITaskRef>>(std::move(uiTaskQueue_));
    // A moved-from deque is valid but its content is unspecified; clearing it makes the published
    // count of 0 certain.
    uiTaskQueue_.clear();
    _publishUITaskCount();
    if (!pending->empty()) {
        // The tasks are released without being run, and an empty queue posts nothing.
        platform::DispatchQueue::main()->async([pending] { pending->clear(); });
    }
}

std::shared_ptr<VLComponentInterface> VLComponentManager::componentForRef(const std::string& ref) {
    return vlComponentForRef(ref);
}

// Entries of destroyed components are erased as they are met. A look-up may therefore change the
// table and needs the component thread just as an insertion does.
std::shared_ptr<VLComponent> VLComponentManager::vlComponentForRef(const std::string& ref) {
    auto it = indexDict_.find(ref);
    if (it == indexDict_.end()) {
        return nullptr;
    }
    auto component = it->second.lock();
    if (!component) {
        indexDict_.erase(it);
    }
    return component;
}

std::shared_ptr<VLComponent> VLComponentManager::componentForRoot() const {
    return rootComponent_;
}

// Counts table entries, including those whose component is gone but has not been looked up since.
size_t VLComponentManager::numberOfComponents() {
    return indexDict_.size();
}

// An existing entry under the same ref is replaced. The table does not own the component, so the
// caller must keep it alive.
void VLComponentManager::addComponentToIndexDictForRef(const std::shared_ptr<VLComponent>& component,
                                                       const std::string& ref) {
    indexDict_[ref] = component;
}

void VLComponentManager::removeComponentForRef(const std::string& ref) {
    indexDict_.erase(ref);
}

// Duplicates are not filtered: a component added twice is listed twice until it is removed.
void VLComponentManager::addFixedComponent(const std::shared_ptr<VLComponent>& component) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    fixedComponents_.push_back(component);
}

// The raw pointer is only compared and not followed, so it may belong to a component that is being
// destroyed. Expired entries go in the same sweep, as does every duplicate.
void VLComponentManager::removeFixedComponent(const VLComponent* component) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    std::erase_if(fixedComponents_, [component](const std::weak_ptr<VLComponent>& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == component;
    });
}

// Returns strong references, so the list stays usable after the lock is released. Expired entries
// are skipped here and left for the next removal.
std::vector<std::shared_ptr<VLComponent>> VLComponentManager::fixedComponents() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    std::vector<std::shared_ptr<VLComponent>> live;
    for (const auto& weak : fixedComponents_) {
        if (auto strong = weak.lock()) {
            live.push_back(std::move(strong));
        }
    }
    return live;
}

// Walks the tree level by level: the root, then its children, then all grandchildren. Setting the
// flag ends the whole walk, not just the current branch.
void VLComponentManager::enumerateComponents(const ComponentBlock& block) {
    if (!block || !rootComponent_) {
        return;
    }
    std::vector<std::shared_ptr<VLComponent>> generation{rootComponent_};
    while (!generation.empty()) {
        std::vector<std::shared_ptr<VLComponent>> next;
        for (const auto& component : generation) {
            bool stop = false;
            block(component, &stop);
            if (stop) {
                return;
            }
            // The children are moved out of the list that subcomponents() returns, so it has to go
            // on returning a list made for the caller. With a reference to the component's own
            // list, this loop would empty the tree.
            for (auto& child : component->subcomponents()) {
                next.push_back(std::move(child));
            }
        }
        generation.swap(next);
    }
}

// The visitor can be captured by reference because the walk is over before this method returns.
void VLComponentManager::enumerateComponentsUsingBlock(const ComponentVisitor& visitor) {
    if (!visitor) {
        return;
    }
    enumerateComponents(
        [&visitor](const std::shared_ptr<VLComponent>& component, bool* stop) { visitor(component, stop); });
}
