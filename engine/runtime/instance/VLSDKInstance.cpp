/*
 * Sets up one page's runtime record, guards its state for use from several threads and releases it
 * at the end. create builds the object, then setUp picks scheme and render type, draws an id,
 * stores the page in the manager and makes its performance and APM records. Methods that go on to
 * the core bridge or the component manager copy what they need under mutex_ and make the call
 * after releasing it. The id counter and the last page info are shared by all pages of the
 * process, each under its own mutex.
 */
#include "engine/runtime/instance/VLSDKInstance.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/instance/VLModuleEvents.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"

#include "platform/ui/ViewController.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace {

// Ids are the counter modulo 2^20; the counter steps by 2, so a full cycle holds 2^19 ids.
constexpr int64_t kIdModulus = int64_t{1} << 20;
// 2^20 is 1048576, so a cycle has 524288 steps of 2. One try more would only test the first id
// again.
constexpr int64_t kIdsPerCycle = kIdModulus / 2;
constexpr double kDefaultViewportWidth = 750;

// State shared by every page. The two mutexes are independent, so reading the last page info never
// waits for an id search.
struct ProcessState {
    std::mutex counterMutex;
    int64_t counter = 0;
    std::mutex lastPageInfoMutex;
    platform::Value lastPageInfo;
};

ProcessState& process() {
    // Built on the first call; the language makes the initialization of a local static
    // thread-safe, so no page needs to set it up.
    static platform::Immortal<ProcessState> state;
    return state.get();
}

std::string pointerText(const void* pointer) {
    // 32 characters hold "0x", the 16 hex digits of a 64-bit address and the terminator. A null
    // pointer usually prints as "0x0".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(pointer));
    return buffer;
}

double nowMillis() {
    // The media clock counts in seconds, so a reading of 12.5 becomes 12500. VLPerformance takes
    // its times the same way, which makes the two comparable.
    return platform::Clock::current()->mediaTime() * 1000;
}

} // namespace

// Does no set-up, because shared_from_this cannot be used before make_shared has returned; create
// calls setUp for that.
VLSDKInstance::VLSDKInstance(Key) {}

VLSDKInstance::~VLSDKInstance() {
    // The release: the alternative render object shut down, the listeners cleared, the observers removed.
    if (ferrulRender_) {
        // The render object is shut down first, while the rest of the page's members still exist.
        ferrulRender_->shutdown();
    }
    moduleEvents_.reset();
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& token : observers_) {
        // Each token must be given back here, or the notification center would keep an observer
        // for a page that is gone.
        center.removeObserver(token);
    }
}

std::shared_ptr<VLSDKInstance> VLSDKInstance::create() {
    return create(kPlatformRenderType);
}

// Two steps are needed: setUp stores shared_from_this() in the manager, which works only once a
// shared pointer owns the object. A page should be made through here, since other methods use
// members that setUp creates.
std::shared_ptr<VLSDKInstance> VLSDKInstance::create(const std::string& renderType) {
    auto instance = std::make_shared<VLSDKInstance>(Key());
    instance->setUp(renderType);
    return instance;
}

std::string VLSDKInstance::nextInstanceId(bool custom) {
    ProcessState& state = process();
    // Held for the whole search, so two threads creating pages cannot draw the same counter value,
    // even though an id counts as taken in the manager only after setUp has stored the page. The
    // manager lookup below runs under this lock.
    std::lock_guard<std::mutex> guard(state.counterMutex);
    std::string id;
    // After 2^19 instances the ids come round again; one still held by a live page is skipped, so two
    // live pages never share an id. A full cycle of live ids cannot happen in practice; should it, the
    // last id tried is used.
    for (int64_t tries = 0; tries < kIdsPerCycle; ++tries) {
        // While the counter is even, platform pages get even ids and custom pages odd ones. At
        // counter 6 that is "6" or "7", and either way the counter moves on to 8. At 1048576 the
        // remainder is 0 and the ids start over.
        int64_t value = state.counter % kIdModulus + (custom ? 1 : 0);
        state.counter += 2;
        id = std::to_string(value);
        if (!VLSDKManager::instanceForID(id)) {
            break;
        }
    }
    return id;
}

