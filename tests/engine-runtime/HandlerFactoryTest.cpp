// The handler registry and the engine's forwarders, the configuration read with its default, and the
// custom environment.

#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/handler/VLNamedProtocols.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

namespace {

using platform::Value;

// Puts its prefix before the URL, so a rewritten string shows which registered instance answered.
class Rewriter : public VLURLRewriteProtocol {
public:
    explicit Rewriter(std::string prefix) : prefix_(std::move(prefix)) {}
    std::optional<std::string> rewriteURL(const std::string& url, unsigned,
                                          const std::shared_ptr<VLSDKInstance>&) override {
        return prefix_ + url;
    }

private:
    std::string prefix_;
};

// A configuration handler that does not answer the optional operation.
class SilentConfig : public VLConfigCenterProtocol {};

class HandlerFactoryTest : public vltest::RuntimeTestBase {};

TEST_F(HandlerFactoryTest, OneHandlerPerProtocolNameAndTheLaterReplacesTheEarlier) {
    // This needs an empty registry at the start: a handler left from elsewhere would already fail
    // here.
    EXPECT_EQ(VLSDKEngine::handlerForProtocol<VLURLRewriteProtocol>(), nullptr);
    VLSDKEngine::registerHandler<VLURLRewriteProtocol>(std::make_shared<Rewriter>("a:"));
    // The same protocol type gives the same registry name, so this replaces the first handler
    // instead of adding to it. Rewriting "x" then yields "b:x", where "a:x" would mean the first
    // had survived, and the key list holds one name.
    VLSDKEngine::registerHandler<VLURLRewriteProtocol>(std::make_shared<Rewriter>("b:"));
    auto handler = VLHandlerFactory::handlerForProtocol<VLURLRewriteProtocol>();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->rewriteURL("x", 0, nullptr), "b:x");
    EXPECT_EQ(VLHandlerFactory::handlerConfigs()->allKeys(), std::vector<std::string>{"VLURLRewriteProtocol"});
    // A handler of another protocol type is not answered under this one.
    EXPECT_EQ(VLHandlerFactory::handlerForProtocol<VLConfigCenterProtocol>(), nullptr);
}

TEST_F(HandlerFactoryTest, ProtocolsKnownOnlyByNameKeepTheirHandle) {
    auto reactor = std::make_shared<int>(7);
    VLSDKEngine::registerHandler(Value::handle(reactor, "Reactor"), VLReactorProtocolName);
    // An empty name registers nothing, which is why the count below is 1 and not 2.
    VLSDKEngine::registerHandler(Value::handle(reactor, "Ignored"), "");
    // Comparing the shared pointers proves that the very object comes back, not an equal int.
    EXPECT_EQ(VLSDKEngine::handlerForProtocol(VLReactorProtocolName).asHandle<int>(), reactor);
    EXPECT_TRUE(VLSDKEngine::handlerForProtocol(VLNetworkProtocolName).isNil());
    EXPECT_EQ(VLHandlerFactory::handlerConfigs()->count(), 1u);
}

TEST_F(HandlerFactoryTest, ConfigurationReadsTheHandlerOnlyWhenItAnswers) {
    const std::string key = "iOS_vell_ext_config.open_apm";
    bool isDefault = false;
    // With no handler registered the caller's default comes back, and the out flag says so.
    EXPECT_TRUE(VLConfigValueForKey(key, Value(true), &isDefault).boolValue());
    EXPECT_TRUE(isDefault);

    VLSDKEngine::registerHandler<VLConfigCenterProtocol>(std::make_shared<SilentConfig>());
    // Having a handler is not enough. SilentConfig leaves the optional operation unanswered, so
    // the result is the same as with no handler.
    EXPECT_TRUE(VLConfigValueForKey(key, Value(true), &isDefault).boolValue());
    EXPECT_TRUE(isDefault);

    auto config = std::make_shared<vltest::FakeConfigCenter>();
    config->set(key, Value(false));
    VLSDKEngine::registerHandler<VLConfigCenterProtocol>(config);
    // The stored value is the opposite of the default, so false can have come from the handler
    // alone.
    EXPECT_FALSE(VLConfigValueForKey(key, Value(true), &isDefault).boolValue());
    EXPECT_FALSE(isDefault);
    // The flag still holds false from the call before, so the true expected next shows that it is
    // written for a missing key as well.
    EXPECT_EQ(VLConfigValueForKey("other", Value(3), &isDefault).integerValue(), 3);
    EXPECT_TRUE(isDefault);
}

TEST_F(HandlerFactoryTest, CustomEnvironmentIsKeptAsACopy) {
    EXPECT_TRUE(VLSDKEngine::customEnvironment().isNil());
    Value environment = Value::dictionary({{"channel", "beta"}});
    VLSDKEngine::setCustomEnvironment(environment);
    // Changes the caller's dictionary after it was handed over. If the engine shared it, the read
    // below would give "changed" instead of "beta".
    environment.asDictionary()->setObject(Value("changed"), "channel");
    Value kept = VLSDKEngine::customEnvironment();
    EXPECT_EQ(kept["channel"].string(), "beta");
    EXPECT_FALSE(kept.asDictionary()->isMutable());
    // Setting nil clears the environment.
    VLSDKEngine::setCustomEnvironment(Value());
    EXPECT_TRUE(VLSDKEngine::customEnvironment().isNil());
    EXPECT_EQ(VLSDKEngine::SDKEngineVersion(), "1.0.0");
}

} // namespace
