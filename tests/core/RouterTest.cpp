// The router: matching URLs against route words, opening stages as pushed, root and child pages on
// the navigation controller (or on one presented over it), closing and popping stages, the stage
// stack, the match cache and external URLs.
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVRouter.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "tests/core/StageTestSupport.h"

#include <gtest/gtest.h>

namespace zevcoretest {
namespace {

using platform::Value;
using Strings = std::vector<std::string>;

// Each case drives its own router against a navigation controller and reads the outcome from the
// stack, the child pages or the log. Most stages are opened through the route word "vell", with a
// stage id that later identifies the page in the stack. Opening, closing and presenting may
// involve transitions, so these are finished before the stacks are compared. Where the router
// refuses or finds nothing, the log is the evidence, and it is cleared first where an earlier line
// could be mistaken for the expected one.
class RouterTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        router_ = ZEVRouter::newRouter();
        router_->mapToController("vell", kStagePageClass);
    }

    // A plain stage page that carries a stage id, for stacks built by hand.
    static std::shared_ptr<TestStagePage> page(const std::string& stageId) {
        auto page = std::make_shared<TestStagePage>();
        // The stage id is the only parameter given: enough for popTo and the stage stack to find
        // the page, with no context, title or URL.
        page->initWithRouterParams(Value::dictionary({{ZEVCoreObjects::kStageIdKey, Value(stageId)}}));
        return page;
    }
    // Presents a hand-built navigation stack, listed from bottom to top, over the router's own.
    // The router must already have a navigation controller, since it is used here without a check.
    // The transition is over on return, so the caller can open or pop at once.
    std::shared_ptr<platform::NavigationController> presentStack(const Strings& stageIds) {
        auto presented = platform::NavigationController::create();
        std::vector<std::shared_ptr<platform::ViewController>> pages;
        for (const std::string& id : stageIds) {
            pages.push_back(page(id));
        }
        presented->setViewControllers(pages, false);
        router_->navigationController()->present(presented, false);
        finishTransitions();
        return presented;
    }
    // A view with no background colour counts as clear, so 0 stands for both an unset and a
    // transparent background.
    static double alphaOf(const std::shared_ptr<platform::ViewController>& page) {
        return page->view()->backgroundColor().value_or(platform::Color::clear()).alpha();
    }

    std::shared_ptr<ZEVRouter> router_;
};

