// The environment part of VLUtility: what page scripts see of the device (the environment dictionary and
// the user agent), and the device and screen facts behind it.

#include "engine/runtime/base/VLMainThreadSnapshot.h"
#include "engine/runtime/base/VLSDKVersion.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/log/VLLogFormat.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/utility/VLUtilityState.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Thread.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using platform::Value;

// Screen measurements in portrait order, filled once by takeScreenFacts and not written again, so
// a later change of the screen's bounds does not reach them. Read them after calling
// takeScreenFacts in the same thread: its call_once makes the finished values visible without a
// lock.
struct ScreenFacts {
    std::once_flag once;
    platform::Size portrait;
    double scaleFactor = 0;
};

ScreenFacts& screenFacts() {
    static platform::Immortal<ScreenFacts> instance;
    return instance.get();
}

// The scheme recorded by the last getEnvironmentForJSContext, light until the first one. It is
// atomic because isEnvironmentUsingDarkScheme may read it while another thread builds an
// environment.
std::atomic<bool>& darkEnvironment() {
    static std::atomic<bool> flag{false};
    return flag;
}

// The dark-scheme handler's own answer, as the main thread last took it, with the handler it took it from
// (none before the main thread first took one).
struct HandlerScheme {
    // Compared by identity with the handler registered now. Since the snapshot shares ownership, a
    // new handler cannot turn up at the address of the old one and be taken for it.
    std::shared_ptr<VLDarkSchemeProtocol> handler;
    bool dark = false;
};

VLMainThreadSnapshot<HandlerScheme>& handlerScheme() {
    static platform::Immortal<VLMainThreadSnapshot<HandlerScheme>> published;
    return published.get();
}

bool interfaceStyleIsDark() {
    return platform::Device::current().interfaceStyle() == platform::Device::InterfaceStyle::Dark;
}

// The registered handler when it gives an answer of its own; asking whether it does is a capability check,
// which any thread may make.
std::shared_ptr<VLDarkSchemeProtocol> answeringHandler() {
    auto handler = VLHandlerFactory::handlerForProtocol<VLDarkSchemeProtocol>();
    return handler && handler->answers(VLDarkSchemeProtocol::Operation::IsApplicationUsingDarkScheme) ? handler
                                                                                                      : nullptr;
}

// Main thread: the handler's answer taken now, and published for the other threads.
bool takeHandlerScheme(const std::shared_ptr<VLDarkSchemeProtocol>& handler) {
    // The handler and its answer are published as one record, so a reader cannot pair a new
    // handler with the answer of an earlier one.
    bool dark = handler->isApplicationUsingDarkScheme();
    handlerScheme().publish(HandlerScheme{handler, dark});
    return dark;
}

// Decides by the model text, whereas deviceIsiPad asks for the idiom. The screen functions here
// depend on this test, so the two are not interchangeable.
bool isPadModel() {
    return platform::Device::current().model() == "iPad";
}

// Sorts the sides, so the result is the same however the device is held: bounds of 812 × 375 and
// of 375 × 812 both give 375 × 812.
platform::Size currentPortrait() {
    platform::Screen::Size bounds = platform::Screen::main().bounds();
    return platform::Size(std::min(bounds.width, bounds.height), std::max(bounds.width, bounds.height));
}

void takeScreenFacts() {
    ScreenFacts& facts = screenFacts();
    // Threads that arrive together wait here until both fields are set. The scale factor is
    // derived from the width just stored, so the two agree: a width of 375 gives 0.5.
    std::call_once(facts.once, [&facts] {
        facts.portrait = currentPortrait();
        facts.scaleFactor = facts.portrait.width / 750.0;
    });
}

} // namespace

// An empty record has no handler and so matches no registered one: other threads use the system's
// style until the main thread publishes again. The screen facts are left as they are, since a
// once_flag cannot be rearmed.
void vlutility_detail::resetDarkEnvironment() {
    darkEnvironment().store(false);
    handlerScheme().publish(HandlerScheme());
}

