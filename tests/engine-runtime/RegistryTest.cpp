// Class objects, export tables and the registries of modules, components, extensions and services.

#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLExtendCallNativeManager.h"
#include "engine/runtime/module/VLFerrulEventListenerHandler.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/module/VLServiceFactory.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

// Turns a list Value into plain strings, so that gmock's matchers can compare contents and order.
std::vector<std::string> texts(const platform::Value& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.count(); ++i) {
        out.push_back(list[i].stringValue());
    }
    return out;
}

// Has one asynchronous and two synchronous methods. The asynchronous one is exported first, so a
// listing that puts the synchronous ones ahead cannot simply be following export order.
class LanguageModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) {
        table.async("getLanguage:", &LanguageModule::getLanguage)
            .sync("getLanguageSync", &LanguageModule::getLanguageSync)
            .sync("getLanguages", &LanguageModule::getLanguages);
    }
    void getLanguage(VLModuleCallback callback) { callback(platform::Value("en"), false); }
    std::string getLanguageSync() { return "en"; }
    platform::Value getLanguages() { return platform::Value::array({"en", "zh"}); }
};

// "both" is exported as synchronous and as asynchronous.
class BothModule : public VLModuleProtocol {
public:
    // The part of a selector before its colon is the method's name, so "both:" and "both" compete
    // for the single name "both".
    static void vl_exports(VLExportTable& table) {
        table.async("both:", &BothModule::bothAsync).sync("both", &BothModule::bothSync);
    }
    void bothAsync(VLModuleCallback) {}
    int bothSync() { return 1; }
};

// Exports nothing. It serves as the replacement class in the re-registration test and as a class
// without an extension in the last table of cases.
class OtherModule : public VLModuleProtocol {};

class ComponentBase : public VLObject {};
// Exports the same clashing pair as BothModule, so the module and component factories can be
// compared on equal input.
class ListComponent : public ComponentBase {
public:
    static void vl_exports(VLExportTable& table) {
        table.async("both:", &ListComponent::bothAsync).sync("both", &ListComponent::bothSync);
    }
    void bothAsync(VLModuleCallback) {}
    int bothSync() { return 1; }
};
// Adds nothing of its own; only its place below ListComponent in the class chain matters.
class MyListComponent : public ListComponent {};

class Registered : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        // Some tests look for log lines written during registration, so the level is set before
        // any class or component is registered.
        VLLog::setLogLevel(31);
        VLClassObject::registerClass<LanguageModule>("LanguageModule");
        VLClassObject::registerClass<BothModule>("BothModule");
        VLClassObject::registerClass<OtherModule>("OtherModule");
        // The registry knows a class by the name given here, and a child refers to its parent by
        // that name. Parents are therefore registered ahead of their children, and the same C++
        // type can serve again as "DivComponent" further down.
        VLClassObject::registerClass<ComponentBase>("VLComponent");
        VLClassObject::registerClass<ListComponent>("ListComponent", "VLComponent");
        VLClassObject::registerClass<MyListComponent>("MyListComponent", "ListComponent");
        VLClassObject::registerClass<ComponentBase>("DivComponent", "VLComponent");
    }
};

TEST_F(Registered, ExportTablesSplitByKindAndTheMethodMapListsBuiltInsSyncThenAsync) {
    EXPECT_EQ(VLModuleFactory::registerModule("language", "LanguageModule"), "language");
    bool isSync = false;
    EXPECT_EQ(VLModuleFactory::selectorWithModuleName("language", "getLanguage", &isSync), "getLanguage:");
    EXPECT_FALSE(isSync);
    EXPECT_EQ(VLModuleFactory::selectorWithModuleName("language", "getLanguages", &isSync), "getLanguages");
    EXPECT_TRUE(isSync);
    // The caller may pass no flag at all; an unknown method is told by the empty optional.
    EXPECT_EQ(VLModuleFactory::selectorWithModuleName("language", "missing", nullptr), std::nullopt);

    // The two maps list the same methods in the same order and differ only in the last entry: the
    // name "getLanguage" here, the selector "getLanguage:" in the next one.
    EXPECT_THAT(
        texts(VLModuleFactory::moduleMethodMapsWithName("language")["language"]),
        ElementsAre("addEventListener", "removeAllEventListeners", "getLanguageSync", "getLanguages", "getLanguage"));
    EXPECT_THAT(
        texts(VLModuleFactory::moduleSelectorMapsWithName("language")["language"]),
        ElementsAre("addEventListener", "removeAllEventListeners", "getLanguageSync", "getLanguages", "getLanguage:"));
    // A module that was never registered still lists the two built-in methods, so a non-empty list
    // does not prove that the module exists.
    EXPECT_THAT(texts(VLModuleFactory::moduleMethodMapsWithName("unknown")["unknown"]),
                ElementsAre("addEventListener", "removeAllEventListeners"));

    // The entry's encodings come from the member function.
    auto entry = VLClassObject::named("LanguageModule")->methodForSelector("getLanguage:");
    // "v" is the Objective-C encoding for void and "@?" the one for a block, here the callback.
    // Only the declared parameter is listed, with no entries for the receiver or the selector.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->returnType, "v");
    EXPECT_THAT(entry->parameterTypes, ElementsAre("@?"));
}

