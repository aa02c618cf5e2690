// VLSDKInstance: the render entries, rendering from script text and from binary data, the configuration
// step, refresh and layout reload, and the reactor page's context.

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/handler/VLNamedProtocols.h"
#include "engine/runtime/handler/VLPageEventNotifyEventProtocol.h"
#include "engine/runtime/handler/VLValidateProtocol.h"
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/plugin/VLRenderPluginProtocol.h"
#include "engine/runtime/plugin/VLSkielPluginManager.h"
#include "engine/runtime/utility/VLDebugTool.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLRootView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Text.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

#include <chrono>

namespace {

constexpr const char* kFindFailed = "Fail to find instance！";

// Seconds to milliseconds: a media time of 12.5 gives 12500.
double mediaMillis() {
    return platform::Clock::current()->mediaTime() * 1000;
}

// Wall-clock milliseconds; the cast drops any fraction, so 1.2345 seconds gives 1234.
int64_t unixMillis() {
    return static_cast<int64_t>(platform::Clock::current()->now() * 1000);
}

// atoi stops at the first character that is no digit, so "13.4.1" gives 13. Text that does not
// begin with a number gives 0, which counts as older than every version tested here.
int systemMajorVersion() {
    const std::string version = platform::Device::current().systemVersion();
    return std::atoi(version.c_str());
}

// Options may be nil, so the type is tested before the key is read; a missing dictionary counts as
// false.
bool optionIsTrue(const platform::Value& options, const char* key) {
    return options.isDictionary() && options[key].boolValue();
}

platform::Value instanceHandle(const std::shared_ptr<VLSDKInstance>& instance) {
    return platform::Value::handle(instance, "VLSDKInstance");
}

} // namespace

// renderView writes options_ and jsData_ under the same mutex. Code that already holds mutex_ must
// not call this or jsData(), since the lock is not recursive.
platform::Value VLSDKInstance::options() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return options_;
}

platform::Value VLSDKInstance::jsData() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return jsData_;
}

// Keeps a name that is already set. Otherwise it tries the script URL, then the view controller's
// class name, then a fixed text. A file URL ending in pages/home.js gives "home.js", while a web
// address is used whole.
void VLSDKInstance::checkPageName() {
    if (!pageName().empty()) {
        return;
    }
    std::string name;
    if (auto url = scriptURL()) {
        name = url->isFileURL() ? url->lastPathComponent() : url->absoluteString();
    }
    if (name.empty()) {
        name = viewControllerClassName().value_or("unkonwPageCauseUnsetNameAndUrlAndVc");
    }
    setPageName(name);
}

// The render entries.

void VLSDKInstance::renderWithURL(const std::optional<platform::URL>& url) {
    renderWithURL(url, platform::Value(), platform::Value());
}

// Picks a plugin, records the page's URL, name and validation need, and only then starts the
// download, so that those values are in place when the bundle arrives.
void VLSDKInstance::renderWithURL(const std::optional<platform::URL>& url, const platform::Value& options,
                                  const platform::Value& data) {
    if (!url) {
        VL_LOG_ERROR("Url must be passed if you use renderWithURL");
        return;
    }
    VL_LOG_INFO("pageid: %@ renderWithURL: %@", instanceId_, url->absoluteString());
    std::string text = url->absoluteString();
    // The text is parsed again after the lookup, so an address rewritten by the plugin becomes the
    // target. If the new text does not parse, the URL passed in stays.
    auto plugin = VLSkielPluginManager::renderWithURL(text);
    platform::URL target = *url;
    if (plugin) {
        if (auto replaced = platform::URL::make(text)) {
            target = *replaced;
        }
    } else {
        // The options choose a plugin only when none has claimed the address.
        plugin = VLSkielPluginManager::renderWithOption(options);
    }
    setRenderPlugin(plugin);
    setLastPageInfo(platform::Value::dictionary({{"pageId", instanceId_}, {"url", target.absoluteString()}}));
    VLCoreBridgeInterface::shared()->install();
    // The backup thread's queued tasks are run here unless the plugin says it skips the script
    // framework.
    if (useBackupJsThread() && !(plugin && plugin->isSkipJSFramework())) {
        VLBridgeManagerInterface::shared()->executeJSTaskQueue();
    }
    // Must come before checkPageName, which falls back on the script URL for a name.
    setScriptURL(target);
    checkPageName();
    apmInstance_->startRecord(instanceId_);
    apmInstance_->setIsStartRender(true);
    auto validate = VLHandlerFactory::handlerForProtocol<VLValidateProtocol>();
    // Without a handler that answers the question, the page needs no validation.
    setNeedValidate(validate && validate->answers(VLValidateProtocol::Operation::NeedValidate) &&
                    validate->needValidate(target.absoluteString()));

    downloadBundle(target, "", false, options, data);

    if (optionIsTrue(options, "USE_FERRUL")) {
        // The weak handle lets the block do nothing if the page is gone before the main thread
        // reaches it.
        std::weak_ptr<VLSDKInstance> weak = weak_from_this();
        VLPerformBlockOnMainThread([weak] {
            if (auto self = weak.lock()) {
                self->initFerrulRender();
            }
        });
    }
    runPluginDownloadTask(options, data);
}

