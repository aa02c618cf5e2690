// Render plug-in declarations and look-ups, registrations broadcast on the component thread, and the
// debug tool's switches, replacement texts and service cache.

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/plugin/VLSkielPluginManager.h"
#include "engine/runtime/utility/VLDebugTool.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>
#include <mutex>

namespace {

using platform::Value;

// Gathers what the plug-ins were told, and on which thread, so a test can compare the whole
// sequence afterwards. The path is: a test sets declarations of the form name&Class, the manager
// creates the classes it finds in the registry, and its broadcasts end in plug-in methods that add
// an entry here. Those methods run on the component thread while the test reads on its own, hence
// the mutex. The debug tool tests further down do not use it.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        std::lock_guard<std::mutex> guard(mutex);
        entries.push_back(std::move(entry));
    }
};
Seen seen;

class UrlPlugin : public VLRenderPluginProtocol {
public:
    // Returning nullopt declines the page; a string takes it and becomes its new address. The word
    // is matched anywhere in the URL.
    std::optional<std::string> renderWithURL(const std::string& url) override {
        if (url.find("skiel") == std::string::npos) {
            return std::nullopt;
        }
        return url + "?skiel";
    }
    bool isRegisterModules() override { return true; }
    void registerModules(const Value& modules) override {
        // The entry joins the thread and the first method of "dom", as in
        // "modules:component:addElement", so one comparison checks both the delivery and the
        // payload.
        seen.add("modules:" + std::string(VLIsComponentThread() ? "component" : "elsewhere") + ":" +
                 modules["dom"][0].string());
    }
};

// Decides by option instead of by URL and takes components but not modules, so together with
// UrlPlugin it shows that a broadcast reaches only those who ask for it. A missing USE_SKIEL reads
// as false.
class OptionPlugin : public VLRenderPluginProtocol {
public:
    bool renderWithOption(const Value& options) override { return options["USE_SKIEL"].boolValue(); }
    bool isRegisterComponents() override { return true; }
    void registerComponents(const Value&) override { seen.add("components"); }
};

class PluginTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        // Registering only makes a class available under its name. No plug-in is created until a
        // declaration names it.
        VLRenderPluginRegistry::shared().registerClass<UrlPlugin>("UrlPlugin");
        VLRenderPluginRegistry::shared().registerClass<OptionPlugin>("OptionPlugin");
        // The list is global and outlives a test, so entries of an earlier one have to go.
        std::lock_guard<std::mutex> guard(seen.mutex);
        seen.entries.clear();
    }
};

// A declaration of this test program; the engine itself declares none.
VL_SKIEL_PLUGIN_DECLARE("declared&MacroPlugin");

TEST_F(PluginTest, ProgramDeclarationsLoadOnlyWhenTheirClassExists) {
    // The declaration above names a class that is not registered yet, so it is passed over without
    // an error.
    EXPECT_EQ(VLSkielPluginManager::sharedInstance().plugins()->count(), 0u);
    VLRenderPluginRegistry::shared().registerClass<OptionPlugin>("MacroPlugin");
    // Declarations are matched with the registry when the manager is built, so a change to the
    // registry shows only after this reset.
    VLSkielPluginManager::resetForTesting();
    EXPECT_EQ(VLSkielPluginManager::sharedInstance().plugins()->allKeys(), std::vector<std::string>{"declared"});
    // Registering a null takes the class away again, which keeps it from being found by later
    // tests.
    VLRenderPluginRegistry::shared().registerClass("MacroPlugin", nullptr);
    VLSkielPluginManager::resetForTesting();
    EXPECT_EQ(VLSkielPluginManager::sharedInstance().plugins()->count(), 0u);
}

TEST_F(PluginTest, MalformedDeclarationsAreIgnored) {
    // In turn: an empty text, three parts, no name, no class, and a class nobody registered. Only
    // the last two entries are well formed, and their keys keep the order of declaration.
    VLSkielPluginManager::setDeclarationsForTesting(
        {"", "a&b&UrlPlugin", "&UrlPlugin", "url&", "ghost&NoSuchClass", "url&UrlPlugin", "options&OptionPlugin"});
    EXPECT_EQ(VLSkielPluginManager::sharedInstance().plugins()->allKeys(),
              (std::vector<std::string>{"url", "options"}));
}

