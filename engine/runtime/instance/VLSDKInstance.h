#pragma once
// One page of the page engine: its id and render type, the fields hosts and the engine read and write,
// its callbacks, rendering from a URL, text or data, sizes and page arguments passed to the core, state
// broadcasts, destruction across the caller's, the component and the main thread, global and module
// events, the light or dark scheme, and the render-time commits to the monitor.
//
// The instance enters the instance table when it is made and stays there until its destruction ends.

#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLApmForInstance;
class VLBridgeProtocol;
class VLClassObject;
class VLModuleEvents;
class VLModuleMethod;
class VLObject;
class VLComponentInterface;
class VLComponentManagerInterface;
class VLPerformance;
class VLRenderPluginProtocol;
class VLDarkSchemeProtocol;
class VLFerrulRender;
class VLResourceLoader;
class VLResourceRequest;

namespace platform {
class HTTPURLResponse;
class URLRequest;
} // namespace platform

class VLSDKInstance : public std::enable_shared_from_this<VLSDKInstance> {
public:
    static constexpr const char* kPlatformRenderType = "platform";

    using ViewBlock = std::function<void(const std::shared_ptr<platform::View>& view)>;
    using FailedBlock = std::function<void(const platform::Error& error)>;
    using ExceptionBlock = std::function<void(const std::shared_ptr<VLJSExceptionInfo>& exception)>;
    // Response and request are null when the download had none; the error is empty on success.
    using DownloadedBlock =
        std::function<void(const platform::HTTPURLResponse* response, const platform::URLRequest* request,
                           const platform::Value& data, const platform::Error& error)>;
    using TerminateBlock = std::function<bool(const platform::HTTPURLResponse* response,
                                              const platform::URLRequest* request, const platform::Value& data)>;
    using ProgressBlock = std::function<void(const platform::Rect& cellFrame)>;
    using InstanceBlock = std::function<void(const std::shared_ptr<VLSDKInstance>& instance, int64_t number,
                                             const std::shared_ptr<VLComponentInterface>& component)>;
    // The root scroller's content offset in points, at every scroll callback.
    using ScrollBlock = std::function<void(const platform::Point& contentOffset)>;
    using BoolBlock = std::function<void(bool value)>;

    // `init`: a platform page.
    static std::shared_ptr<VLSDKInstance> create();
    // `initWithRenderType:`: a render type the custom-page bridge offers gets an odd id; an unknown one is
    // logged and becomes "platform". The instance answered is already in the instance table.
    static std::shared_ptr<VLSDKInstance> create(const std::string& renderType);

    struct Key {
        explicit Key() = default;
    };
    explicit VLSDKInstance(Key);
    ~VLSDKInstance();
    VLSDKInstance(const VLSDKInstance&) = delete;
    VLSDKInstance& operator=(const VLSDKInstance&) = delete;

    // "<VLSDKInstance: 0x…; id = …; rootView = 0x…; url= …>".
    std::string description() const;

    // Identity.
    const std::string& instanceId() const { return instanceId_; }
    const std::string& renderType() const { return renderType_; }
    bool isCustomRenderType() const { return renderType_ != kPlatformRenderType; }

    // Texts and values. Setting the script URL also sets the core page argument "url" to its absolute
    // text, through the core bridge on the calling thread.
    std::optional<platform::URL> scriptURL() const;
    void setScriptURL(const std::optional<platform::URL>& url);
    // A URL text of the page made loadable: resolved against the script URL (retried percent-encoded for a
    // URL query when it does not parse); taken on its own without a script URL, and for a "//" text on a
    // page loaded from a file. None for no text or no URL.
    std::optional<platform::URL> completeURL(const std::optional<std::string>& text) const;
    std::string pageName() const;
    void setPageName(const std::string& name);
    std::string bizType() const;
    void setBizType(const std::string& type);
    std::optional<std::string> mainBundleString() const;
    void setMainBundleString(const std::optional<std::string>& text);
    // The last bundle text rendered.
    std::optional<std::string> bundleTemplate() const { return mainBundleString(); }
    std::optional<std::string> bundleType() const;
    void setBundleType(const std::optional<std::string>& type);
    // Mutable dictionary or nil; read and replaced under the instance's lock.
    platform::Value userInfo() const;
    void setUserInfo(const platform::Value& userInfo);
    platform::Value containerInfo() const;
    void setContainerInfo(const platform::Value& info);
    // A second host-information slot, read by the APM record; kept apart from containerInfo.
    platform::Value continerInfo() const;
    void setContinerInfo(const platform::Value& info);
    platform::Value canalParams() const;
    platform::Value properties() const;
    void setProperties(const platform::Value& properties);
    // The navigation-bar description components keep for an embedding container: nil until set, then a
    // locked dictionary (written on the component thread, read on the main thread). Setting a dictionary
    // empties the kept one and copies the entries in, so a reader's reference never goes stale; nil drops it.
    platform::Value naviBarStyles() const;
    void setNaviBarStyles(const platform::Value& styles);
    platform::Value styleConfigs() const;
    platform::Value attrConfigs() const;
    std::optional<std::string> callCreateInstanceContext() const;
    void setCallCreateInstanceContext(const std::optional<std::string>& text);
    std::optional<std::string> createInstanceContextResult() const;
    void setCreateInstanceContextResult(const std::optional<std::string>& text);
    std::optional<std::string> executeQuorApiResult() const;
    void setExecuteQuorApiResult(const std::optional<std::string>& text);
    std::string parentNodeRef() const;
    void setParentNodeRef(const std::string& ref);