TEST_F(Registered, ANameInBothTablesIsSyncForModulesAndAsyncForComponents) {
    VLModuleFactory::registerModule("both", "BothModule");
    bool isSync = false;
    EXPECT_EQ(VLModuleFactory::selectorWithModuleName("both", "both", &isSync), "both");
    EXPECT_TRUE(isSync);

    VLComponentFactory::registerComponent("list", "ListComponent", {});
    isSync = false;
    EXPECT_EQ(VLComponentFactory::methodWithComponentName("list", "both", &isSync), "both:");
    EXPECT_FALSE(isSync);
    // The lookup picks one of the two, but the map lists both tables, so the name appears twice.
    EXPECT_THAT(texts(VLComponentFactory::componentMethodMapsWithName("list")["methods"]), ElementsAre("both", "both"));
}

TEST_F(Registered, ReRegisteringAModuleKeepsTheSecondClass) {
    VLModuleFactory::registerModule("m", "LanguageModule");
    VLModuleFactory::registerModule("m", "OtherModule");
    // The later registration replaces the class and with it the methods: OtherModule exports
    // nothing, so "getLanguage" can no longer be found under "m".
    EXPECT_EQ(VLModuleFactory::classWithModuleName("m")->name(), "OtherModule");
    EXPECT_EQ(VLModuleFactory::moduleConfigs()["m"].stringValue(), "OtherModule");
    EXPECT_EQ(VLModuleFactory::selectorWithModuleName("m", "getLanguage", nullptr), std::nullopt);
}

TEST_F(Registered, ASubclassOfABaseTypeBecomesAffineButTheBaseClassItselfDoesNot) {
    // The fake core bridge has to be in place before the components are registered, because it
    // records the affine call made during registration.
    auto core = std::make_shared<vltest::FakeCoreBridge>();
    VLCoreBridgeInterface::setShared(core);
    VLComponentFactory::registerBaseType("list", "ListComponent");
    VLComponentFactory::registerComponent("list", "ListComponent", {});
    VLComponentFactory::registerComponent("mylist", "MyListComponent", {});
    VLComponentFactory::registerComponent("div", "DivComponent", {});
    // The match is exact, so "list", whose class is the base type's own, and "div", which is not
    // below ListComponent, must have sent nothing.
    EXPECT_THAT(core->calls(), ElementsAre("registerComponentAffineType mylist list"));
    EXPECT_TRUE(log().contains("Type 'mylist' is registerd as affine type of 'list' because 'MyListComponent' is "
                               "subclass of 'ListComponent'."));
}

TEST_F(Registered, AnUnknownComponentWarnsAndAnswersDiv) {
    // The fallback is itself a registered component, so "div" has to exist before an unknown name
    // can be answered with it.
    VLComponentFactory::registerComponent("div", "DivComponent", platform::Value::dictionary({{"append", "tree"}}));
    auto config = VLComponentFactory::configWithComponentName("nope");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->name, "div");
    EXPECT_EQ(VLComponentFactory::classWithComponentName("nope")->name(), "DivComponent");
    EXPECT_TRUE(log().contains("No component config for name:nope, use default config"));
    EXPECT_EQ(VLComponentFactory::componentConfigs()["div"]["pros"]["append"].stringValue(), "tree");

    // Registering a name again is allowed: the new class takes over, and the log names both the
    // old and the new one.
    VLComponentFactory::registerComponent("div", "ListComponent", {});
    EXPECT_TRUE(log().contains("Overrider component name:div class:DivComponent, to name:div class:ListComponent"));
    VLComponentFactory::unregisterAllComponents();
    // With the registry emptied there is no "div" left to fall back on, so the answer is null even
    // for that name.
    EXPECT_EQ(VLComponentFactory::configWithComponentName("div"), nullptr);
}

