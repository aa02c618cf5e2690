// The stage context: the forwarding table (its argument texts, its results and its refusals) and the
// stage's own encryption callbacks. The worker context here has no worker, so it answers only its
// parameters; the real worker's answers are covered by the end-to-end tests.
#include "core/context/ZEVContext.h"
#include "tests/core/StageTestSupport.h"

#include <gtest/gtest.h>

namespace zevcoretest {
namespace {

using platform::Value;

class ContextTest : public StageTest {};

TEST_F(ContextTest, ForwardedArgumentsTravelAsTheirDescriptions) {
    Value map = Value::dictionary({{"k", Value("v")}});
    Value list = Value::array({Value(1), Value("two")});
    // The parameters are keyed by the texts the arguments must arrive as.
    std::shared_ptr<ZEVContext> context = contextWith({{"12", "twelve"},
                                                       {"1.5", "one and a half"},
                                                       {"1", "true"},
                                                       {"(null)", "nil"},
                                                       {map.description(), "map"},
                                                       {list.description(), "list"},
                                                       {"x-title", "首页"}});
    struct Case {
        const char* name;
        Value argument;
        const char* answer;
    };
    const Case cases[] = {
        {"integer", Value(12), "twelve"},
        {"double", Value(1.5), "one and a half"},
        {"bool", Value(true), "true"},
        {"nil", Value(), "nil"},
        {"map", map, "map"},
        {"list", list, "list"},
        {"text", Value("x-title"), "首页"},
        {"absent text", Value("x-none"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value answer = context->forward("getParam:", {c.argument});
        ASSERT_TRUE(answer.isString());
        EXPECT_EQ(answer.string(), c.answer);
    }
    EXPECT_EQ(context->getParam("x-title"), "首页");
}

TEST_F(ContextTest, TheTableIsTheAllowListAndKeepsTheWorkersKinds) {
    std::shared_ptr<ZEVContext> context = contextWith({}, "free text");

    // Names outside the table (one the worker has, one of the context's own, one unknown) run nothing.
    for (const char* name : {"getAuthToken", "registryCustomEncryption:customType:", "grayChooice:", "launch"}) {
        SCOPED_TRACE(name);
        log_->clear();
        EXPECT_FALSE(ZEVContext::respondsToSelector(name));
        EXPECT_TRUE(context->forward(name, {Value("x")}).isNil());
        EXPECT_TRUE(logged(std::string("ZEVContext does not forward ") + name));
    }
    log_->clear();
    EXPECT_TRUE(context->forward("getParam:", {}).isNil());
    EXPECT_TRUE(logged("ZEVContext getParam: takes 1 arguments, not 0"));

    // Every selector takes as many arguments as it has colons.
    std::vector<std::string> selectors = ZEVContext::forwardedSelectors();
    EXPECT_EQ(selectors.size(), 49u);
    for (const std::string& selector : selectors) {
        SCOPED_TRACE(selector);
        std::vector<Value> arguments(static_cast<size_t>(std::count(selector.begin(), selector.end(), ':')),
                                     Value("a"));
        log_->clear();
        context->forward(selector, arguments);
        EXPECT_FALSE(logged("ZEVContext"));
    }

    // Results keep the worker context's kinds (answers of a context without a worker).
    EXPECT_EQ(context->forward("extra"), Value("free text"));
    EXPECT_TRUE(context->forward("proxyGetPort").isInteger());
    EXPECT_TRUE(context->forward("refreshRepo:", {Value("")}).isInteger());
    EXPECT_TRUE(context->forward("clearCache").isBool());
    EXPECT_TRUE(context->forward("setToken:", {Value("t")}).isBool());
    EXPECT_TRUE(context->forward("getTimestamp").isString());
    EXPECT_TRUE(context->forward("finish").isNil());
}

TEST_F(ContextTest, EncryptionNeedsBothCallbacks) {
    std::shared_ptr<ZEVContext> context = contextWith({});
    worker::Bytes data{1, 2, 3};
    // Without callbacks the data passes unchanged, and the context refuses to stand in as the stage's
    // encryptioner.
    EXPECT_EQ(context->encryption(data), data);
    EXPECT_EQ(context->decryption(data), data);
    EXPECT_EQ(context->registryCustomEncryption(7), 0);
    EXPECT_TRUE(logged("registryCustomEncryption: 7 refused"));

    context->setEncryptionsCallBack([](const worker::Bytes& in) {
        worker::Bytes out = in;
        out.push_back(0xFF);
        return out;
    });
    EXPECT_EQ(context->Encryption(data), (worker::Bytes{1, 2, 3, 0xFF}));
    EXPECT_EQ(context->Decryption(data), data);
    log_->clear();
    EXPECT_EQ(context->registryCustomEncryption(7), 0);
    EXPECT_TRUE(logged("registryCustomEncryption: 7 refused"));

    log_->clear();
    context->grayChooice("yes");
    EXPECT_TRUE(logged("grayChooice: yes ignored"));
}

} // namespace
} // namespace zevcoretest