    // Locked containers reached from the bridge and component threads.
    const std::shared_ptr<VLThreadSafeMutableDictionary>& moduleInstances() const { return moduleInstances_; }
    const std::shared_ptr<VLThreadSafeMutableDictionary>& performanceDict() const { return performanceDict_; }
    const std::shared_ptr<VLPerformance>& performance() const { return performance_; }
    const std::shared_ptr<VLApmForInstance>& apmInstance() const { return apmInstance_; }

    // Views and the hosting side; the controller, page object, parent and plug-in are held weakly.
    std::shared_ptr<platform::View> rootView() const;
    void setRootView(const std::shared_ptr<platform::View>& view);
    std::shared_ptr<platform::ViewController> viewController() const;
    void setViewController(const std::shared_ptr<platform::ViewController>& controller);
    // The hosting controller's class name, or none without a controller.
    std::optional<std::string> viewControllerClassName() const;
    std::shared_ptr<void> pageObject() const;
    void setPageObject(const std::shared_ptr<void>& object);
    std::shared_ptr<VLSDKInstance> parentInstance() const;
    // Logs "Embed instance %@ into parent instance %@" and keeps the parent weakly.
    void setParentInstance(const std::shared_ptr<VLSDKInstance>& parent);
    std::shared_ptr<VLRenderPluginProtocol> renderPlugin() const;
    void setRenderPlugin(const std::shared_ptr<VLRenderPluginProtocol>& plugin);

    // Rendering (main thread). Without a URL only an error line is written.
    void renderWithURL(const std::optional<platform::URL>& url);
    void renderWithURL(const std::optional<platform::URL>& url, const platform::Value& options,
                       const platform::Value& data);
    // A source the host already has: script text or binary data; anything else renders nothing.
    void renderView(const platform::Value& source, const platform::Value& options, const platform::Value& data);
    // Renders the kept bundle text again; the text passed in is not used.
    void renderWithMainBundleString(const std::optional<std::string>& text);
    // Downloads the bundle at scriptURL again; forced ignores the loader's local cache.
    void reload(bool forced);
    // New page data for the script side; reloadData is the older name.
    void refreshInstance(const platform::Value& data);
    void reloadData(const platform::Value& data) { refreshInstance(data); }
    // The core lays the page out again (component thread).
    void reloadLayout();
    // A reactor page's script context: kept under "mainJSContext" and given to the reactor handler.
    void registerReactorContext(const platform::Value& context);
    void forceGarbageCollection();
    // Kept for older hosts; they do nothing.
    void finishPerformance() {}
    void creatFinish() {}

    // Sizes. An unchanged frame does nothing; a changed one reaches the root view on the main thread, then
    // the component manager and the page script ("viewportchange" at "_root") on the component thread.
    void setFrame(const platform::Rect& frame);
    void setViewportWidth(double width);
    // Passes the size to the core only when it differs from the stored one; answers whether it did.
    bool setPageRequiredWidth(double width, double height);
    platform::Rect frame() const;
    void storeFrame(const platform::Rect& frame);
    double viewportWidth() const;
    void storeViewportWidth(double width);
    platform::Size screenSize() const;
    void storeScreenSize(const platform::Size& size);
    // Points per page unit: the required width when above 0, else the core's device width, over the
    // viewport width, 750 when it is not above 0.
    double pixelScaleFactor() const;

