/*
 * Starts the script runtime, registers its components, modules and handlers, and unloads or
 * restarts it. Start-up takes a run-once flag, registers the defaults and then hands the framework
 * script to the bridge manager. Registering a component or module has two halves: the class name
 * goes into a native factory, and the method map goes over the bridge to the script side. A
 * restart reads the factories' records before unloading and plays them back through the same
 * registration methods. One mutex guards the run-once flags and the custom environment.
 */
#include "engine/runtime/engine/VLSDKEngine.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLSDKVersion.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLJSFrameworkLoadProtocol.h"
#include "engine/runtime/handler/VLNavigationProtocol.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLJSFrameworkLoadDefaultImpl.h"
#include "engine/runtime/loading/VLResourceRequestHandlerDefaultImpl.h"
#include "engine/runtime/loading/VLURLRewriteDefaultImpl.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLExtendCallNativeManager.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLDebugTool.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Text.h"

#include <cstdlib>
#include <mutex>

namespace {

struct EngineState {
    std::mutex mutex; // guards the custom environment and the two run-once flags
    platform::Value customEnvironment;
    bool started = false;
    bool defaultsRegistered = false;
};

// A function-local static is initialised once even when several threads arrive together, so the
// first call may come from any thread.
EngineState& engine() {
    static platform::Immortal<EngineState> instance;
    return instance.get();
}

// Takes a run-once flag: true for the first caller only.
bool takeOnce(bool EngineState::*flag) {
    // The flag is set before the work it stands for, and the lock is released on return. A second
    // caller may therefore go on while the first is still working, and that work can itself call
    // methods that take this mutex.
    std::lock_guard<std::mutex> guard(engine().mutex);
    if (engine().*flag) {
        return false;
    }
    engine().*flag = true;
    return true;
}

// "none": no properties; "default": {"append": "tree"}; "template": the cell-slot's properties.
enum class Properties { None, Default, Template };

// The class is given as text and looked up when the defaults are registered, so this table needs
// no component header. A row whose class has no class object by then is skipped.
struct DefaultComponent {
    const char* name;
    const char* className;
    Properties properties;
};

// Several names may share a class: "recycler" and "waterfall" both use VLRecyclerComponent, and
// "slider" and "cycleslider" both use VLCycleSliderComponent. Rows are registered in table order,
// each with its own call to the bridge.
constexpr DefaultComponent kDefaultComponents[] = {
    {"container", "VLDivComponent", Properties::None},
    {"div", "VLComponent", Properties::None},
    {"text", "VLTextComponent", Properties::None},
    {"image", "VLImageComponent", Properties::None},
    {"richtext", "VLRichText", Properties::None},
    {"scroller", "VLScrollerComponent", Properties::None},
    {"list", "VLListComponent", Properties::None},
    {"recycler", "VLRecyclerComponent", Properties::None},
    {"waterfall", "VLRecyclerComponent", Properties::None},
    {"header", "VLHeaderComponent", Properties::Default},
    {"cell", "VLCellComponent", Properties::Default},
    {"embed", "VLEmbedComponent", Properties::Default},
    {"a", "VLAComponent", Properties::Default},
    // No such class exists in this system; the entry registers nothing.
    {"select", "VLSelectComponent", Properties::Default},
    {"switch", "VLSwitchComponent", Properties::Default},
    {"input", "VLTextInputComponent", Properties::Default},
    {"video", "VLVideoComponent", Properties::Default},
    {"indicator", "VLIndicatorComponent", Properties::Default},
    {"slider", "VLCycleSliderComponent", Properties::Default},
    {"cycleslider", "VLCycleSliderComponent", Properties::Default},
    {"web", "VLWebComponent", Properties::Default},
    {"loading", "VLLoadingComponent", Properties::Default},
    {"loading-indicator", "VLLoadingIndicator", Properties::Default},
    {"refresh", "VLRefreshComponent", Properties::Default},
    {"textarea", "VLTextAreaComponent", Properties::Default},
    {"canvas", "VLCanvasComponent", Properties::Default},
    {"slider-neighbor", "VLSliderNeighborComponent", Properties::Default},
    {"recycle-list", "VLRecycleListComponent", Properties::Default},
    {"cell-slot", "VLCellSlotComponent", Properties::Template},
};

constexpr std::pair<const char*, const char*> kDefaultBaseTypes[] = {
    {"list", "VLListComponent"},
    {"waterfall", "VLRecyclerComponent"},
    {"scroller", "VLScrollerComponent"},
};

constexpr std::pair<const char*, const char*> kDefaultModules[] = {
    {"dom", "VLDomModule"},
    {"locale", "VLLocaleModule"},
    {"navigator", "VLNavigatorModule"},
    {"stream", "VLStreamModule"},
    {"animation", "VLAnimationModule"},
    {"modal", "VLModalUIModule"},
    {"webview", "VLWebViewModule"},
    {"instanceWrap", "VLInstanceWrap"},
    {"timer", "VLTimerModule"},
    {"storage", "VLStorageModule"},
    {"clipboard", "VLClipboardModule"},
    {"globalEvent", "VLGlobalEventModule"},
    {"canvas", "VLCanvasModule"},
    {"picker", "VLPickerModule"},
    {"meta", "VLMetaModule"},
    {"webSocket", "VLWebSocketModule"},
    {"voice-over", "VLVoiceOverModule"},
    {"sdk-console-log", "VLConsoleLogModule"},
    {"dark-scheme", "VLDarkSchemeModule"},
};

// A default handler: its class object makes an object that is also the protocol's handler.
template <typename P> bool registerAs(const std::shared_ptr<VLObject>& object) {
    // The object arrives as a VLObject, so the cast checks at run time that it also implements the
    // protocol. If it does not, nothing is registered.
    auto handler = std::dynamic_pointer_cast<P>(object);
    if (!handler) {
        return false;
    }
    VLHandlerFactory::registerHandler<P>(std::move(handler));
    return true;
}

struct DefaultHandler {
    const char* className;
    bool (*registrar)(const std::shared_ptr<VLObject>& object);
};

// Each row carries the registerAs instance for its protocol, which lets one loop register handlers
// of different types. The resource, rewrite and framework-load classes get their class objects
// from registerLoadingHandlerClasses; the navigation and dark-scheme rows count only if class
// objects with those names exist by then.
const DefaultHandler kDefaultHandlers[] = {
    {"VLResourceRequestHandlerDefaultImpl", &registerAs<VLResourceRequestHandler>},
    {"VLNavigationDefaultImpl", &registerAs<VLNavigationProtocol>},
    {"VLURLRewriteDefaultImpl", &registerAs<VLURLRewriteProtocol>},
    {"VLJSFrameworkLoadDefaultImpl", &registerAs<VLJSFrameworkLoadProtocol>},
    {"VLDarkSchemeDefaultImpl", &registerAs<VLDarkSchemeProtocol>},
};

// The loading handlers' class objects, so the default table finds them by class name like every other
// default (a class object registered earlier under the name is kept).
template <typename H> void registerHandlerClass(const char* className) {
    if (!VLClassObject::named(className)) {
        VLClassObject::registerClass<H>(className);
    }
}

void registerLoadingHandlerClasses() {
    registerHandlerClass<VLResourceRequestHandlerDefaultImpl>("VLResourceRequestHandlerDefaultImpl");
    registerHandlerClass<VLURLRewriteDefaultImpl>("VLURLRewriteDefaultImpl");
    registerHandlerClass<VLJSFrameworkLoadDefaultImpl>("VLJSFrameworkLoadDefaultImpl");
}

// None gives nil rather than an empty dictionary, and registerComponent then sends the method map
// alone.
platform::Value propertiesFor(Properties kind) {
    switch (kind) {
    case Properties::None:
        return platform::Value();
    case Properties::Default:
        return platform::Value::dictionary({{"append", "tree"}});
    case Properties::Template:
        return platform::Value::dictionary({{"append", "tree"}, {"isTemplate", true}});
    }
    return platform::Value();
}

int systemMajorVersion() {
    // atoi stops at the first character that is not a digit, so "12.4.1" gives 12 and "13.0" gives
    // 13; text that does not start with a number gives 0.
    return std::atoi(platform::Device::current().systemVersion().c_str());
}

// Answers nothing when there is no bundle or the bundle lacks the script, so callers can tell a
// missing script from an empty one.
std::optional<std::string> readFramework(const std::shared_ptr<platform::Bundle>& bundle) {
    if (!bundle) {
        return std::nullopt;
    }
    auto path = bundle->pathForResource(VLSDKEngine::kFrameworkName, "js");
    if (!path) {
        return std::nullopt;
    }
    return VLUtility::stringWithContentsOfFile(*path);
}

} // namespace