// The order matters: the render type decides the parity of the id, the id keys the page argument
// and the manager entry, and the manager entry needs a shared pointer that already owns this
// object.
void VLSDKInstance::setUp(const std::string& renderType) {
    // Dark needs both the support switch and a dark system; with either missing the page is light.
    schemeName_ = VLUtility::isDarkSchemeSupportEnabled() && VLUtility::isSystemInDarkScheme() ? "dark" : "light";
    // The next environment handed to scripts must match this page's scheme.
    if (VLUtility::isEnvironmentUsingDarkScheme() != (schemeName_ == "dark")) {
        VLBridgeManagerInterface::shared()->resetEnvironment();
    }
    autoInvertingBehavior_.store(0);
    appearState_.store(true);

    std::string type = renderType;
    bool custom = false;
    // The platform type needs no lookup. Any other type must be among those the custom page bridge
    // offers, otherwise the page falls back to the platform type and gets a platform id.
    if (type != kPlatformRenderType) {
        auto offered = VLCustomPageBridgeInterface::shared()->getAvailableCustomRenderTypes();
        if (offered.count(type) != 0) {
            custom = true;
        } else {
            VL_LOG_ERROR("Unsupported render type '%@'. Regress to platform target.", type);
            type = kPlatformRenderType;
        }
    }
    renderType_ = type;
    instanceId_ = nextInstanceId(custom);
    // Only custom pages announce their render type to the core. The argument is filed under the
    // page id, so the id has to be drawn first.
    if (custom) {
        VLCoreBridgeInterface::shared()->setPageArgument(instanceId_, "renderType", renderType_);
    }
    VL_LOG_INFO("Create instance: %@, render type: %@", instanceId_, renderType_);

    // From here on the id counts as taken, and nextInstanceId skips it for as long as the manager
    // finds this page.
    VLSDKManager::storeInstance(shared_from_this(), instanceId_);

    {
        // The page can already be found by its id at this point, so the guarded fields are reset
        // under their lock.
        std::lock_guard<std::mutex> guard(mutex_);
        bizType_.clear();
        pageName_.clear();
        canalParams_ = platform::Value::dictionary();
        styleConfigs_ = platform::Value::dictionary();
        attrConfigs_ = platform::Value::dictionary();
    }
    trackComponent_.store(false);
    performanceCommit_.store(false);
    useBackupJsThread_.store(false);
    useReactor_.store(false);
    moduleInstances_ = VLThreadSafeMutableDictionary::create();
    observeModuleEvents();
    observeApplication();
    performanceDict_ = VLThreadSafeMutableDictionary::create();
    // updatePerDicAfterCreateFinish and updatePerDicBeforExit use this record without a null test
    // and so depend on setUp having run. It is held by a shared pointer because VLPerformance
    // posts blocks with a weak reference to itself.
    performance_ = std::make_shared<VLPerformance>();
    apmInstance_ = std::make_shared<VLApmForInstance>();
}

std::string VLSDKInstance::description() const {
    std::string url;
    const void* root = nullptr;
    {
        // The URL text and the root pointer are taken together under the lock; the text is put
        // together after it is released. A page without a script URL shows "(null)".
        std::lock_guard<std::mutex> guard(mutex_);
        url = scriptURL_ ? scriptURL_->absoluteString() : "(null)";
        root = rootView_.get();
    }
    return "<VLSDKInstance: " + pointerText(this) + "; id = " + instanceId_ + "; rootView = " + pointerText(root) +
           "; url= " + url + ">";
}

platform::Value VLSDKInstance::naviBarStyles() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Without stored styles the answer is an empty value, not a value wrapping a null dictionary.
    return naviBarStyles_ ? platform::Value(std::static_pointer_cast<platform::Dictionary>(naviBarStyles_))
                          : platform::Value();
}

// A dictionary replaces the stored entries and anything else clears the styles. An existing
// dictionary object is refilled, not exchanged, so code already holding it sees the new entries.
void VLSDKInstance::setNaviBarStyles(const platform::Value& styles) {
    std::shared_ptr<VLThreadSafeMutableDictionary> kept;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!styles.isDictionary()) {
            // `kept` is declared outside the guarded block, so the old dictionary is released only
            // after the mutex is free.
            kept = std::move(naviBarStyles_);
            naviBarStyles_.reset();
            return;
        }
        if (!naviBarStyles_) {
            naviBarStyles_ = VLThreadSafeMutableDictionary::create();
        }
        kept = naviBarStyles_;
    }
    // The dictionary locks itself; the entries are copied outside the instance's lock.
    const auto entries = styles.asDictionary()->allEntries();
    // The entries were read before this clear, so they survive even if `styles` wraps the very
    // dictionary being refilled.
    kept->removeAllObjects();
    for (const auto& [key, value] : entries) {
        kept->setObject(value, key);
    }
}

// Plain guarded fields.