    // Flags and numbers.
    int64_t state() const { return state_.load(); }
    // Stores the state, broadcasts it (updateState) and, for 106, destroys the page.
    void setState(int64_t state);
    // Broadcasts a state: "VLInstUpdateStateInternal" then "VLInstUpdateState" with {"state": "%ld"}; the
    // first 101 commits the exit values once.
    void updateState(int64_t state);
    void storeState(int64_t state) { state_.store(state); }
    // Tears the page down: the bridge at once, the components and the core page on the component thread,
    // the instance table last on the main queue.
    void destroyInstance();
    bool isRendered() const { return isRendered_.load(); }
    void setIsRendered(bool value) { isRendered_.store(value); }
    bool appearState() const { return appearState_.load(); }
    void setAppearState(bool value) { appearState_.store(value); }
    bool isJSCreateFinish() const { return isJSCreateFinish_.load(); }
    void setIsJSCreateFinish(bool value) { isJSCreateFinish_.store(value); }
    bool needValidate() const { return needValidate_.load(); }
    void setNeedValidate(bool value) { needValidate_.store(value); }
    bool useBackupJsThread() const { return useBackupJsThread_.load(); }
    void setUseBackupJsThread(bool value) { useBackupJsThread_.store(value); }
    bool useReactor() const { return useReactor_.load(); }
    void setUseReactor(bool value) { useReactor_.store(value); }
    bool needPrerender() const { return needPrerender_.load(); }
    void setNeedPrerender(bool value) { needPrerender_.store(value); }
    bool isRootViewFrozen() const { return isRootViewFrozen_.load(); }
    void setIsRootViewFrozen(bool value) { isRootViewFrozen_.store(value); }
    bool trackComponent() const { return trackComponent_.load(); }
    void setTrackComponent(bool value) { trackComponent_.store(value); }
    bool isMainContainerStack() const { return isMainContainerStack_.load(); }
    void setIsMainContainerStack(bool value) { isMainContainerStack_.store(value); }
    double networkTime() const { return networkTime_.load(); }
    void setNetworkTime(double value) { networkTime_.store(value); }
    uint64_t autoInvertingBehavior() const { return autoInvertingBehavior_.load(); }
    void storeAutoInvertingBehavior(uint64_t value) { autoInvertingBehavior_.store(value); }
    // Whether the exit values were committed to the monitor.
    bool performanceCommit() const { return performanceCommit_.load(); }
    void setPerformanceCommit(bool value) { performanceCommit_.store(value); }

    // "light" or "dark", read and written under the instance's lock.
    std::string schemeName() const;
    void storeSchemeName(const std::string& name);
    bool isDarkScheme() const { return schemeName() == "dark"; }
    std::string currentSchemeName() const { return schemeName(); }
    // A new scheme: the dark-scheme module, every component (on main) and the page script are told.
    void setCurrentSchemeName(const std::optional<std::string>& name);
    void setAutoInvertingBehavior(uint64_t value) { storeAutoInvertingBehavior(value); }
    // The colour to show in the page's scheme (colour handles; nil for none).
    platform::Value chooseColor(const platform::Value& color, const platform::Value& lightSchemeColor,
                                const platform::Value& darkSchemeColor, bool invert, uint64_t scene) const;
    // The handler registered for the dark-scheme protocol, or none.
    static std::shared_ptr<VLDarkSchemeProtocol> darkSchemeColorHandler();

    // Events for native listeners: a notification named by the event with {"vellInstance", "param"}.
    void fireGlobalEvent(const std::string& eventName, const platform::Value& params);
    // Visibility of custom-render pages ("VLInstChangeVisibilityInternal"); platform pages do nothing.
    void willAppear();
    void didDisappear();
    // Starts the alternative render object of the class named "FerrulRender", when one exists.
    void initFerrulRender();
    std::shared_ptr<VLFerrulRender> ferrulRender() const;

    // The render options and page data of the current render.
    platform::Value options() const;
    platform::Value jsData() const;

    // Callbacks (copies; each optional).
    ViewBlock onCreate() const;
    void setOnCreate(const ViewBlock& block);
    ViewBlock onLayoutChange() const;
    void setOnLayoutChange(const ViewBlock& block);
    ViewBlock renderFinish() const;
    void setRenderFinish(const ViewBlock& block);
    ViewBlock refreshFinish() const;
    void setRefreshFinish(const ViewBlock& block);
    ViewBlock updateFinish() const;
    void setUpdateFinish(const ViewBlock& block);
    FailedBlock onFailed() const;
    void setOnFailed(const FailedBlock& block);
    ExceptionBlock onJSRuntimeException() const;
    void setOnJSRuntimeException(const ExceptionBlock& block);
    DownloadedBlock onJSDownloadedFinish() const;
    void setOnJSDownloadedFinish(const DownloadedBlock& block);
    TerminateBlock onRenderTerminateWhenJSDownloadedFinish() const;
    void setOnRenderTerminateWhenJSDownloadedFinish(const TerminateBlock& block);
    ProgressBlock onRenderProgress() const;
    void setOnRenderProgress(const ProgressBlock& block);
    InstanceBlock instanceCallback() const;
    void setInstanceCallback(const InstanceBlock& block);
    ScrollBlock onScroll() const;
    void setOnScroll(const ScrollBlock& block);