// Start-up.

std::optional<std::string> VLSDKEngine::mainScriptFramework() {
    // The engine's own bundle wins whenever it contains the script, and the main bundle is asked
    // only when it does not. The choice rests on the file being there, not on reading it
    // successfully.
    auto bundle = VLFrameworkBundle::engineBundle();
    if (bundle && bundle->pathForResource(kFrameworkName, "js")) {
        return readFramework(bundle);
    }
    return readFramework(platform::Bundle::main());
}

void VLSDKEngine::initSDKEnvironment() {
    // The process's bridge manager is made (and installed) before anything is handed to it.
    VLSDKManager::bridgeMgr();
    // A system version of "12.4" turns dark-scheme support off, while "13.0" leaves the setting as
    // it was. This comes before the script is run and before the dark-scheme answer is published.
    if (systemMajorVersion() < 13) {
        VLUtility::setDarkSchemeSupportEnable(false);
    }
    initSDKEnvironment(mainScriptFramework());
}

void VLSDKEngine::initSDKEnvironment(const std::optional<std::string>& script) {
    // The flag is taken whether or not there is a script, so only the first call gets past this
    // point.
    if (!takeOnce(&EngineState::started)) {
        return;
    }
    VLMonitor::performancePointWillStartWithInstance(0, nullptr);
    VLMonitor::performancePointWillStartWithInstance(1, nullptr);
    if (script && !script->empty()) {
        // The defaults go to the bridge manager ahead of the framework script, the same order that
        // restartWithScript keeps.
        registerDefaults();
        // The framework's context asks for the environment on the bridge thread: the main thread takes
        // the dark-scheme handler's answer first, so that the bridge thread reads it without waiting.
        VLUtility::publishDarkScheme();
        VLBridgeManagerInterface::shared()->executeJsFramework(*script);
        VLMonitor::performancePointDidEndWithInstance(1, nullptr);
        return;
    }
    // Only a missing or an empty script gets here. The message ends in "(null)" for a missing one
    // and right after the colon for an empty one, which tells the two apart in a report.
    std::string message =
        "[VL_KEY_EXCEPTION_SDK_INIT_JSFM_INIT_FAILED] script don't exist:" + (script ? *script : std::string("(null)"));
    VLExceptionUtils::commitCriticalExceptionRT("VL_KEY_EXCEPTION_SDK_INIT", "-9000", "initSDKEnvironment", message,
                                                platform::Value());
    VLMonitor::monitoringPointDidFailWithError(0, VLUtility::errorWithCode(-1002, message), std::nullopt);
}

