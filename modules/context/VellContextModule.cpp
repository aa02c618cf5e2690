/*
 * Bridges a page's script calls to the stage context of the controller that shows the page. Most
 * methods pass a selector name and their arguments through send, which looks the context up afresh
 * on each call; sendForText lets only texts back, and the number and boolean methods convert the
 * answer. A few check the argument first and refuse it, with a log line, before anything is
 * forwarded. The screen measurements, the status-bar style and the reload need no stage context:
 * they work from the device or from the page's controller directly.
 */
#include "modules/context/VellContextModule.h"

#include "core/context/ZEVContext.h"
#include "core/page/VellViewController.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVRouter.h"
#include "core/web/WebViewController.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/view/VLRefreshable.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Semaphore.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "worker/jsapi/ScriptApi.h"

#include <cstdlib>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace {

using platform::Value;

// A forwarded argument as the stage context hands it to the worker: a text as it is, anything else as its
// description. The narrowed forwards decide on this same text.
std::string argumentText(const Value& value) {
    return value.isString() ? value.string() : value.description();
}

// Compares whole entries of a comma-separated list, with blanks counted as part of the name. In
// "dev,prod" the entries start at 0 and 4: "prod" is found, "pro" is not. After the last entry
// start becomes 9, beyond the length of 8, and the loop ends.
bool isListed(const std::string& name, const std::string& list) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        if (list.compare(start, comma - start, name) == 0) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

// The status-bar height in points, on the main thread: from system version 13 the top safe-area inset of
// the application's first window (20 when it is 0), before that the status bar's frame.
float statusBarHeightOnMain() {
    // atoi reads the leading number, so "13.4.1" counts as 13 and "9.3" as 9; comparing the texts
    // themselves would put "9.3" above "13".
    if (std::atoi(platform::Device::current().systemVersion().c_str()) < 13) {
        return static_cast<float>(platform::Application::shared().statusBarFrame().size.height);
    }
    std::vector<std::shared_ptr<platform::Window>> windows = platform::Application::shared().windows();
    // Without a window the inset counts as 0, which the next line turns into the default height.
    const float inset = windows.empty() ? 0.0f : static_cast<float>(windows.front()->safeAreaInsets().top);
    return inset == 0 ? VellContextModule::kDefaultStatusBarHeight : inset;
}

// Shared with the main queue's block, which may run after the bridge thread stopped waiting for it.
struct StatusBarReading {
    std::mutex mutex;
    // Written and read under the mutex; done is signalled after the write, so a reader whose wait
    // succeeded finds the height in place.
    float height = 0;
    platform::Semaphore done;
};

// Accepts both orientations: 812 x 375 matches 375 x 812. The comparison is exact, which suits
// sizes in whole points.
bool sameSize(double width, double height, double w, double h) {
    return (width == w && height == h) || (width == h && height == w);
}

} // namespace