    // Page arguments: set on the component thread for this id.
    void setPageArgument(const std::string& key, const std::string& value);
    // "reserveCssStyles" = "true".
    void setPageKeepRawCssStyles();
    // Asks the core on the component thread and calls the block there with the answer; nothing without
    // a block.
    void isKeepingRawCssStyles(BoolBlock block);

    // The page's component manager, made once through the installed factory and kept.
    std::shared_ptr<VLComponentManagerInterface> componentManager();
    // Forwarded to the manager once it has been made: none, 0 and nothing before that.
    std::shared_ptr<VLComponentInterface> componentForRef(const std::string& ref);
    size_t numberOfComponents();
    void enumerateComponentsUsingBlock(
        const std::function<void(const std::shared_ptr<VLComponentInterface>& component, bool* stop)>& block);

    // Module objects and module events (VLSDKInstanceModules.cpp).
    // One module object per class and page, made on first use and told its page.
    std::shared_ptr<VLObject> moduleForClass(const std::shared_ptr<const VLClassObject>& clazz);
    // Posts "VL_MODULE_EVENT_FIRE_NOTIFICATION"; every live page delivers it to its matching listeners.
    void fireModuleEvent(const std::shared_ptr<const VLClassObject>& moduleClass, const std::string& eventName,
                         const platform::Value& params);
    bool checkModuleEventRegistered(const std::string& eventName, const std::string& moduleClassName) const;
    // The built-in module methods "addEventListener" and "removeAllEventListeners".
    void addModuleEventObserversWithModuleMethod(const VLModuleMethod& method);
    void removeModuleEventObserverWithModuleMethod(const VLModuleMethod& method);
    void addModuleEventObservers(const std::string& eventName, const platform::Value& callbackId,
                                 const platform::Value& option, const std::string& moduleClassName);
    void removeModuleEventObserver(const std::string& eventName, const std::string& moduleClassName);
    void moduleEventNotification(const platform::Value& userInfo);

    // Module intercepts and the page's own script context (VLSDKInstanceScript.cpp). Intercepts are
    // stored on the bridge thread, the instance held weakly; a blank name or a missing block changes
    // nothing. The query runs on the bridge thread: NO for a blank name or one without a block.
    using ModuleInterceptBlock = std::function<bool(const std::string& moduleName, const std::string& methodName,
                                                    const platform::Value& arguments, const platform::Value& options)>;
    void registerModuleIntercept(const std::string& moduleName, ModuleInterceptBlock block);
    void unRegisterModuleIntercept(const std::string& moduleName);
    bool moduleInterceptWithModuleName(const std::string& moduleName, const std::string& methodName,
                                       const platform::Value& arguments, const platform::Value& options);
    // Whether any module of the page has an intercept block (bridge thread).
    bool hasModuleIntercepts() const { return !moduleIntercepts_.empty(); }
    // Made on first use on the bridge thread: a global context in the main context's group whose class has
    // no automatic prototype, with the script environment mounted;
    // "VL_INSTANCE_JSCONTEXT_CREATE_NOTIFICATION" is posted with it.
    std::shared_ptr<VLBridgeProtocol> instanceJavaScriptContext();

    // Render-time commits to the monitor: on the script's create-finish, and before the page is left.
    void updatePerDicAfterCreateFinish();
    void updatePerDicBeforExit();

    // The last render request of any instance: {"pageId", "url"} or {"pageId", "options"}. Kept and
    // answered as copies under one process-wide lock.
    static platform::Value lastPageInfo();
    static void setLastPageInfo(const platform::Value& info);