void VLSDKEngine::registerDefaults() {
    // This has a flag of its own, apart from the start-up flag, so registering the defaults by a
    // direct call first does not use up the start.
    if (!takeOnce(&EngineState::defaultsRegistered)) {
        return;
    }
    // No optional render plug-in class is part of this system, so its look-up finds nothing to start.
    for (const auto& entry : kDefaultComponents) {
        if (auto clazz = VLClassObject::named(entry.className)) {
            registerComponent(entry.name, clazz, propertiesFor(entry.properties));
        }
    }
    for (const auto& [type, className] : kDefaultBaseTypes) {
        // The class object is looked up only to see that it exists; the factory is given the name.
        if (VLClassObject::named(className)) {
            VLComponentFactory::registerBaseType(type, className);
        }
    }
    for (const auto& [name, className] : kDefaultModules) {
        if (auto clazz = VLClassObject::named(className)) {
            registerModule(name, clazz);
        }
    }
    // This must come before the handler loop, which finds classes by name and would otherwise skip
    // the loading handlers unless someone had registered their classes already.
    registerLoadingHandlerClasses();
    for (const auto& entry : kDefaultHandlers) {
        if (auto clazz = VLClassObject::named(entry.className)) {
            // Handlers are registered as live objects, not as class names like components and
            // modules, so one is made here and handed to its row's registrar.
            if (auto object = clazz->create()) {
                entry.registrar(object);
            }
        }
    }
}