TEST_F(PluginTest, FirstAnsweringPluginTakesThePage) {
    // OptionPlugin is asked first but has no answer for a URL, so the search goes on to UrlPlugin.
    // For the option look-up it is the one that answers.
    VLSkielPluginManager::setDeclarationsForTesting({"options&OptionPlugin", "url&UrlPlugin"});
    std::string url = "https://host/skiel/page.js";
    auto byURL = VLSkielPluginManager::renderWithURL(url);
    EXPECT_NE(std::dynamic_pointer_cast<UrlPlugin>(byURL), nullptr);
    // The caller's string is rewritten in place by the plug-in that takes the page; when all
    // decline, as below, it stays as it was.
    EXPECT_EQ(url, "https://host/skiel/page.js?skiel");
    std::string plain = "https://host/page.js";
    EXPECT_EQ(VLSkielPluginManager::renderWithURL(plain), nullptr);
    EXPECT_EQ(plain, "https://host/page.js");
    EXPECT_NE(std::dynamic_pointer_cast<OptionPlugin>(
                  VLSkielPluginManager::renderWithOption(Value::dictionary({{"USE_SKIEL", true}}))),
              nullptr);
    EXPECT_EQ(VLSkielPluginManager::renderWithOption(Value::dictionary()), nullptr);
}

TEST_F(PluginTest, RegistrationsReachTakersOnTheComponentThread) {
    VLSkielPluginManager::setDeclarationsForTesting({"url&UrlPlugin", "options&OptionPlugin"});
    VLSkielPluginManager::registerModules(Value::dictionary({{"dom", Value::array({Value("addElement")})}}));
    VLSkielPluginManager::registerComponents(Value::array({Value("div")}));
    VLPerformBlockSyncOnComponentThread([] {}); // the posted calls ran before this one
    std::lock_guard<std::mutex> guard(seen.mutex);
    // The exact list also shows what did not happen: UrlPlugin got no components and OptionPlugin
    // no modules.
    EXPECT_THAT(seen.entries, ::testing::ElementsAre("modules:component:addElement", "components"));
}

class DebugToolTest : public vltest::RuntimeTestBase {};

TEST_F(DebugToolTest, ServiceCacheStaysEmptyWithDebugOff) {
    // With debug off the call reports false and stores nothing, which the count confirms.
    EXPECT_FALSE(VLDebugTool::cacheJsService("svc", "script", Value::dictionary()));
    EXPECT_EQ(VLDebugTool::jsServiceCache().count(), 0u);
    VLDebugTool::setDebug(true);
    EXPECT_TRUE(VLDebugTool::cacheJsService("svc", "script", Value::dictionary({{"a", 1}})));
    Value cache = VLDebugTool::jsServiceCache();
    EXPECT_EQ(cache["svc"]["script"].string(), "script");
    EXPECT_EQ(cache["svc"]["options"]["a"].integerValue(), 1);
    // Callers get a dictionary they cannot change; entries are added and removed through the
    // tool's own calls.
    EXPECT_FALSE(cache.asDictionary()->isMutable());
    VLDebugTool::setDebug(false);
    // Switching debug off locks the cache but does not clear it: the removal is refused and the
    // entry is still there until debug is on again.
    EXPECT_FALSE(VLDebugTool::removeCacheJsService("svc"));
    EXPECT_EQ(VLDebugTool::jsServiceCache().count(), 1u);
    VLDebugTool::setDebug(true);
    EXPECT_TRUE(VLDebugTool::removeCacheJsService("svc"));
    EXPECT_EQ(VLDebugTool::jsServiceCache().count(), 0u);
}

TEST_F(DebugToolTest, SwitchesAndReplacementTexts) {
    EXPECT_FALSE(VLDebugTool::isDebug());
    EXPECT_FALSE(VLDebugTool::isDevToolDebug());
    EXPECT_FALSE(VLDebugTool::isRemoteTracing());
    // Both switches and the replacement texts work while isDebug() is false, unlike the service
    // cache.
    VLDebugTool::setDevToolDebug(true);
    VLDebugTool::setRemoteTracing(true);
    EXPECT_TRUE(VLDebugTool::isDevToolDebug());
    EXPECT_TRUE(VLDebugTool::isRemoteTracing());
    // Before anything is stored the answer is nullopt, which differs from an empty replacement
    // text.
    EXPECT_EQ(VLDebugTool::getReplacedBundleJS(), std::nullopt);
    VLDebugTool::storeReplacedScript("jsframework", "framework");
    VLDebugTool::storeReplacedScript("bundlejs", "bundle");
    EXPECT_EQ(VLDebugTool::getReplacedJSFramework(), "framework");
    EXPECT_EQ(VLDebugTool::getReplacedBundleJS(), "bundle");
}

} // namespace