void VellContextModule::vl_exports(VLExportTable& table) {
    using M = VellContextModule;
    // The table pairs the name a page calls with the method, one colon for each argument. The
    // async entries return nothing, and the sync ones hand a value back to the calling script, so
    // a method that gains or loses a return value must change its kind here too.
    table.async("next", &M::next)
        .async("finish", &M::finish)
        .async("finishTo:", &M::finishTo)
        .sync("getParam:", &M::getParam)
        .async("launchStage:", &M::launchStage)
        .async("replaceStage:", &M::replaceStage)
        .async("shutdown", &M::shutdown)
        .async("crashReporterBindCustomer:", &M::crashReporterBindCustomer)
        .async("getCurrentStageStack", &M::getCurrentStageStack)
        .sync("navigationGetCurrent", &M::navigationGetCurrent)
        .sync("secureGetString:", &M::secureGetString)
        .sync("secureSetString:value:", &M::secureSetString)
        .sync("clearData", &M::clearData)
        .sync("clearCache", &M::clearCache)
        .sync("getUserGroup", &M::getUserGroup)
        .sync("secureGetSm4:", &M::secureGetSm4)
        .sync("secureSetSm4:value:", &M::secureSetSm4)
        .sync("sessionGetString:", &M::sessionGetString)
        .sync("sessionSetString:value:", &M::sessionSetString)
        .sync("setToken:", &M::setToken)
        .sync("clearToken", &M::clearToken)
        .sync("checkToken", &M::checkToken)
        .sync("getTokenClaimString:", &M::getTokenClaimString)
        .sync("getTimestamp", &M::getTimestamp)
        .sync("setTimestamp:", &M::setTimestamp)
        .sync("envGet:", &M::envGet)
        .sync("getMappedFileUrl:", &M::getMappedFileUrl)
        .sync("getMappedUrl:", &M::getMappedUrl)
        .sync("handleQRCode:", &M::handleQRCode)
        .sync("hashSHA256:", &M::hashSHA256)
        .sync("deviceSignature", &M::deviceSignature)
        .sync("getDeviceInfo", &M::getDeviceInfo)
        .sync("getTabbarHeight", &M::getTabbarHeight)
        .sync("getTokenClaimKeys", &M::getTokenClaimKeys)
        .sync("refreshRepo:", &M::refreshRepo)
        .sync("isStageAvailable:", &M::isStageAvailable)
        .async("statusBarDarkFont:", &M::statusBarDarkFont)
        .sync("getEnvKeys", &M::getEnvKeys)
        .async("switchEnv:", &M::switchEnv)
        .sync("getRegistryString:", &M::getRegistryString)
        .sync("proxyGetAddress", &M::proxyGetAddress)
        .sync("proxyGetHost", &M::proxyGetHost)
        .sync("proxyGetPort", &M::proxyGetPort)
        .sync("refreshCentral", &M::refreshCentral)
        .sync("handleGray:", &M::handleGray)
        .sync("finishWithReturnValue:", &M::finishWithReturnValue)
        .sync("getReturnValue", &M::getReturnValue)
        .sync("getExtra", &M::getExtra)
        .async("reload", &M::reload)
        .sync("isDynamicIsland", &M::isDynamicIsland);
}

// Null when the instance or its controller is gone, and also when the controller is not a
// ZEVBaseViewController. Nothing is kept between calls, so a page whose controller changes gets
// the current context.
std::shared_ptr<ZEVContext> VellContextModule::stageContext() const {
    std::shared_ptr<VLSDKInstance> instance = vellInstance();
    std::shared_ptr<platform::ViewController> controller = instance ? instance->viewController() : nullptr;
    auto page = std::dynamic_pointer_cast<ZEVBaseViewController>(controller);
    return page ? page->ctx() : nullptr;
}

Value VellContextModule::send(std::string_view selector, std::vector<Value> arguments) const {
    std::shared_ptr<ZEVContext> context = stageContext();
    // Without a context the call is dropped and a null value comes back, so the forwards need no
    // check of their own unless they act before sending.
    return context ? context->forward(selector, arguments) : Value();
}

Value VellContextModule::sendForText(std::string_view selector, std::vector<Value> arguments) const {
    Value answer = send(selector, std::move(arguments));
    // An answer that is not a text becomes null: a number 5 does not reach the page as "5". The
    // page therefore sees either a text or null from these methods.
    return answer.isString() ? answer : Value();
}

double VellContextModule::pixelScaleFactor() const {
    std::shared_ptr<VLSDKInstance> instance = vellInstance();
    return instance ? instance->pixelScaleFactor() : 0;
}

// ---- Asynchronous forwards ----

void VellContextModule::next() {
    // In this group the context's answer is dropped, since an asynchronous export has no return
    // value to carry it.
    send("next");
}

void VellContextModule::finish() {
    send("finish");
}

void VellContextModule::finishTo(Value stageId) {
    send("finishTo:", {std::move(stageId)});
}

void VellContextModule::launchStage(Value target) {
    send("launchStage:", {std::move(target)});
}

void VellContextModule::replaceStage(Value target) {
    send("replaceStage:", {std::move(target)});
}

void VellContextModule::shutdown() {
    send("shutdown");
}