std::string VLUtility::deviceName() {
    return platform::Device::current().machine();
}

std::string VLUtility::registeredDeviceName() {
    const platform::Device& device = platform::Device::current();
    return device.model() + ":" + device.systemVersion();
}

platform::Size VLUtility::portraitScreenSize() {
    // These bounds are passed on unsorted and uncached, so the width may be the longer side.
    if (isPadModel()) {
        platform::Screen::Size bounds = platform::Screen::main().bounds();
        return platform::Size(bounds.width, bounds.height);
    }
    takeScreenFacts();
    return screenFacts().portrait;
}

double VLUtility::defaultPixelScaleFactor() {
    if (isPadModel()) {
        // Computed on each call to follow the current bounds: a width of 768 gives 1.024, and 1024
        // gives about 1.365.
        return portraitScreenSize().width / 750.0;
    }
    takeScreenFacts();
    return screenFacts().scaleFactor;
}

bool VLUtility::deviceIsiPad() {
    return platform::Device::current().idiom() == platform::Device::Idiom::Pad;
}

bool VLUtility::getEnvLayoutDirection() {
    return platform::Device::current().layoutDirection() == platform::Device::LayoutDirection::RightToLeft;
}

bool VLUtility::isSystemInDarkScheme() {
    // Tested first, so below system 13 the handler is not asked, whatever it would answer.
    if (!platform::Device::current().isSystemVersionAtLeast("13")) {
        return false;
    }
    // The interface style is a device fact any thread reads; only the handler's own answer is the main
    // thread's to take, and other threads read what it last published instead of waiting for it.
    std::shared_ptr<VLDarkSchemeProtocol> handler = answeringHandler();
    // Covers both no handler at all and a handler that gives no answer of its own to this
    // question.
    if (!handler) {
        return interfaceStyleIsDark();
    }
    // The main thread asks the handler anew instead of reading the snapshot, so each of its calls
    // also refreshes what other threads see.
    if (platform::Thread::isMainThread()) {
        return takeHandlerScheme(handler);
    }
    // An answer taken from a handler that has since been replaced is ignored. The optional keeps
    // "no answer for this handler" apart from the valid answer false, which must be returned as it
    // is.
    std::optional<bool> published = handlerScheme().read([&handler](const HandlerScheme& scheme) {
        return scheme.handler == handler ? std::optional<bool>(scheme.dark) : std::nullopt;
    });
    if (published) {
        return *published;
    }
    // A handler registered since the main thread last looked: it is asked to take the answer, and until
    // then the system's style stands for it.
    publishDarkScheme();
    return interfaceStyleIsDark();
}

void VLUtility::publishDarkScheme() {
    // The handler is looked up when the block runs, not when it is requested, so the answer comes
    // from the one registered at that moment. Without an answering handler the earlier record
    // stays, which does no harm because isSystemInDarkScheme compares handlers before using it.
    VLPerformBlockOnMainThread([] {
        if (std::shared_ptr<VLDarkSchemeProtocol> handler = answeringHandler()) {
            takeHandlerScheme(handler);
        }
    });
}