// Gives a plugin that can execute scripts its own download task, after the normal render path has
// been started. Both URL and view rendering end with it.
void VLSDKInstance::runPluginDownloadTask(const platform::Value& options, const platform::Value& data) {
    auto plugin = renderPlugin();
    if (!plugin || !plugin->isSupportExecScript()) {
        return;
    }
    // The page data is added to a copy, so the caller's options do not gain a jsData entry.
    // Missing options become a dictionary that holds just that entry.
    platform::Value copy = options.isDictionary() ? options.mutableCopy() : platform::Value::dictionary();
    copy.asDictionary()->setObject(data, "jsData");
    plugin->downloadAndExecScript(instanceId_, copy);
}

// Renders from a source already at hand: script text goes to renderWithMainBundleStringInternal
// and binary data to renderWithData. The shared setup runs before the source's type is looked at.
void VLSDKInstance::renderView(const platform::Value& source, const platform::Value& options,
                               const platform::Value& data) {
    // Options that are no dictionary are kept as nil, so the later steps meet either a dictionary
    // or nil.
    platform::Value kept = options.isDictionary() ? options : platform::Value();
    {
        // Stored first because the render steps below take no options or data as arguments; they
        // read both back through options() and jsData().
        std::lock_guard<std::mutex> guard(mutex_);
        options_ = kept;
        jsData_ = data;
    }
    auto plugin = VLSkielPluginManager::renderWithOption(kept);
    setRenderPlugin(plugin);
    VL_LOG_INFO("pageid: %@ renderView pageNmae: %@  options: %@", instanceId_, pageName(), kept);
    setLastPageInfo(platform::Value::dictionary(
        {{"pageId", instanceId_}, {"options", kept.isNil() ? std::string() : kept.stringValue()}}));
    VLCoreBridgeInterface::shared()->install();
    if (useBackupJsThread() && !(plugin && plugin->isSkipJSFramework())) {
        VLBridgeManagerInterface::shared()->executeJSTaskQueue();
    }
    checkPageName();
    apmInstance_->startRecord(instanceId_);
    apmInstance_->setIsStartRender(true);
    auto validate = VLHandlerFactory::handlerForProtocol<VLValidateProtocol>();
    auto url = scriptURL();
    setNeedValidate(validate && validate->answers(VLValidateProtocol::Operation::NeedValidate) &&
                    validate->needValidate(url ? url->absoluteString() : std::string()));
    if (optionIsTrue(kept, "USE_FERRUL")) {
        std::weak_ptr<VLSDKInstance> weak = weak_from_this();
        VLPerformBlockOnMainThread([weak] {
            if (auto self = weak.lock()) {
                self->initFerrulRender();
            }
        });
    }
    // A source that is neither a string nor data creates no page here, though the setup above has
    // been done.
    if (source.isString()) {
        VL_LOG_DEBUG("Render source: %@, data:%@", description(), VLUtility::JSONString(data).value_or(""));
        renderWithMainBundleStringInternal(source.string());
    } else if (source.isData()) {
        renderWithData(source);
    }
    runPluginDownloadTask(kept, data);
}

void VLSDKInstance::renderWithMainBundleString(const std::optional<std::string>&) {
    renderWithMainBundleStringInternal(mainBundleString().value_or(""));
}

// The shared steps of both renders.