// Registrations.

void VLSDKEngine::registerModule(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz) {
    if (name.empty() || !clazz) {
        return;
    }
    // The factory answers with the name it registered the module under, and the method map is
    // asked for by that name rather than by the argument.
    std::string registered = VLModuleFactory::registerModule(name, clazz->name());
    platform::Value maps = VLModuleFactory::moduleMethodMapsWithName(registered);
    VLBridgeManagerInterface::shared()->registerModules(maps);
}

void VLSDKEngine::registerComponent(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz) {
    // Callers that give no properties get the same ones as the Default rows of the component
    // table.
    registerComponent(name, clazz, platform::Value::dictionary({{"append", "tree"}}));
}

void VLSDKEngine::registerComponent(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz,
                                    const platform::Value& properties) {
    if (name.empty() || !clazz) {
        return;
    }
    VLComponentFactory::registerComponent(name, clazz->name(), properties);
    // "type" is added below, so this works on a copy and leaves the factory's own map as it was.
    platform::Value map = VLComponentFactory::componentMethodMapsWithName(name).mutableCopy();
    map.asDictionary()->setObject(platform::Value(name), "type");
    platform::Value element = map;
    if (properties.isDictionary()) {
        // The properties with the method map on top ("type" and "methods" always present, the method
        // list possibly empty), so the script side learns the type of every component.
        element = properties.mutableCopy();
        // For "cell" with {"append": "tree"}, the result holds "append" from the properties and
        // "type": "cell" and "methods" from the map. Where both have a key the map's value wins,
        // so properties cannot change the type.
        for (const auto& [key, value] : map.asDictionary()->allEntries()) {
            element.asDictionary()->setObject(value, key);
        }
    }
    // The bridge call takes a list of components, so the single one is wrapped in an array.
    VLBridgeManagerInterface::shared()->registerComponents(platform::Value::array({element}));
}

void VLSDKEngine::registerExtendCallNative(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz) {
    // Without a class the name is still passed on, paired with an empty class name.
    VLExtendCallNativeManager::registerExtendCallNative(name, clazz ? clazz->name() : std::string());
}

void VLSDKEngine::registerService(const std::string& name, const std::string& script, const platform::Value& options,
                                  std::function<void(bool)> completion) {
    VLBridgeManagerInterface::shared()->registerService(name, script, options, std::move(completion));
}

void VLSDKEngine::registerServiceWithScriptUrl(const std::string& name, const std::optional<platform::URL>& url,
                                               const platform::Value& options, std::function<void(bool)> completion) {
    // A missing URL is passed on as empty text, and the completion goes along with it, so the
    // answer is left to the bridge manager.
    VLBridgeManagerInterface::shared()->registerServiceWithServiceUrl(name, url ? url->absoluteString() : std::string(),
                                                                      options, std::move(completion));
}

void VLSDKEngine::unregisterService(const std::string& name) {
    VLBridgeManagerInterface::shared()->unregisterService(name);
}

// Unload and restart.

void VLSDKEngine::unload() {
    // The run-once flags stay set, so initSDKEnvironment does not start the engine again after
    // this; the restart methods do not look at them.
    VLSDKManager::unload();
    VLComponentFactory::unregisterAllComponents();
}

void VLSDKEngine::restart() {
    // The script is looked up and read afresh, so a restart does not depend on the text used at
    // start-up.
    restartWithScript(mainScriptFramework());
}