TEST_F(RouterTest, MatchingSplitsPathComponentsAndTakesColonValues) {
    // A slash at either end becomes a component of its own, while a doubled slash inside the path
    // leaves no empty piece: "a//b" gives two components.
    EXPECT_EQ(ZEVRouterObject::pathComponents("/a/b/"), (Strings{"/", "a", "b", "/"}));
    EXPECT_EQ(ZEVRouterObject::pathComponents("a//b"), (Strings{"a", "b"}));
    EXPECT_EQ(ZEVRouterObject::pathComponents("vell"), (Strings{"vell"}));

    // The page classes are mere labels that tell which route matched. They need not exist, because
    // this case only matches URLs and never opens a page.
    for (const char* word : {"user/:id", "a/:gap/b", "x/:m/z"}) {
        router_->mapToController(word, std::string("Page of ") + word);
    }
    struct Case {
        const char* url;
        const char* route; // the page class of the route that matched; null for no match
        std::map<std::string, std::string> values;
        // Whether the match logs a warning about empty path components.
        bool warned;
    };
    // The two misses differ in kind: "other/42" has the right length but the wrong fixed word,
    // while "user/42/more" starts like a route but has one component too many. In "x/y/z" the
    // colon value lies between two fixed words, so m takes "y".
    const Case cases[] = {
        {"vell", kStagePageClass, {}, false},
        {"user/42", "Page of user/:id", {{"id", "42"}}, false},
        {"other/42", nullptr, {}, false},
        {"user/42/more", nullptr, {}, false},
        // The doubled separator: the component split says two, the plain split three, so the plain
        // split (with its empty piece) is matched.
        {"a//b", "Page of a/:gap/b", {{"gap", ""}}, true},
        {"x/y/z", "Page of x/:m/z", {{"m", "y"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared for each URL, so a warning from "a//b" does not count against "x/y/z".
        log_->clear();
        std::shared_ptr<ZEVRouterParams> params = router_->routerParamsForUrl(std::string(c.url));
        if (c.route == nullptr) {
            EXPECT_EQ(params, nullptr);
            EXPECT_TRUE(logged(std::string("No route found for URL ") + c.url));
            continue;
        }
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->routerOptions()->openClass(), c.route);
        EXPECT_EQ(params->openParams(), c.values);
        // Compared for equality, so a warning that should not appear fails the case as well as a
        // missing one.
        EXPECT_EQ(logged("has empty path components"), c.warned);
    }

    log_->clear();
    EXPECT_EQ(router_->routerParamsForUrl(std::nullopt), nullptr);
    EXPECT_TRUE(logged("No route found for URL (null)"));
    // Ignoring exceptions silences the log line only; the result for an unknown URL is still null.
    // The setting stays on the router, so it comes last.
    router_->setIgnoresExceptions(true);
    log_->clear();
    EXPECT_EQ(router_->routerParamsForUrl(std::string("nowhere")), nullptr);
    EXPECT_FALSE(logged("No route found"));
}

TEST_F(RouterTest, ACallbackRouteGetsTheMergedParametersAndPushesNothing) {
    auto navigation = showNavigation(router_);
    Value received;
    // Each key tests one more layer: "a" is in the defaults only, "b" also in the extras, and
    // "order" in the defaults, the extras and the URL. The value that arrives names the layer that
    // won.
    router_->mapToCallback(
        "pay/:order", [&received](const Value& params) { received = params; },
        ZEVRouterOptions::routerOptionsForDefaultParams(
            Value::dictionary({{"a", Value("default")}, {"b", Value("default")}, {"order", Value("default")}})));

    router_->open(std::string("pay/7"), true, Value::dictionary({{"b", Value("extra")}, {"order", Value("extra")}}));
    finishTransitions();

    // Defaults, then the extra parameters over them, then the URL's values over those.
    EXPECT_EQ(received, Value::dictionary({{"a", Value("default")}, {"b", Value("extra")}, {"order", Value("7")}}));
    EXPECT_TRUE(navigation->viewControllers().empty());
}

TEST_F(RouterTest, OpeningPushesAStagePageMadeFromTheParameters) {
    auto navigation = showNavigation(router_);
    std::shared_ptr<TestStagePage> first = openStage(*router_, "vell", "main.home", {}, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), "stage main.home");
    ASSERT_TRUE(first->url().has_value());
    EXPECT_EQ(first->url()->absoluteString(), "/main.home");
    EXPECT_EQ(first->stageId(), "main.home");
    // A pushed page must appear exactly once, even with an animated transition.
    EXPECT_EQ(first->didAppear, 1);

    openStage(*router_, "vell", "main.next", {}, true);
    EXPECT_EQ(ids(*navigation), (Strings{"main.home", "main.next"}));
    EXPECT_TRUE(navigation->lastChangeAnimated());

    // Without a navigation controller, or for an unknown class, nothing opens.
    router_->mapToController("nothing", "NoSuchPage");
    // The route matches, but no page can be made from its class name, so the failure comes after
    // matching and is logged under a different message than a missing route.
    router_->open(std::string("nothing"), false, Value());
    EXPECT_TRUE(logged("RouterInitializerNotFound"));
    // This router is never given a navigation controller, so a valid route and page class still
    // have nowhere to go.
    auto loose = ZEVRouter::newRouter();
    loose->mapToController("vell", kStagePageClass);
    loose->open(std::string("vell"), false, Value());
    EXPECT_TRUE(logged("Router#navigationController has not been set to a UINavigationController instance"));
    // The same stack as before the two failed attempts.
    EXPECT_EQ(ids(*navigation), (Strings{"main.home", "main.next"}));
}

TEST_F(RouterTest, PlugInAndTransparentStagesLayOverTheTopPageAsChildren) {
    auto navigation = showNavigation(router_);
    std::shared_ptr<TestStagePage> base = openStage(*router_, "vell", "base");

    std::shared_ptr<TestStagePage> clear = openStage(*router_, "vell", "clear", {{"x-transparent", "yes"}});
    ASSERT_NE(clear, nullptr);
    // Being laid over a page means three things: the stage is a child of the top page, its view
    // sits inside that page's view, and the navigation stack does not grow.
    EXPECT_EQ(clear->parent(), base);
    EXPECT_EQ(clear->view()->superview(), base->view());
    EXPECT_EQ(alphaOf(clear), 0);
    EXPECT_EQ(ids(*navigation), (Strings{"base"}));

    // A second plug-in stage over the same page takes the first one's place.
    std::shared_ptr<TestStagePage> sheet = openStage(*router_, "vell", "sheet", {{"x-pluginmodule", "bottom"}});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(alphaOf(sheet), 0.5);
    // Transparent and plug-in stages share a single place on the page, so the sheet replaces the
    // clear stage although they were asked for with different keys.
    EXPECT_EQ(base->children().size(), 1u);
    EXPECT_EQ(base->children().front(), sheet);
    // The replaced stage must leave both the controller tree and the view tree; a view left behind
    // would still cover the page.
    EXPECT_EQ(clear->parent(), nullptr);
    EXPECT_EQ(clear->view()->superview(), nullptr);

    // A root route does not apply to a plug-in stage: it is laid over the page all the same.
    router_->mapToController("rooted", kStagePageClass, ZEVRouterOptions::routerOptionsAsRoot());
    // The value "transparent" gives an alpha of 0, where "bottom" gave 0.5 above.
    openStage(*router_, "rooted", "over", {{"x-pluginmodule", "transparent"}});
    EXPECT_EQ(ids(*navigation), (Strings{"base"}));
    // Stops the case when there is no child, since front() on an empty list is undefined.
    ASSERT_EQ(base->children().size(), 1u);
    EXPECT_EQ(alphaOf(base->children().front()), 0);
}

TEST_F(RouterTest, APlugInStageOnAnEmptyStackIsPushed) {
    auto navigation = showNavigation(router_);
    // With no page to lie over, the stage becomes the first page of the stack and its parent is
    // the navigation controller itself.
    std::shared_ptr<TestStagePage> sheet = openStage(*router_, "vell", "sheet", {{"x-pluginmodule", "bottom"}});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(ids(*navigation), (Strings{"sheet"}));
    EXPECT_EQ(sheet->parent(), navigation);
}

TEST_F(RouterTest, ARootRouteReplacesTheWholeStack) {
    auto navigation = showNavigation(router_);
    router_->mapToController("home", kStagePageClass, ZEVRouterOptions::routerOptions()->root());
    openStage(*router_, "vell", "one");
    openStage(*router_, "vell", "two");
    // Starting from two pages, a push would leave three; the root route leaves "home" alone. The
    // animation flag passed to the open is still honoured.
    openStage(*router_, "home", "home", {}, true);
    EXPECT_EQ(ids(*navigation), (Strings{"home"}));
    EXPECT_TRUE(navigation->lastChangeAnimated());
}

TEST_F(RouterTest, APresentedNavigationStackIsTheTargetAndAPresentedPlainPageIsDismissedFirst) {
    auto navigation = showNavigation(router_);
    openStage(*router_, "vell", "one");
    auto presented = presentStack({"p1"});

    // While a navigation stack is presented, the new stage goes on top of that one and the stack
    // below keeps its single page.
    openStage(*router_, "vell", "two");
    EXPECT_EQ(ids(*navigation), (Strings{"one"}));
    EXPECT_EQ(ids(*presented), (Strings{"p1", "two"}));
    log_->clear();
    // The list runs from the bottom of the router's own stack up through the presented one, so
    // "one" comes before "p1" and "two".
    EXPECT_EQ(router_->getCurrentStageStack(), (Strings{"one", "p1", "two"}));
    EXPECT_TRUE(logged("presentedViewController 自定义navi"));
    EXPECT_TRUE(logged("StageStack:"));

    // The first presentation has to be gone before a plain page can be presented from the same
    // controller.
    navigation->dismiss(false);
    finishTransitions();
    auto plain = std::make_shared<platform::ViewController>();
    navigation->present(plain, false);
    finishTransitions();
    // Makes sure the plain page really is up, so that the null seen after the open shows that the
    // router dismissed it.
    ASSERT_EQ(navigation->presentedViewController(), plain);
    // A plain page has no stack to push onto, so it is dismissed and the stage goes on the
    // router's own stack.
    openStage(*router_, "vell", "three");
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(ids(*navigation), (Strings{"one", "three"}));
}

TEST_F(RouterTest, PopClosesChildPagesFirstThenThePresentedPageThenTheTop) {
    auto navigation = showNavigation(router_);
    openStage(*router_, "vell", "one");
    std::shared_ptr<TestStagePage> two = openStage(*router_, "vell", "two");
    openStage(*router_, "vell", "sheet", {{"x-pluginmodule", "bottom"}});
    openStage(*router_, "vell", "clear", {{"x-transparent", "yes"}});
    // The clear stage took the sheet's place, so one child is left of the two that were opened.
    ASSERT_EQ(two->children().size(), 1u);

    // Each pop takes away one layer. This one removes the child page and leaves both stack pages,
    // the next only dismisses the presented page, and the third finally takes "two" off the stack.
    router_->pop(false);
    finishTransitions();
    EXPECT_TRUE(two->children().empty());
    EXPECT_EQ(ids(*navigation), (Strings{"one", "two"}));

    auto plain = std::make_shared<platform::ViewController>();
    navigation->present(plain, false);
    finishTransitions();
    router_->pop(true);
    finishTransitions();
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(ids(*navigation), (Strings{"one", "two"}));

    router_->pop(true);
    finishTransitions();
    EXPECT_EQ(ids(*navigation), (Strings{"one"}));
    EXPECT_TRUE(navigation->lastChangeAnimated());
}

TEST_F(RouterTest, PopToFindsTheUpperPageOfAnIdOrClosesTheTop) {
    auto navigation = showNavigation(router_);
    for (const char* id : {"a", "x", "b", "x", "c"}) {
        openStage(*router_, "vell", id);
    }
    // The id "x" stands at indexes 1 and 3. Searching from the top stops at 3 and closes only "c";
    // stopping at 1 would leave just "a" and "x".
    std::shared_ptr<platform::ViewController> upperX = navigation->viewControllers()[3];

    router_->popTo("x", false);
    finishTransitions();
    EXPECT_EQ(ids(*navigation), (Strings{"a", "x", "b", "x"}));
    EXPECT_EQ(navigation->topViewController(), upperX);
    EXPECT_TRUE(logged("popToViewController stageid:x"));
    EXPECT_TRUE(logged("popToViewController --targetVC:TestStagePage"));

    // An id that is nowhere on the stack acts as a plain close: the upper "x" goes and nothing
    // else.
    router_->popTo("unknown");
    finishTransitions();
    EXPECT_EQ(ids(*navigation), (Strings{"a", "x", "b"}));

    // A target with child pages loses them.
    openStage(*router_, "vell", "sheet", {{"x-pluginmodule", "bottom"}});
    // Page "b" is already on top, so there is nothing to pop and only its child page is closed.
    router_->popTo("b");
    finishTransitions();
    EXPECT_TRUE(navigation->topViewController()->children().empty());
}

TEST_F(RouterTest, PopToAPageBelowAPresentedStackDismissesItThenPops) {
    auto navigation = showNavigation(router_);
    openStage(*router_, "vell", "a");
    openStage(*router_, "vell", "b");
    openStage(*router_, "vell", "c");
    auto presented = presentStack({"p1", "p2", "p3"});

    // An id on the presented stack pops that stack.
    router_->popTo("p2", false);
    finishTransitions();
    EXPECT_EQ(ids(*presented), (Strings{"p1", "p2"}));
    EXPECT_EQ(navigation->presentedViewController(), presented);

    // Page "b" is not on the presented stack, so the search goes on below it. The whole presented
    // stack is dismissed, and then "c" is popped to bring "b" to the top.
    router_->popTo("b", true);
    finishTransitions();
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(ids(*navigation), (Strings{"a", "b"}));
    EXPECT_TRUE(logged("popToViewController 自定义navi"));
}

TEST_F(RouterTest, MatchesWithoutExtraParametersAreCachedAndMatchesWithThemAreNot) {
    Value first = ZEVCoreObjects::extraParams(contextWith({}), "one", "/one", "one");
    std::shared_ptr<ZEVRouterParams> withExtras = router_->routerParamsForUrl(std::string("vell"), first);
    ASSERT_NE(withExtras, nullptr);
    EXPECT_EQ(withExtras->extraParams(), first);

    // A later match without extras never sees the earlier stage's context.
    std::shared_ptr<ZEVRouterParams> plain = router_->routerParamsForUrl(std::string("vell"));
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, withExtras);
    EXPECT_TRUE(plain->extraParams().isNil());
    // The pointers are compared: getting the same object back is what shows that the match came
    // from the cache.
    EXPECT_EQ(router_->routerParamsForUrl(std::string("vell")), plain);

    Value second = ZEVCoreObjects::extraParams(contextWith({}), "two", "/two", "two");
    std::shared_ptr<ZEVRouterParams> again = router_->routerParamsForUrl(std::string("vell"), second);
    // Extras bypass the cache even when a plain match for the same URL is already in it, so the
    // stage gets its own parameters, here the id "two".
    EXPECT_NE(again, plain);
    EXPECT_EQ(ZEVCoreObjects::objectForStageId(again->controllerParams()), Value("two"));

    // Re-mapping replaces the options but keeps what was cached.
    router_->mapToController("vell", "Other");
    EXPECT_EQ(router_->routerParamsForUrl(std::string("vell")), plain);
    // For an unknown URL this lookup gives a nil value, where routerParamsForUrl gives a null
    // pointer.
    EXPECT_EQ(router_->paramsOfUrl(std::string("none")), Value());
}