void VellContextModule::switchEnv(Value name) {
    std::shared_ptr<ZEVContext> context = stageContext();
    if (!context) {
        return;
    }
    // The worker reads the stored name at its next start to pick its registry rules: only one of the
    // environments it offers may be stored.
    const std::string text = argumentText(name);
    // The list is fetched anew for each switch, so the check follows what the context offers at
    // that moment.
    const std::string listed = context->forward("getEnvKeys").stringValue();
    // The empty name needs its own test, because isListed finds it in an empty list. With an empty
    // list every other name is refused as well.
    if (text.empty() || !isListed(text, listed)) {
        VL_LOG_WARN("switchEnv: %@ is none of the environments offered (%@); nothing is switched", text, listed);
        return;
    }
    // The page's own value is forwarded, not the text made from it; the check holds because both
    // sides read the value through the same text.
    context->forward("switchEnv:", {std::move(name)});
}

// ---- Synchronous forwards: texts ----

Value VellContextModule::getParam(Value key) {
    return sendForText("getParam:", {std::move(key)});
}

Value VellContextModule::navigationGetCurrent() {
    return sendForText("navigationGetCurrent");
}

Value VellContextModule::secureGetString(Value key) {
    return sendForText("secureGetString:", {std::move(key)});
}

Value VellContextModule::secureSetString(Value key, Value value) {
    // The worker steers its own next start and caches by these keys: a page may read them, never set them,
    // as the worker's script API refuses them too.
    const std::string text = argumentText(key);
    // The key is tested as text, so a key passed as a number or another type cannot slip past the
    // comparison.
    if (worker::isInternalSecureKey(text)) {
        VL_LOG_WARN("secureSetString: the secure key %@ is kept by the worker and cannot be set by a page", text);
        // A refusal looks to the page like a missing context or an answer without text: all three
        // give null. The log line tells them apart.
        return Value();
    }
    return sendForText("secureSetString:value:", {std::move(key), std::move(value)});
}

Value VellContextModule::clearData() {
    return sendForText("clearData");
}

Value VellContextModule::getUserGroup() {
    return sendForText("getUserGroup");
}

Value VellContextModule::secureGetSm4(Value key) {
    return sendForText("secureGetSm4:", {std::move(key)});
}

Value VellContextModule::secureSetSm4(Value key, Value value) {
    return sendForText("secureSetSm4:value:", {std::move(key), std::move(value)});
}

Value VellContextModule::sessionGetString(Value key) {
    return sendForText("sessionGetString:", {std::move(key)});
}

Value VellContextModule::sessionSetString(Value key, Value value) {
    return sendForText("sessionSetString:value:", {std::move(key), std::move(value)});
}

Value VellContextModule::clearToken() {
    return sendForText("clearToken");
}

Value VellContextModule::getTokenClaimString(Value name) {
    return sendForText("getTokenClaimString:", {std::move(name)});
}

Value VellContextModule::getTimestamp() {
    return sendForText("getTimestamp");
}

Value VellContextModule::setTimestamp(Value timestamp) {
    return sendForText("setTimestamp:", {std::move(timestamp)});
}

Value VellContextModule::envGet(Value key) {
    return sendForText("envGet:", {std::move(key)});
}

Value VellContextModule::getMappedFileUrl(Value path) {
    // Tested first so that the two failures stay distinct: no stage gives null, while a file the
    // page may not read gives an empty text.
    if (!stageContext()) {
        return Value();
    }
    // The worker's proxy serves whatever file it is given to anyone on the loopback address: only files the
    // page engine itself may read (its bundles, the caches folder, the roots the host added) are mapped.
    const std::string text = argumentText(path);
    if (!VLResourceLoader::isAllowedFilePath(text)) {
        VL_LOG_WARN("getMappedFileUrl: %@ is no file a page may read; nothing is mapped", text);
        return Value("");
    }
    return sendForText("getMappedFileUrl:", {std::move(path)});
}

Value VellContextModule::getMappedUrl(Value path) {
    return sendForText("getMappedUrl:", {std::move(path)});
}