void VLSDKEngine::restartWithScript(const std::optional<std::string>& script) {
    // These records must be read before the unload below, since unregisterAllComponents clears the
    // component registrations that are to be played back.
    platform::Value components = VLComponentFactory::componentConfigs();
    platform::Value modules = VLModuleFactory::moduleConfigs();
    // The handlers are copied because the loop below registers into the handler table while
    // walking this dictionary.
    auto handlers = VLHandlerFactory::handlerConfigs()->copy();

    VLSDKManager::unload();
    VLComponentFactory::unregisterAllComponents();

    for (const auto& [name, config] : components.asDictionary()->allEntries()) {
        auto clazz = VLClassObject::named(config["clazz"].stringValue());
        // The saved properties go back in with the name, so a component registered with {"append":
        // "tree"} keeps them. An entry whose class can no longer be found is dropped by
        // registerComponent.
        registerComponent(config["name"].stringValue(), clazz, config["pros"]);
    }
    for (const auto& [name, className] : modules.asDictionary()->allEntries()) {
        // Going through registerModule, rather than the factory alone, also sends the method maps
        // to the bridge again.
        registerModule(name, VLClassObject::named(className.stringValue()));
    }
    for (const auto& [protocolName, handler] : handlers.asDictionary()->allEntries()) {
        VLHandlerFactory::registerHandler(handler, protocolName);
    }
    VLBridgeManagerInterface::shared()->executeJsFramework(script.value_or(""));
    // Services come from the debug tool's cache rather than from a factory, and are registered
    // again only after the framework has been handed over.
    platform::Value services = VLDebugTool::jsServiceCache();
    for (const auto& [name, service] : services.asDictionary()->allEntries()) {
        registerService(service["name"].stringValue(), service["script"].stringValue(), service["options"]);
    }
}

// Debug servers and the device size.

void VLSDKEngine::connectDebugServer(const std::string& url) {
    // Text that does not parse as a URL is ignored, and no connection is tried.
    if (auto parsed = platform::URL::make(url)) {
        VLBridgeManagerInterface::shared()->connectToWebSocket(parsed->absoluteString());
    }
}

void VLSDKEngine::connectDevToolServer(const std::string& url) {
    if (auto parsed = platform::URL::make(url)) {
        VLBridgeManagerInterface::shared()->connectToDevToolWithUrl(parsed->absoluteString());
    }
}

void VLSDKEngine::setGlobalDeviceSize(const platform::Size& size) {
    // The size is kept by the core bridge and read back from there; the engine holds no copy that
    // could fall out of step.
    VLCoreBridgeInterface::shared()->setDeviceSize(size);
}

platform::Size VLSDKEngine::getGlobalDeviceSize() {
    return VLCoreBridgeInterface::shared()->getDeviceSize();
}

// The custom environment, the top page and the version.

void VLSDKEngine::setCustomEnvironment(const platform::Value& environment) {
    // Anything but a dictionary is stored as nil. The deep copy is made before the lock is taken,
    // and the swap leaves the old value in a local declared before the guard, so the old value is
    // released after the mutex is unlocked.
    platform::Value copy = environment.isDictionary() ? environment.deepImmutableCopy() : platform::Value();
    std::lock_guard<std::mutex> guard(engine().mutex);
    std::swap(engine().customEnvironment, copy);
}

platform::Value VLSDKEngine::customEnvironment() {
    std::lock_guard<std::mutex> guard(engine().mutex);
    // The returned value is made while the lock is still held, so a concurrent
    // setCustomEnvironment cannot replace it halfway through.
    return engine().customEnvironment;
}

std::shared_ptr<VLSDKInstance> VLSDKEngine::topInstance() {
    return VLBridgeManagerInterface::shared()->topInstance();
}

std::string VLSDKEngine::SDKEngineVersion() {
    return GetVellSDKVersion();
}

void VLSDKEngine::resetForTesting() {
    // This locks the engine's mutex itself, so it has to run before the guard below: std::mutex is
    // not recursive, and a second lock on the same thread could hang.
    setCustomEnvironment(platform::Value());
    VLHandlerFactory::resetForTesting();
    std::lock_guard<std::mutex> guard(engine().mutex);
    engine().started = false;
    engine().defaultsRegistered = false;
}