    // Tests: the next counter value (ids are it modulo 2^20, stepped by 2).
    static void setInstanceCounterForTesting(int64_t value);
    static void resetForTesting();

private:
    void setUp(const std::string& renderType);
    void observeModuleEvents();
    void observeApplication();
    // Fills an empty page name from the URL, the hosting controller or a fixed text.
    void checkPageName();
    void renderWithMainBundleStringInternal(const std::string& text);
    void renderWithData(const platform::Value& data);
    // The steps both renders share first: the APM marks, the render start and its page arguments, the
    // page-name warning.
    void prepareRender(bool withFerrulMark);
    // Makes the root view on the main thread (inline there) and calls onCreate.
    void createRootView(bool allowFerrul);
    // The dark-scheme handler check around "VLSDKInstanceWillRender".
    void checkDarkSchemeHandlerAroundWillRender();
    void handleConfigCenter();
    void runPluginDownloadTask(const platform::Value& options, const platform::Value& data);
    // A request for the bundle at the URL (page-bundle type; forced ignores the local cache), then the
    // download.
    void downloadBundle(const platform::URL& url, const std::string& referrer, bool forced,
                        const platform::Value& options, const platform::Value& data);
    void renderWithRequest(const std::shared_ptr<VLResourceRequest>& request, const platform::Value& options,
                           const platform::Value& data);
    void downloadFinished(const std::shared_ptr<VLResourceRequest>& request,
                          const std::shared_ptr<const platform::HTTPURLResponse>& response,
                          const std::shared_ptr<const std::vector<uint8_t>>& body);
    void downloadFailed(const std::shared_ptr<VLResourceRequest>& request, const platform::Error& error);
    // The next id not held by a live instance; odd for custom render types.
    static std::string nextInstanceId(bool custom);

    std::string instanceId_;
    std::string renderType_ = kPlatformRenderType;

    mutable std::mutex mutex_; // guards the fields below up to the atomics
    std::optional<platform::URL> scriptURL_;
    std::string pageName_;
    std::string bizType_;
    std::optional<std::string> mainBundleString_;
    std::optional<std::string> bundleType_;
    platform::Value userInfo_;
    platform::Value containerInfo_;
    platform::Value continerInfo_;
    platform::Value canalParams_;
    platform::Value properties_;
    std::shared_ptr<VLThreadSafeMutableDictionary> naviBarStyles_;
    platform::Value styleConfigs_;
    platform::Value attrConfigs_;
    std::optional<std::string> callCreateInstanceContext_;
    std::optional<std::string> createInstanceContextResult_;
    std::optional<std::string> executeQuorApiResult_;
    std::string parentNodeRef_;
    std::shared_ptr<platform::View> rootView_;
    std::weak_ptr<platform::ViewController> viewController_;
    std::weak_ptr<void> pageObject_;
    std::weak_ptr<VLSDKInstance> parentInstance_;
    std::weak_ptr<VLRenderPluginProtocol> renderPlugin_;
    platform::Rect frame_;
    double viewportWidth_ = 0;
    platform::Size screenSize_;
    std::string schemeName_ = "light";
    std::shared_ptr<VLComponentManagerInterface> componentManager_;
    platform::Value options_;
    platform::Value jsData_;
    std::shared_ptr<VLFerrulRender> ferrulRender_;
    std::shared_ptr<VLResourceLoader> mainBundleLoader_;
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> observers_;
    ViewBlock onCreate_, onLayoutChange_, renderFinish_, refreshFinish_, updateFinish_;
    FailedBlock onFailed_;
    ExceptionBlock onJSRuntimeException_;
    DownloadedBlock onJSDownloadedFinish_;
    TerminateBlock onRenderTerminateWhenJSDownloadedFinish_;
    ProgressBlock onRenderProgress_;
    InstanceBlock instanceCallback_;
    ScrollBlock onScroll_;

    std::atomic<int64_t> state_{0};
    std::atomic<bool> isRendered_{false};
    std::atomic<bool> appearState_{true};
    std::atomic<bool> isJSCreateFinish_{false};
    std::atomic<bool> needValidate_{false};
    std::atomic<bool> useBackupJsThread_{false};
    std::atomic<bool> useReactor_{false};
    std::atomic<bool> needPrerender_{false};
    std::atomic<bool> isRootViewFrozen_{false};
    std::atomic<bool> trackComponent_{false};
    std::atomic<bool> isMainContainerStack_{false};
    std::atomic<double> networkTime_{0};
    std::atomic<uint64_t> autoInvertingBehavior_{0};
    std::atomic<bool> performanceCommit_{false};

    // Bridge thread only.
    std::map<std::string, ModuleInterceptBlock> moduleIntercepts_;
    std::shared_ptr<VLBridgeProtocol> jsContext_;

    std::shared_ptr<VLThreadSafeMutableDictionary> moduleInstances_;
    std::shared_ptr<VLModuleEvents> moduleEvents_;
    std::shared_ptr<VLThreadSafeMutableDictionary> performanceDict_;
    std::shared_ptr<VLPerformance> performance_;
    std::shared_ptr<VLApmForInstance> apmInstance_;
};