TEST_F(RouterTest, OpenExternalOpensWebAndAllowedSchemesOnly) {
    platform::Application& app = platform::Application::shared();
    // The system could open all of these: the router is what refuses.
    app.setSchemeOpenable("tel", true);
    app.setSchemeOpenable("bankapp", true);
    // Allowed in mixed case while the table's URL is in lower case, so the scheme has to match
    // whatever its case.
    router_->allowExternalScheme("BankApp");

    struct Case {
        const char* text;
        const char* opened; // null when refused
    };
    // Both "tel" and "bankapp" can be opened by the system, but only "bankapp" was allowed on the
    // router, so the telephone link is refused. Web addresses need no such permission.
    const Case cases[] = {
        {"http://bank.example/offer", "http://bank.example/offer"},
        {"https://bank.example/a?b=c", "https://bank.example/a?b=c"},
        {"tel:10086", nullptr},
        {"javascript:alert(1)", nullptr},
        {"bankapp://pay?id=1", "bankapp://pay?id=1"},
        // Not a URL as given (a blank): escaped for a query, with the "#/" of a page route kept.
        {"https://bank.example/#/detail?name=a b", "https://bank.example/#/detail?name=a%20b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The application is shared and its list of opened URLs grows, so each row is judged by
        // the change in length.
        size_t before = app.openedURLs().size();
        log_->clear();
        router_->openExternal(c.text);
        if (c.opened == nullptr) {
            EXPECT_EQ(app.openedURLs().size(), before);
            EXPECT_TRUE(logged("is not allowed"));
        } else {
            // Stops the case if nothing was opened, because back() would then read an older entry
            // or an empty list.
            ASSERT_EQ(app.openedURLs().size(), before + 1);
            EXPECT_EQ(app.openedURLs().back(), c.opened);
        }
    }
    // The log is cleared for each row, so these lines belong to the last one, which must stay last
    // in the table. Escaping first turns the blank into %20 and "#/" into "%23/"; the second step
    // puts "#/" back and leaves %20 as it is.
    EXPECT_TRUE(logged("1---UrlStr = https://bank.example/%23/detail?name=a%20b"));
    EXPECT_TRUE(logged("2---UrlStr = https://bank.example/#/detail?name=a%20b"));
}

} // namespace
} // namespace zevcoretest