Value VellContextModule::hashSHA256(Value text) {
    return sendForText("hashSHA256:", {std::move(text)});
}

Value VellContextModule::deviceSignature() {
    return sendForText("deviceSignature");
}

Value VellContextModule::getTokenClaimKeys() {
    return sendForText("getTokenClaimKeys");
}

Value VellContextModule::getEnvKeys() {
    return sendForText("getEnvKeys");
}

Value VellContextModule::getRegistryString(Value key) {
    return sendForText("getRegistryString:", {std::move(key)});
}

Value VellContextModule::proxyGetAddress() {
    return sendForText("proxyGetAddress");
}

Value VellContextModule::proxyGetHost() {
    return sendForText("proxyGetHost");
}

Value VellContextModule::finishWithReturnValue(Value value) {
    return sendForText("finishWithReturnValue:", {std::move(value)});
}

Value VellContextModule::getReturnValue() {
    return sendForText("getReturnValue");
}

Value VellContextModule::getExtra() {
    // The context knows this value as "extra", without the "get" of the exported name. Making the
    // two names agree would break the lookup.
    return sendForText("extra");
}

// ---- Synchronous forwards: numbers and booleans ----

int32_t VellContextModule::setToken(Value token) {
    // The answer is narrowed to 32 bits here and in the next two methods, so a value above
    // 2,147,483,647 would not survive. The repository, stage, port and central methods return the
    // full 64 bits.
    return static_cast<int32_t>(send("setToken:", {std::move(token)}).integerValue());
}

int32_t VellContextModule::checkToken() {
    return static_cast<int32_t>(send("checkToken").integerValue());
}

int32_t VellContextModule::handleQRCode(Value text) {
    return static_cast<int32_t>(send("handleQRCode:", {std::move(text)}).integerValue());
}

int64_t VellContextModule::refreshRepo(Value repoId) {
    return send("refreshRepo:", {std::move(repoId)}).integerValue();
}

int64_t VellContextModule::isStageAvailable(Value stageId) {
    return send("isStageAvailable:", {std::move(stageId)}).integerValue();
}

int64_t VellContextModule::proxyGetPort() {
    return send("proxyGetPort").integerValue();
}

int64_t VellContextModule::refreshCentral() {
    return send("refreshCentral").integerValue();
}

bool VellContextModule::clearCache() {
    // This one reports a boolean, whereas clearData passes on a text; a page cannot treat the two
    // results alike.
    return send("clearCache").boolValue();
}

// ---- Own methods ----

Value VellContextModule::getDeviceInfo() {
    // Holds the default from the start, so a wait that runs out still gives the page a usable
    // height.
    float height = kDefaultStatusBarHeight;
    // On the main thread the height is read directly: waiting there for a block on the main queue
    // would hold up the very thread that has to run it, until the time limit.
    if (platform::Thread::isMainThread()) {
        height = statusBarHeightOnMain();
    } else {
        // The main thread may itself be waiting for this bridge thread (a touch asking the page whether to
        // stop): the wait is bounded, as the event manager bounds its own.
        auto reading = std::make_shared<StatusBarReading>();
        platform::DispatchQueue::main()->async([reading] {
            // Read before the lock is taken, so that the lock covers the assignment alone.
            const float read = statusBarHeightOnMain();
            {
                std::lock_guard lock(reading->mutex);
                reading->height = read;
            }
            // Signalled after the lock is released, so the waiting thread does not wake only to
            // wait for the mutex.
            reading->done.signal();
        });
        // On success the height is copied under the lock. After a timeout the local default stays,
        // and the late block writes to a reading nobody looks at, kept alive by its own shared
        // pointer.
        if (reading->done.wait(kMainQueueWait)) {
            std::lock_guard lock(reading->mutex);
            height = reading->height;
        } else {
            VL_LOG_ERROR("getDeviceInfo: the main queue did not read the status bar within %.0f s; its height "
                         "counts as %.0f points",
                         kMainQueueWait, static_cast<double>(kDefaultStatusBarHeight));
        }
    }
    VL_LOG_INFO("statusBarHeight:%lf", static_cast<double>(height));
    // Both the height and the factor go in doubled: 20 points are passed as 40, with twice the
    // page's scale factor. getTabbarHeight uses the same doubled factor, so the two should change
    // together.
    const double value = VLConvert::VLPixelType(Value(static_cast<double>(height * 2)), 2 * pixelScaleFactor());
    return Value::dictionary({{"status_bar_height", value}});
}