TEST(ServiceFactory, ScriptsWrapTheServiceAndQuoteTheNameSafely) {
    EXPECT_EQ(VLServiceFactory::unregisterServiceScript("svc"), ";global.unregisterService('svc');");
    // Each single quote in the name gets a backslash, so the whole text stays inside one
    // JavaScript string literal instead of ending it early.
    EXPECT_EQ(VLServiceFactory::unregisterServiceScript("a');evil();('"),
              ";global.unregisterService('a\\');evil();(\\'');");
    // A backslash is doubled too; left single at the end of the name, it would escape the closing
    // quote.
    EXPECT_EQ(VLServiceFactory::unregisterServiceScript("x\\"), ";global.unregisterService('x\\\\');");

    std::string wrapped = VLServiceFactory::registerService("svc", "run()", platform::Value::dictionary({{"k", 1}}));
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // alone. The options after it are checked separately, which avoids depending on the order of
    // their keys.
    EXPECT_EQ(wrapped.rfind(";(function(service, options){\n;run();\n})({register: global.registerService,"
                            "unregister: global.unregisterService}, ",
                            0),
              0u);
    EXPECT_NE(wrapped.find("\"serviceName\" : \"svc\""), std::string::npos);
    EXPECT_EQ(wrapped.substr(wrapped.size() - 2), ");");
}

// Driven entirely by its input: "ok" decides whether the call is accepted and "answer" is handed
// back, so each case below can choose its own outcome.
class Extension : public VLExtendCallNativeProtocol {
public:
    bool checkParameters(const platform::Value& parameters) override { return parameters["ok"].boolValue(); }
    platform::Value excuteCallNative(const platform::Value& parameters) override { return parameters["answer"]; }
};

TEST_F(Registered, ExtensionCallsWithoutAUsableExtensionGiveMinusOne) {
    // The class object is built by hand because the extension has to be attached to it; this is
    // done before it is registered under its name.
    auto clazz = std::make_shared<VLClassObject>("ExtensionClass", nullptr, nullptr, VLExportTable());
    clazz->setExtendCallNative(std::make_shared<Extension>());
    VLClassObject::registerObject(clazz);
    VLExtendCallNativeManager::registerExtendCallNative("ext", "ExtensionClass");
    // This name leads to a real class that has no extension attached, a different failure from a
    // name that was never registered.
    VLExtendCallNativeManager::registerExtendCallNative("plain", "OtherModule");

    struct Case {
        platform::Value parameters;
        platform::Value expected;
    } cases[] = {
        {platform::Value::dictionary({{"ok", true}, {"answer", 5}}), platform::Value(-1)}, // no "className"
        {platform::Value::dictionary({{"className", "ext"}, {"ok", true}, {"answer", 5}}), platform::Value(5)},
        {platform::Value::dictionary({{"className", "ext"}, {"ok", false}, {"answer", 5}}), platform::Value(-1)},
        {platform::Value::dictionary({{"className", "plain"}, {"ok", true}}), platform::Value(-1)},
        {platform::Value::dictionary({{"className", "unknown"}, {"ok", true}}), platform::Value(-1)},
    };
    // Only the second case passes every step and returns its answer, 5. The others stop at a
    // missing class name, a refused parameter check, a class without an extension or an unknown
    // name, and all of these give -1. The description printed on failure tells which case it was.
    for (const auto& c : cases) {
        EXPECT_EQ(VLExtendCallNativeManager::sendExtendCallNativeEvent(c.parameters), c.expected)
            << c.parameters.description();
    }
}

} // namespace

namespace {

TEST_F(Registered, PluginEventsReachTheBridgeManagerWithATimestamp) {
    // The fake is installed before the event is fired, so that it is the manager that receives it.
    auto bridge = vltest::FakeBridgeManager::install();
    VLFerrulEventListenerHandler::fireEvent(platform::Value::dictionary(
        {{"pageId", "2"}, {"ref", "r1"}, {"type", "click"}, {"params", platform::Value::dictionary({{"x", 1}})}}));
    auto events = bridge->events();
    ASSERT_EQ(events.size(), 1u);
    // The plugin's "pageId" arrives under the key "instanceId".
    EXPECT_EQ(events[0]["instanceId"].stringValue(), "2");
    EXPECT_EQ(events[0]["ref"].stringValue(), "r1");
    EXPECT_EQ(events[0]["type"].stringValue(), "click");
    EXPECT_EQ(events[0]["params"]["x"].integerValue(), 1);
    // The caller passed only "x"; the timestamp was added to the same parameters on the way.
    EXPECT_TRUE(events[0]["params"]["timestamp"].isDouble());
    // The event carried no DOM changes, and the bridge manager gets an empty dictionary in their
    // place.
    EXPECT_EQ(events[0]["domChanges"], platform::Value::dictionary());
}

} // namespace