void VLSDKInstance::prepareRender(bool withFerrulMark) {
    // An empty render type is reported as the platform type.
    apmInstance_->setProperty("vlUIKitType", renderType_.empty() ? std::string(kPlatformRenderType) : renderType_);
    if (renderPlugin()) {
        apmInstance_->setProperty("vlRenderType", "skiel");
    }
    // Both marks use the same property, and this one is set second, so a page with a plugin and
    // USE_FERRUL reports "vell2" last. The test is for the key's presence, not its truth, unlike
    // optionIsTrue.
    platform::Value currentOptions = options();
    if (withFerrulMark && currentOptions.isDictionary() && !currentOptions["USE_FERRUL"].isNil()) {
        apmInstance_->setProperty("vlRenderType", "vell2");
    }

    // The origin is kept on two clocks: media time for measuring spans and Unix time for placing
    // the render in the day.
    performance_->setRenderTimeOrigin(mediaMillis());
    performance_->setRenderUnixTimeOrigin(static_cast<double>(VLUtility::getUnixFixTimeMillis()));
    // The value returned for this stage is passed on to the core as text, next to the wall-clock
    // origin, so the core has both.
    int64_t stage = apmInstance_->onStage("vlRenderTimeOrigin");
    auto core = VLCoreBridgeInterface::shared();
    core->setPageArgument(instanceId_, "renderTimeOrigin", std::to_string(unixMillis()));
    core->setPageArgument(instanceId_, "renderTimeOriginPlatform", std::to_string(stage));

    // A blank name is reported through the log and the exception handler, but it does not stop the
    // render.
    if (VLUtility::isBlankString(platform::Value(pageName()))) {
        VL_LOG_WARN("VLSDKInstance's pageName should be specified.");
        auto handler = VLHandlerFactory::handlerForProtocol<VLJSExceptionProtocol>();
        if (handler && handler->answers(VLJSExceptionProtocol::Operation::OnRuntimeCheckException)) {
            auto url = scriptURL();
            handler->onRuntimeCheckException(std::make_shared<VLJSExceptionInfo>(
                instanceId_, url ? url->absoluteString() : std::string(), "", "",
                "We highly recommend you to set pageName.\n Using VLSDKInstance.pageName to set it.",
                platform::Value()));
        }
    } else {
        VL_LOG_LOG("Start rendering page:%@", pageName());
    }
}

// Builds the root on the main thread, where views have to be made. A custom render type wins over
// USE_FERRUL, and a plain VLRootView is used when neither applies.
void VLSDKInstance::createRootView(bool allowFerrul) {
    std::weak_ptr<VLSDKInstance> weak = weak_from_this();
    VLPerformBlockOnMainThread([weak, allowFerrul] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::shared_ptr<platform::View> root;
        const platform::Rect frame = self->frame();
        if (self->isCustomRenderType()) {
            root = VLCustomPageBridgeInterface::shared()->createPageRootView(self->instanceId(), self->renderType(),
                                                                             frame);
        } else if (allowFerrul && optionIsTrue(self->options(), "USE_FERRUL")) {
            // The render entries also post initFerrulRender when USE_FERRUL is true, so it can be
            // called twice for one page and has to tolerate that. The call here makes sure it has
            // been tried before its root view is asked for.
            self->initFerrulRender();
            auto vlRoot = VLRootView::create(frame);
            // Without a ferrul render, or without a root view in it, the page still gets an empty
            // VLRootView.
            if (auto render = self->ferrulRender()) {
                if (auto renderRoot = render->rootView()) {
                    vlRoot->addSubview(renderRoot);
                }
            }
            root = vlRoot;
        } else {
            root = VLRootView::create(frame);
        }
        // The custom page bridge may return a view of another class; the cast then gives null and
        // no instance is set on it.
        if (auto vlRoot = std::dynamic_pointer_cast<VLRootView>(root)) {
            vlRoot->setInstance(self);
        }
        // Stored before onCreate runs, so the callback can already find the view on the instance.
        self->setRootView(root);
        if (auto onCreate = self->onCreate()) {
            onCreate(root);
        }
    });
}

// Observers of the notification may install or swap the dark scheme handler, so it is read before
// and after the post. A change means the stored scheme name may not fit the new handler, and it is
// taken again from the system setting. This relies on observers having run by the time post
// returns.
void VLSDKInstance::checkDarkSchemeHandlerAroundWillRender() {
    auto before = darkSchemeColorHandler();
    platform::NotificationCenter::defaultCenter().post("VLSDKInstanceWillRender", instanceHandle(shared_from_this()));
    auto after = darkSchemeColorHandler();
    if (before != after) {
        storeSchemeName(VLUtility::isSystemInDarkScheme() ? "dark" : "light");
    }
}