bool VellContextModule::isNotchedScreenSize(double width, double height) {
    // Screen sizes in points, listed in portrait. A size that is not listed, such as 375 x 667,
    // counts as having no notch, so a new screen has to be entered here.
    static constexpr double kSizes[][2] = {{375, 812}, {414, 896}, {390, 844}, {428, 926}, {393, 852}, {430, 932}};
    for (const auto& size : kSizes) {
        if (sameSize(width, height, size[0], size[1])) {
            return true;
        }
    }
    return false;
}

bool VellContextModule::isDynamicIslandSize(double width, double height) {
    // Both sizes also stand in the notch table, since such a screen needs the taller tab bar too;
    // a size added here belongs there as well.
    return sameSize(width, height, 393, 852) || sameSize(width, height, 430, 932);
}

Value VellContextModule::getTabbarHeight() {
    const platform::Screen::Size screen = platform::Screen::main().bounds();
    // A screen of 390 x 844 starts from 166, one of 375 x 667 from 98, before the conversion with
    // the page's scale factor.
    const double base = isNotchedScreenSize(screen.width, screen.height) ? 166 : 98;
    const double value = VLConvert::VLPixelType(Value(base), 2 * pixelScaleFactor());
    return Value::dictionary({{"tab_bar_height", value}});
}

bool VellContextModule::isDynamicIsland() {
    const platform::Screen::Size screen = platform::Screen::main().bounds();
    return isDynamicIslandSize(screen.width, screen.height);
}

int64_t VellContextModule::handleGray(Value userId) {
    const int64_t started = send("handleGray:", {std::move(userId)}).integerValue();
    VL_LOG_INFO("handleGray-:%ld", started);
    return started;
}

void VellContextModule::statusBarDarkFont(std::string flag) {
    std::shared_ptr<VLSDKInstance> instance = vellInstance();
    std::shared_ptr<platform::ViewController> controller = instance ? instance->viewController() : nullptr;
    if (!controller) {
        return;
    }
    // Only the two container pages themselves: a subclass draws its own status bar.
    const platform::ViewController& object = *controller;
    // typeid of a reference gives the object's real class, so a subclass compares unequal; a
    // dynamic cast would let it through.
    if (typeid(object) != typeid(VellViewController) && typeid(object) != typeid(WebViewController)) {
        return;
    }
    auto page = std::dynamic_pointer_cast<ZEVBaseViewController>(controller);
    // Any class admitted by the test above must derive from ZEVBaseViewController, because the
    // cast result is used at once. The flag is stored before the update is requested, as the
    // system then asks the controller for its style again.
    page->setStatusBarDarkFont(std::move(flag));
    page->setNeedsStatusBarAppearanceUpdate();
}

void VellContextModule::reload() {
    std::shared_ptr<VLSDKInstance> instance = vellInstance();
    std::shared_ptr<platform::ViewController> controller = instance ? instance->viewController() : nullptr;
    // Any controller that implements VLRefreshable is reloaded, whether or not it has a stage
    // context. A null controller or one without that interface leaves the cast empty, and the call
    // does nothing.
    if (auto refreshable = std::dynamic_pointer_cast<VLRefreshable>(controller)) {
        refreshable->refreshVell();
    }
}

void VellContextModule::crashReporterBindCustomer(Value) {}

void VellContextModule::getCurrentStageStack() {
    // Goes to the shared router, so it needs no stage context. The export is asynchronous and
    // nothing is handed back to the page.
    ZEVRouter::sharedRouter()->getCurrentStageStack();
}