#define VL_GUARDED_FIELD(Type, getter, setter, member)                                                                 \
    Type VLSDKInstance::getter() const {                                                                               \
        std::lock_guard<std::mutex> guard(mutex_);                                                                     \
        return member;                                                                                                 \
    }                                                                                                                  \
    void VLSDKInstance::setter(const Type& value) {                                                                    \
        [[maybe_unused]] Type old;                                                                                     \
        {                                                                                                              \
            std::lock_guard<std::mutex> guard(mutex_);                                                                 \
            old = std::move(member);                                                                                   \
            member = value;                                                                                            \
        }                                                                                                              \
    }

// Each getter returns a copy made under the lock, so a caller can run a returned block without
// holding it. Each setter moves the previous value into `old`, which outlives the guard:
// destroying a view or a block's captures may run other code, and that code could deadlock if it
// came back to this page while mutex_ was held. The setters named store... write only the field.
VL_GUARDED_FIELD(std::string, pageName, setPageName, pageName_)
VL_GUARDED_FIELD(std::string, bizType, setBizType, bizType_)
VL_GUARDED_FIELD(std::optional<std::string>, mainBundleString, setMainBundleString, mainBundleString_)
VL_GUARDED_FIELD(std::optional<std::string>, bundleType, setBundleType, bundleType_)
VL_GUARDED_FIELD(platform::Value, userInfo, setUserInfo, userInfo_)
VL_GUARDED_FIELD(platform::Value, containerInfo, setContainerInfo, containerInfo_)
VL_GUARDED_FIELD(platform::Value, continerInfo, setContinerInfo, continerInfo_)
VL_GUARDED_FIELD(platform::Value, properties, setProperties, properties_)
VL_GUARDED_FIELD(std::optional<std::string>, callCreateInstanceContext, setCallCreateInstanceContext,
                 callCreateInstanceContext_)
VL_GUARDED_FIELD(std::optional<std::string>, createInstanceContextResult, setCreateInstanceContextResult,
                 createInstanceContextResult_)
VL_GUARDED_FIELD(std::optional<std::string>, executeQuorApiResult, setExecuteQuorApiResult, executeQuorApiResult_)
VL_GUARDED_FIELD(std::string, parentNodeRef, setParentNodeRef, parentNodeRef_)
VL_GUARDED_FIELD(std::shared_ptr<platform::View>, rootView, setRootView, rootView_)
VL_GUARDED_FIELD(platform::Rect, frame, storeFrame, frame_)
VL_GUARDED_FIELD(platform::Size, screenSize, storeScreenSize, screenSize_)
VL_GUARDED_FIELD(std::string, schemeName, storeSchemeName, schemeName_)
VL_GUARDED_FIELD(VLSDKInstance::ViewBlock, onCreate, setOnCreate, onCreate_)
VL_GUARDED_FIELD(VLSDKInstance::ViewBlock, onLayoutChange, setOnLayoutChange, onLayoutChange_)
VL_GUARDED_FIELD(VLSDKInstance::ViewBlock, renderFinish, setRenderFinish, renderFinish_)
VL_GUARDED_FIELD(VLSDKInstance::ViewBlock, refreshFinish, setRefreshFinish, refreshFinish_)
VL_GUARDED_FIELD(VLSDKInstance::ViewBlock, updateFinish, setUpdateFinish, updateFinish_)
VL_GUARDED_FIELD(VLSDKInstance::FailedBlock, onFailed, setOnFailed, onFailed_)
VL_GUARDED_FIELD(VLSDKInstance::ExceptionBlock, onJSRuntimeException, setOnJSRuntimeException, onJSRuntimeException_)
VL_GUARDED_FIELD(VLSDKInstance::DownloadedBlock, onJSDownloadedFinish, setOnJSDownloadedFinish, onJSDownloadedFinish_)
VL_GUARDED_FIELD(VLSDKInstance::TerminateBlock, onRenderTerminateWhenJSDownloadedFinish,
                 setOnRenderTerminateWhenJSDownloadedFinish, onRenderTerminateWhenJSDownloadedFinish_)
VL_GUARDED_FIELD(VLSDKInstance::ProgressBlock, onRenderProgress, setOnRenderProgress, onRenderProgress_)
VL_GUARDED_FIELD(VLSDKInstance::InstanceBlock, instanceCallback, setInstanceCallback, instanceCallback_)
VL_GUARDED_FIELD(VLSDKInstance::ScrollBlock, onScroll, setOnScroll, onScroll_)

#undef VL_GUARDED_FIELD

#define VL_WEAK_FIELD(Type, getter, setter, member)                                                                    \
    std::shared_ptr<Type> VLSDKInstance::getter() const {                                                              \
        std::lock_guard<std::mutex> guard(mutex_);                                                                     \
        return member.lock();                                                                                          \
    }                                                                                                                  \
    void VLSDKInstance::setter(const std::shared_ptr<Type>& value) {                                                   \
        std::lock_guard<std::mutex> guard(mutex_);                                                                     \
        member = value;                                                                                                \
    }

