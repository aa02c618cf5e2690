// What the facade answers the engine's web content about the container: a stage page's parameters
// (only a container page has any) and the outside schemes the router lets pages open.
#include "core/facade/ZEVSingleClass.h"

#include "core/context/ZEVContext.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVRouter.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

namespace {

class WebContentFacadeTest : public coretest::CoreTest {
protected:
    void TearDown() override {
        // The router is shared across the process, so schemes allowed by one test could still be
        // open in the next. It is dropped here before the base fixture tears down.
        ZEVRouter::resetSharedRouterForTesting();
        coretest::CoreTest::TearDown();
    }
};

TEST_F(WebContentFacadeTest, StageParametersComeFromAContainerPagesContextOnly) {
    std::shared_ptr<VLContainerFacadeInterface> facade = ZEVSingleClass::getInstance();
    auto page = std::make_shared<ZEVBaseViewController>();
    // The stage parameters reach the page inside the router parameters: the worker context's first
    // map holds them, and the page keeps the context built from it.
    page->initWithRouterParams(ZEVCoreObjects::extraParams(
        ZEVContext::initWithWorkerContext(WorkerContext({{"x-grayScreen", "yes"}}, {}, "")), "页", "/p", "main.p"));
    // This page never gets router parameters, so it is of the right class but has no context to
    // read from.
    auto pageWithoutContext = std::make_shared<ZEVBaseViewController>();
    struct Case {
        std::string name;
        std::shared_ptr<platform::ViewController> controller;
        std::string key;
        std::string value;
    } cases[] = {
        {"a container page", page, "x-grayScreen", "yes"},
        {"a parameter the stage lacks", page, "x-other", ""},
        {"a container page without a context", pageWithoutContext, "x-grayScreen", ""},
        {"another controller", std::make_shared<platform::ViewController>(), "x-grayScreen", ""},
        {"no controller", nullptr, "x-grayScreen", ""},
    };
    for (const Case& c : cases) {
        // A miss of whatever kind gives an empty string, so a caller cannot tell an absent
        // parameter from an empty one.
        EXPECT_EQ(facade->stageParamForViewController(c.controller, c.key), c.value) << c.name;
    }
}

TEST_F(WebContentFacadeTest, OutsideSchemesAreThoseTheRouterAllows) {
    std::shared_ptr<VLContainerFacadeInterface> facade = ZEVSingleClass::getInstance();
    EXPECT_FALSE(facade->isExternalSchemeAllowed("bankapp"));
    // Allowed in mixed case, then asked for in lower and upper case: letter case does not matter,
    // either here or when the scheme is withdrawn below.
    ZEVRouter::sharedRouter()->allowExternalScheme("BankApp");
    EXPECT_TRUE(facade->isExternalSchemeAllowed("bankapp"));
    EXPECT_TRUE(facade->isExternalSchemeAllowed("BANKAPP"));
    EXPECT_FALSE(facade->isExternalSchemeAllowed("tel"));
    ZEVRouter::sharedRouter()->disallowExternalScheme("bankapp");
    EXPECT_FALSE(facade->isExternalSchemeAllowed("bankapp"));
}

} // namespace