void VLSDKInstance::handleConfigCenter() {
    // True for major version 13 alone: 14 gives false here, whereas the dark scheme test further
    // down accepts 13 and above.
    const bool is13 = systemMajorVersion() == 13;
    auto handler = VLHandlerFactory::handlerForProtocol<VLConfigCenterProtocol>();
    // Without a config handler the core gets true and false, the same values that serve as
    // defaults for the two switches below. The layout direction and dark scheme settings are left
    // as they were.
    if (!handler || !handler->answers(VLConfigCenterProtocol::Operation::ConfigForKey)) {
        VLCoreBridgeInterface::shared()->convertSwitches(is13, true, false);
        return;
    }
    VLUtility::setEnableRTLLayoutDirection(
        handler->configForKey("iOS_vell_ext_config.enableRTLLayoutDirection", platform::Value(true), nullptr)
            .boolValue());
    bool invalidJSON =
        handler->configForKey("iOS_vell_ext_config.useMRCForInvalidJSONObject", platform::Value(true), nullptr)
            .boolValue();
    bool alwaysMRC =
        handler->configForKey("iOS_vell_ext_config.alwaysUseMRC", platform::Value(false), nullptr).boolValue();
    VLCoreBridgeInterface::shared()->convertSwitches(is13, invalidJSON, alwaysMRC);
    bool dark =
        handler->configForKey("iOS_vell_ext_config.supportDarkScheme", platform::Value(true), nullptr).boolValue();
    // Both conditions must hold: version 12 with the switch on gives off, 13 with the switch off
    // gives off, and 14 with the switch on gives on.
    VLUtility::setDarkSchemeSupportEnable(systemMajorVersion() >= 13 && dark);
}

// Render from script text.

void VLSDKInstance::renderWithMainBundleStringInternal(const std::string& bundle) {
    if (instanceId_.empty()) {
        VL_LOG_ERROR(kFindFailed);
        return;
    }
    // A page renders once. The flag is set at the end of either render method, so a later call
    // reports the error and leaves the existing page alone.
    if (isRendered()) {
        VLExceptionUtils::commitCriticalExceptionRT(
            instanceId_, "-2111", "_renderWithMainBundleString:", "instance is rendered twice", platform::Value());
        return;
    }
    // Keeps the instance alive until the method ends, even if a handler called on the way drops
    // its last other owner.
    auto self = shared_from_this();
    prepareRender(true);

    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!userInfo_.isDictionary()) {
            userInfo_ = platform::Value::dictionary();
        }
        // A length that is already there is kept. It counts UTF-16 units of the text passed in,
        // before any debug replacement: one ASCII letter and one emoji make 3 units, though they
        // take 5 bytes in UTF-8.
        if (userInfo_["jsMainBundleStringContentLength"].isNil()) {
            userInfo_.asDictionary()->setObject(platform::Value(static_cast<int64_t>(platform::utf16Length(bundle))),
                                                "jsMainBundleStringContentLength");
        }
    }
    auto pageEvents = VLHandlerFactory::handlerForProtocol<VLPageEventNotifyEventProtocol>();
    if (pageEvents && pageEvents->answers(VLPageEventNotifyEventProtocol::Operation::PageStart)) {
        pageEvents->pageStart(instanceId_);
    }
    VLMonitor::performancePointWillStartWithInstance(6, self);
    VLMonitor::performancePointWillStartWithInstance(7, self);

    platform::Value currentOptions = options();
    // A mutable copy, so that the debug entry added below does not end up in the stored options.
    platform::Value renderOptions =
        currentOptions.isDictionary() ? currentOptions.mutableCopy() : platform::Value::dictionary();
    if (VLLog::logLevel() >= 15) {
        renderOptions.asDictionary()->setObject(platform::Value(true), "debug");
    }

    std::string text = bundle;
    // The replacement text is used only in debug mode, and from here on it stands in for the
    // bundle in the stored text, the page creation and the size report.
    if (auto replaced = VLDebugTool::getReplacedBundleJS(); replaced && VLDebugTool::isDebug()) {
        text = *replaced;
    }

    // The root view is requested and the defaults are registered before the page is created, so
    // that the work the script starts has components and modules to use.
    createRootView(true);
    VLSDKEngine::registerDefaults();
    checkDarkSchemeHandlerAroundWillRender();
    setMainBundleString(text);
    handleConfigCenter();

    if (optionIsTrue(renderOptions, "USE_REACTOR")) {
        auto reactor = VLHandlerFactory::handlerForProtocol<VLReactorHandler>();
        if (reactor) {
            setUseReactor(true);
            // A context given to registerReactorContext is stored under this key and registered
            // there, so registering again is needed only when none was given.
            if (canalParams()["mainJSContext"].isNil()) {
                reactor->registerJSContext(instanceId_);
            }
            reactor->render(instanceId_, text, jsData());
        } else {
            VL_LOG_ERROR("There is no reactor handler");
        }
    } else {
        VLBridgeManagerInterface::shared()->createInstance(instanceId_, text, renderOptions.copy(), jsData());
    }
    // Reports the size in bytes of the text really used, which can differ from the UTF-16 length
    // stored in userInfo_.
    VLMonitor::performancePointDidSetValueWithInstance(8, static_cast<double>(text.size()), self);
    setIsRendered(true);
}