VL_WEAK_FIELD(platform::ViewController, viewController, setViewController, viewController_)
VL_WEAK_FIELD(void, pageObject, setPageObject, pageObject_)
VL_WEAK_FIELD(VLRenderPluginProtocol, renderPlugin, setRenderPlugin, renderPlugin_)

#undef VL_WEAK_FIELD

std::optional<std::string> VLSDKInstance::viewControllerClassName() const {
    // The getter turns the weak reference into a shared one, which keeps the controller alive
    // while its type is read. Without a controller there is no name.
    auto controller = viewController();
    if (!controller) {
        return std::nullopt;
    }
    // The dynamic type's name, without the platform's namespace, as the platform names its classes.
    const platform::ViewController& object = *controller;
    const char* mangled = typeid(object).name();
    int status = 0;
    // The demangler allocates its result with malloc, so the pointer must release it with free.
    // Status 0 means success; otherwise the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: "platform::ViewController" becomes "ViewController", while a class from another
    // namespace keeps its full name.
    if (name.rfind("platform::", 0) == 0) {
        name.erase(0, std::string("platform::").size());
    }
    return name;
}

double VLSDKInstance::viewportWidth() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return viewportWidth_;
}

void VLSDKInstance::storeViewportWidth(double width) {
    // Only the field changes; the core is not told here. pixelScaleFactor reads the new width at
    // its next call.
    std::lock_guard<std::mutex> guard(mutex_);
    viewportWidth_ = width;
}

platform::Value VLSDKInstance::canalParams() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return canalParams_;
}

platform::Value VLSDKInstance::styleConfigs() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return styleConfigs_;
}

platform::Value VLSDKInstance::attrConfigs() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return attrConfigs_;
}

std::optional<platform::URL> VLSDKInstance::scriptURL() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return scriptURL_;
}

void VLSDKInstance::setScriptURL(const std::optional<platform::URL>& url) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        scriptURL_ = url;
    }
    // The core is told after the lock is released, so the bridge may read this page's fields
    // without deadlock.
    VLCoreBridgeInterface::shared()->setPageArgument(instanceId_, "url", url ? url->absoluteString() : "");
}

std::shared_ptr<VLSDKInstance> VLSDKInstance::parentInstance() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // The parent is held weakly: an embedded page does not keep it alive, and the answer is null
    // once the parent is gone.
    return parentInstance_.lock();
}

void VLSDKInstance::setParentInstance(const std::shared_ptr<VLSDKInstance>& parent) {
    VL_LOG_INFO("Embed instance %@ into parent instance %@", instanceId_,
                parent ? platform::Value(parent->instanceId()) : platform::Value());
    std::lock_guard<std::mutex> guard(mutex_);
    parentInstance_ = parent;
}

double VLSDKInstance::pixelScaleFactor() const {
    platform::Size required = screenSize();
    double viewport = viewportWidth();
    // A positive screen width set for the page goes before the device's width. For a width of 375
    // and a viewport of 750 the factor is 0.5; a viewport of 0 or less counts as 750, so the
    // divisor is always positive.
    double width = required.width > 0 ? required.width : VLCoreBridgeInterface::shared()->getDeviceSize().width;
    double units = viewport > 0 ? viewport : kDefaultViewportWidth;
    return width / units;
}

void VLSDKInstance::setPageArgument(const std::string& key, const std::string& value) {
    // The block carries copies of the id and the texts, not the page, so it stays valid if the
    // page is released before the component thread gets to it.
    std::string id = instanceId_;
    VLPerformBlockOnComponentThread(
        [id, key, value] { VLCoreBridgeInterface::shared()->setPageArgument(id, key, value); });
}

void VLSDKInstance::setPageKeepRawCssStyles() {
    setPageArgument("reserveCssStyles", "true");
}

void VLSDKInstance::isKeepingRawCssStyles(BoolBlock block) {
    // An empty std::function would throw when called, so nothing is posted for one.
    if (!block) {
        return;
    }
    std::string id = instanceId_;
    // The answer comes through the block on the component thread, so callers must not expect it
    // when this method returns.
    VLPerformBlockOnComponentThread(
        [id, block = std::move(block)] { block(VLCoreBridgeInterface::shared()->isKeepingRawCssStyles(id)); });
}