Value VLUtility::getEnvironment() {
    const platform::Device& device = platform::Device::current();
    const std::string systemVersion = device.systemVersion();
    // Sizes are in points here and become pixels below when multiplied by the screen's scale: 375
    // × 812 at scale 3 is reported as 1125 × 2436.
    const platform::Size portrait = portraitScreenSize();
    const double scale = platform::Screen::main().scale();
    // With the support switch off the scheme is light and the system or handler is not consulted.
    const bool dark = isDarkSchemeSupportEnabled() && isSystemInDarkScheme();
    Value environment = Value::dictionary({
        {"platform", "iOS"},
        {"osName", "iOS"},
        {"osVersion", systemVersion},
        {"vellVersion", GetVellSDKVersion()},
        {"deviceModel", deviceName()},
        {"appName", VLAppConfiguration::appName().value_or("")},
        {"appVersion", VLAppConfiguration::appVersion().value_or("")},
        {"deviceWidth", portrait.width * scale},
        {"deviceHeight", portrait.height * scale},
        {"scale", scale},
        {"layoutDirection", getEnvLayoutDirection() ? "rtl" : "ltr"},
        {"scheme", dark ? "dark" : "light"},
    });
    // A handle on the same dictionary that is returned, so the entries set through it below appear
    // in the result.
    auto entries = environment.asDictionary();
    if (Value(systemVersion).integerValue() >= 11) {
        bool isDefault = true;
        Value answer =
            VLConfigValueForKey("iOS_vell_ext_config.jsfmEnableNativePromiseOnIOS11AndLater", Value(false), &isDefault);
        // The entry is added when the configuration really supplies a value. Scripts can thus tell
        // a configured false from a switch that was not configured, where the key is absent.
        if (!isDefault) {
            entries->setObject(Value(answer.boolValue()), "__enable_native_promise__");
        }
    }
    // Merged last so that a custom entry replaces a built-in one of the same name, "scheme" and
    // "platform" included. Entries added after this point would override the application's choice.
    Value custom = VLSDKEngine::customEnvironment();
    if (custom.isDictionary()) {
        for (const auto& [key, value] : custom.asDictionary()->allEntries()) {
            entries->setObject(value, key);
        }
    }
    return environment;
}

Value VLUtility::getEnvironmentForJSContext() {
    Value environment = getEnvironment();
    // Read from the finished dictionary rather than from isSystemInDarkScheme, so a custom
    // "scheme" counts too. Any value other than the text "dark" is recorded as not dark.
    darkEnvironment().store(environment["scheme"] == Value("dark"));
    return environment;
}

bool VLUtility::isEnvironmentUsingDarkScheme() {
    return darkEnvironment().load();
}

Value VLUtility::getDebugEnvironment() {
    // Building this can write to the keychain, because getDeviceID makes and stores an identifier
    // when there is none yet.
    return Value::dictionary({
        {"platform", "iOS"},
        {"vellVersion", VLSDKEngine::SDKEngineVersion()},
        {"model", registeredDeviceName()},
        {"name", VLAppConfiguration::appName().value_or("")},
        {"deviceId", getDeviceID()},
    });
}

std::string VLUtility::userAgent() {
    const std::string machine = deviceName();
    const std::string device = VLLogFormat::format("%@(iOS/%@)", machine.empty() ? std::string("UNKNOWN") : machine,
                                                   platform::Device::current().systemVersion());
    const std::string application = VLLogFormat::format(
        "%@(%@/%@)", VLAppConfiguration::appGroup().value_or("VellGroup"),
        VLAppConfiguration::appName().value_or("VellApp"), VLAppConfiguration::appVersion().value_or("0.0.0"));
    const std::string engine = "Vell/" + GetVellSDKVersion();
    const std::optional<std::string> externalText = VLAppConfiguration::externalUserAgent();
    // The external text brings its own leading blank, and the final format puts none before it.
    // Without an external text there is therefore a single blank between engine and size, as in
    // "Vell/1.0.0 750x1334".
    const std::string external = externalText ? " " + *externalText : std::string();
    const platform::Screen& screen = platform::Screen::main();
    const platform::Screen::Size bounds = screen.bounds();
    // Uses the screen's bounds as they stand, not the portrait size given in the environment, so
    // the first number may be the larger one. The casts drop any fraction of a pixel.
    const std::string size = VLLogFormat::format("%dx%d", static_cast<int>(bounds.width * screen.scale()),
                                                 static_cast<int>(bounds.height * screen.scale()));
    return VLLogFormat::format("%@ %@ %@%@ %@", device, application, engine, external, size);
}