// Render from binary data.

void VLSDKInstance::renderWithData(const platform::Value& data) {
    if (instanceId_.empty()) {
        VL_LOG_ERROR(kFindFailed);
        return;
    }
    // Shares the flag with the text render, so a page rendered from text cannot be rendered again
    // from data, or the other way round.
    if (isRendered()) {
        VLExceptionUtils::commitCriticalExceptionRT(
            instanceId_, "-2111", "_renderWithData:", "instance is rendered twice", platform::Value());
        return;
    }
    auto self = shared_from_this();
    apmInstance_->startRecord(instanceId_);
    apmInstance_->setIsStartRender(true);
    // False leaves out the "vell2" mark, in step with createRootView(false) below: binary pages
    // get no ferrul root even when the options ask for one.
    prepareRender(false);
    auto pageEvents = VLHandlerFactory::handlerForProtocol<VLPageEventNotifyEventProtocol>();
    if (pageEvents && pageEvents->answers(VLPageEventNotifyEventProtocol::Operation::PageStart)) {
        pageEvents->pageStart(instanceId_);
    }
    VLMonitor::performancePointWillStartWithInstance(6, self);
    VLMonitor::performancePointWillStartWithInstance(7, self);
    platform::Value currentOptions = options();
    platform::Value renderOptions =
        currentOptions.isDictionary() ? currentOptions.mutableCopy() : platform::Value::dictionary();
    if (VLLog::logLevel() >= 15) {
        renderOptions.asDictionary()->setObject(platform::Value(true), "debug");
    }
    createRootView(false);
    VLSDKEngine::registerDefaults();
    checkDarkSchemeHandlerAroundWillRender();
    handleConfigCenter();
    // Binary contents go straight to the bridge manager. The debug replacement and the reactor
    // branch belong to the text render alone.
    VLBridgeManagerInterface::shared()->createInstanceContents(instanceId_, data, renderOptions.copy(), jsData());
    setIsRendered(true);
}

// Refresh, layout and the reactor page's context.

void VLSDKInstance::refreshInstance(const platform::Value& data) {
    // Passes new data to the page already created under this id; the stored jsData_ is not
    // changed.
    VL_LOG_DEBUG("refresh instance: %@, data:%@", description(), VLUtility::JSONString(data).value_or(""));
    if (instanceId_.empty()) {
        VL_LOG_ERROR(kFindFailed);
        return;
    }
    VLBridgeManagerInterface::shared()->refreshInstance(instanceId_, data);
}

void VLSDKInstance::reloadLayout() {
    // The block carries only a copy of the id, so it neither keeps the instance alive nor touches
    // it from the component thread.
    std::string id = instanceId_;
    VLPerformBlockOnComponentThread([id] { VLCoreBridgeInterface::shared()->reloadPageLayout(id); });
}

// Lets a reactor page run in a context supplied from outside. A nil context changes nothing.
void VLSDKInstance::registerReactorContext(const platform::Value& context) {
    if (context.isNil()) {
        return;
    }
    VLCoreBridgeInterface::shared()->install();
    {
        // Stored before the handler is called, so the context is in place when registerJSContext
        // runs, and the text render later sees the key and does not register again. canalParams_
        // must already be a dictionary, because the pointer is used unchecked.
        std::lock_guard<std::mutex> guard(mutex_);
        canalParams_.asDictionary()->setObject(context, "mainJSContext");
    }
    auto reactor = VLHandlerFactory::handlerForProtocol<VLReactorHandler>();
    if (reactor) {
        reactor->registerJSContext(instanceId_);
    } else {
        VL_LOG_ERROR("There is no reactor handler");
    }
}

void VLSDKInstance::forceGarbageCollection() {
    VLBridgeManagerInterface::shared()->forceGarbageCollection();
}