// Makes the manager on first use and returns the same one afterwards. componentForRef,
// numberOfComponents and enumerateComponentsUsingBlock never make one, so asking about a page
// without components has no side effect.
std::shared_ptr<VLComponentManagerInterface> VLSDKInstance::componentManager() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (componentManager_) {
            return componentManager_;
        }
    }
    // The factory is the components' code: it runs without the instance's lock. Should two threads race
    // here, the first manager stored is the one kept.
    auto made = VLComponentManagerInterface::make(shared_from_this());
    // `made` is declared before this guard, so a manager that lost the race is destroyed after the
    // mutex has been released.
    std::lock_guard<std::mutex> guard(mutex_);
    if (!componentManager_) {
        componentManager_ = std::move(made);
    }
    return componentManager_;
}

std::shared_ptr<VLComponentInterface> VLSDKInstance::componentForRef(const std::string& ref) {
    std::shared_ptr<VLComponentManagerInterface> manager;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        manager = componentManager_;
    }
    // The copied pointer keeps the manager alive during the call, which runs without the page's
    // lock. Without a manager no component is found.
    return manager ? manager->componentForRef(ref) : nullptr;
}

size_t VLSDKInstance::numberOfComponents() {
    std::shared_ptr<VLComponentManagerInterface> manager;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        manager = componentManager_;
    }
    return manager ? manager->numberOfComponents() : 0;
}

void VLSDKInstance::enumerateComponentsUsingBlock(
    const std::function<void(const std::shared_ptr<VLComponentInterface>& component, bool* stop)>& block) {
    std::shared_ptr<VLComponentManagerInterface> manager;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        manager = componentManager_;
    }
    if (manager && block) {
        // The caller's block runs without mutex_ held, so it may use this page's getters.
        manager->enumerateComponentsUsingBlock(block);
    }
}

void VLSDKInstance::updatePerDicAfterCreateFinish() {
    // Throws std::bad_weak_ptr if no shared pointer owns the page, so this must not be called from
    // the destructor. The same holds for updatePerDicBeforExit.
    auto self = shared_from_this();
    VLMonitor::performanceFinishWithState(2, self);
    performance_->setJsCreateFinishTime(nowMillis());
    isJSCreateFinish_.store(true);
    // All counters are read into the array before the first is reported, so what the monitor does
    // in between does not change the values. Each is loaded separately, so together they are not a
    // snapshot of one instant.
    const std::pair<int, double> points[] = {
        {10, performance_->callJsNum()},       {9, performance_->callJsTime()},
        {12, performance_->fsCallNativeNum()}, {11, performance_->fsCallNativeTime()},
        {14, performance_->fsReqNetNum()},     {18, performance_->timerNum()},
    };
    for (const auto& [tag, value] : points) {
        VLMonitor::performancePointDidSetValueWithInstance(tag, value, self);
    }
}

void VLSDKInstance::updatePerDicBeforExit() {
    auto self = shared_from_this();
    // These values can still grow after script creation has finished, for instance with each view
    // that loads, and are therefore read at the end of the page.
    const std::pair<int, double> points[] = {
        {15, performance_->cellExceedNum()},       {16, performance_->maxVdomDeep()},
        {17, performance_->imgWrongSizeNum()},     {19, performance_->interactionTime()},
        {23, performance_->componentCount()},      {24, performance_->componentCreateTime()},
        {21, performance_->interactionAddCount()}, {22, performance_->interactionLimitAddOpCount()},
        {25, performance_->newFsRenderTime()},
    };
    for (const auto& [tag, value] : points) {
        VLMonitor::performancePointDidSetValueWithInstance(tag, value, self);
    }
}

platform::Value VLSDKInstance::lastPageInfo() {
    ProcessState& state = process();
    std::lock_guard<std::mutex> guard(state.lastPageInfoMutex);
    // Callers get a copy made under the lock, not the stored value itself.
    return state.lastPageInfo.copy();
}

void VLSDKInstance::setLastPageInfo(const platform::Value& info) {
    platform::Value copy = info.copy();
    ProcessState& state = process();
    std::lock_guard<std::mutex> guard(state.lastPageInfoMutex);
    // The swap leaves the previous info in `copy`, which is declared before the guard and so
    // destroyed after the lock is released. The copying was also done before locking.
    std::swap(state.lastPageInfo, copy);
}

void VLSDKInstance::setInstanceCounterForTesting(int64_t value) {
    ProcessState& state = process();
    std::lock_guard<std::mutex> guard(state.counterMutex);
    state.counter = value;
}

void VLSDKInstance::resetForTesting() {
    // Puts both pieces of process-wide state back to their starting values. Pages still stored in
    // the manager keep their ids, and nextInstanceId steps over those.
    setInstanceCounterForTesting(0);
    setLastPageInfo(platform::Value());
}
