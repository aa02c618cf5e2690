// Component views on the main thread, with pages built through the real core: view creation and its
// order, placement (virtual, fixed, ignored and lazy subtrees), view styles and resets, accessibility
// updates, unloading, the release order of a page, a window snapshot, and snapshots read while the
// component thread changes the tree.
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/base/VLLayer.h"
#include "engine/component/base/VLViewRef.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/FakeHandlers.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace comptest {
namespace {

using platform::Value;

// Adds a style update helper to the base fixture. The tests here follow one pattern: change the
// tree on the component thread, flush, then look at the views from the main thread.
class ComponentViewsTest : public ComponentBaseTest {
protected:
    // Sends the styles through the core, as a page would, and flushes before returning, so the
    // caller can check the view on its next line.
    void updateStyle(const Page& page, const std::string& ref, const Value& styles) {
        onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, styles); });
        flush(page);
    }
};

// The first-screen point ends at a view that reaches below the screen: a started point gets its end, a
// recorded one keeps the end it has, and one never started is only told so, by a debug line when the
// debug level is logged.
TEST_F(ComponentViewsTest, TheFirstScreenPointEndsWhereAViewReachesBelowTheScreen) {
    // How far the point has come before the page is rendered; the switch at the end of the loop
    // holds the outcome expected for each state.
    enum class Point { Never, Started, Recorded };
    // The number is also the record's key in the performance dictionary and is spelled out in the
    // log text searched for below, so the two must change together.
    constexpr int kFirstScreen = 6;
    // The level is shared by the whole process, so it is kept here and put back at the end.
    const unsigned level = VLLog::logLevel();
    std::vector<std::string> lines;
    VLLog::setSystemLogSink([&lines](const std::string& line) { lines.push_back(line); });
    // Three states, two heights and two log levels make twelve runs, each on a page of its own.
    for (Point point : {Point::Never, Point::Started, Point::Recorded}) {
        for (bool below : {false, true}) {
            for (bool debug : {false, true}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(point)) + (below ? " below" : " within") +
                             (debug ? " debug" : ""));
                VLLog::setLogLevel(debug ? 31 : 3);
                // Emptied before the page is made, so lines of the previous run cannot count
                // towards this one.
                lines.clear();
                Page page = makeViewPage();
                std::optional<double> end;
                if (point != Point::Never) {
                    VLMonitor::performancePointWillStartWithInstance(kFirstScreen, page.instance);
                }
                if (point == Point::Recorded) {
                    VLMonitor::performancePointDidEndWithInstance(kFirstScreen, page.instance);
                }
                // Looks the record up afresh on each call. It needs an existing entry, so it is
                // used in the Recorded state alone.
                auto record = [&] {
                    return VLMonitor::performanceDictForInstance(page.instance)
                        ->objectForKey(std::to_string(kFirstScreen))
                        .asDictionary();
                };
                // Taken before rendering, to be compared with the end found afterwards.
                if (point == Point::Recorded) {
                    end = record()->objectForKey("end").doubleValue();
                }
                // The root is 100 high in every run; the child's height, 10 or 5000, decides
                // whether a view reaches below the screen.
                render(page, element("div", "_root", Value::dictionary({{"height", 100}}),
                                     {element("div", "box", Value::dictionary({{"height", below ? 5000 : 10}}))}));
                const auto now = VLMonitor::performancePointRecordWithInstance(kFirstScreen, page.instance);
                // A line counts when it holds both pieces of text, so messages about other points,
                // or other messages about this one, are passed over.
                const size_t noStart = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.find("Performance point:6,") != std::string::npos &&
                           line.find("did not have a start") != std::string::npos;
                });
                switch (point) {
                case Point::Never:
                    EXPECT_EQ(now, VLMonitor::PointRecord::None);
                    // Of the four runs without a start, just the one with both the tall box and
                    // debug logging may produce the message.
                    EXPECT_EQ(noStart > 0, below && debug);
                    break;
                case Point::Started:
                    // A started point stays Open while the views fit on the screen; rendering
                    // alone does not close it.
                    EXPECT_EQ(now, below ? VLMonitor::PointRecord::Recorded : VLMonitor::PointRecord::Open);
                    EXPECT_EQ(noStart, 0u);
                    break;
                case Point::Recorded:
                    EXPECT_EQ(now, VLMonitor::PointRecord::Recorded);
                    // Compared exactly: had the tall view ended the point a second time, the
                    // stored end would have moved.
                    EXPECT_EQ(record()->objectForKey("end").doubleValue(), *end);
                    EXPECT_EQ(noStart, 0u);
                    break;
                }
            }
        }
    }
    // The sink holds a reference to the local lines, so it has to be taken out before this
    // function returns.
    VLLog::setSystemLogSink(nullptr);
    VLLog::setLogLevel(level);
}

// Each new view is announced once, with its component as the sender, to an observer of that name, to
// an observer of every name and to one limited to that component; with no one listening, views are
// made all the same.
TEST_F(ComponentViewsTest, EveryListenerOfTheViewLoadedNoticeHearsItOncePerView) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(),
                         {element("div", "a", Value::dictionary(), {element("div", "b")})}));
    auto a = component(page, "a");
    auto b = component(page, "b");
    ASSERT_TRUE(a && b);
    // Rendering has already made both views. Unloading a takes b's view with it, as the checks
    // below confirm, so the views asked for later are new ones made with the observers in place.
    a->_unloadViewWithReusing(true);
    ASSERT_FALSE(a->isViewLoaded());
    ASSERT_FALSE(b->isViewLoaded());
    std::vector<std::string> heard;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Builds an observer block tagged with a name. The block keeps heard by reference, so the
    // observers are removed before the test ends; who points at a string literal and can be copied
    // freely.
    auto hear = [&](const char* who) {
        return [&heard, who](const platform::Notification& note) {
            // The observer of every name also receives unrelated notifications, which would
            // otherwise end up in the list.
            if (note.name != "VLComponentViewLoaded") {
                return;
            }
            auto loaded = note.object.asHandle<VLComponent>();
            heard.push_back(std::string(who) + ":" + (loaded ? loaded->ref() : "?"));
        };
    };
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> tokens = {
        center.addObserver("", Value(), hear("all")),
        center.addObserver("VLComponentViewLoaded", Value::handle(b, "VLComponent"), hear("b only")),
    };
    // Asking for b's view twice must add nothing the second time, because the first call already
    // made it.
    ASSERT_TRUE(a->view());
    ASSERT_TRUE(b->view());
    ASSERT_TRUE(b->view());
    for (const auto& token : tokens) {
        center.removeObserver(token);
    }
    // The view of a reaches the general observer alone, while b's reaches both, in the order they
    // were added: three lines for two new views.
    EXPECT_EQ(heard, (std::vector<std::string>{"all:a", "all:b", "b only:b"}));
    // Second half: the view is made again with nobody listening. The list stays empty, yet the new
    // view is still linked to its component.
    a->_unloadViewWithReusing(true);
    heard.clear();
    ASSERT_TRUE(a->view());
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(vl_component(*a->view()), a);
}

// Follows a view from its creation to its links back to the component, then checks that frames
// with NaN members are repaired before they reach a view.
TEST_F(ComponentViewsTest, ViewCreationOrderBackReferencesAndIllegalFrames) {
    Page page = makeViewPage();
    std::vector<std::string> order;
    // The observer writes into the same journal as the component's own steps, so one list shows
    // where the notification falls between them.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "VLComponentViewLoaded", Value(), [](const platform::Notification& note) {
            if (auto component = note.object.asHandle<VLComponent>()) {
                Journal::shared().add("notified:" + component->ref());
            }
        });
    render(page, element("div", "_root", Value::dictionary(), {element("div", "a")},
                         Value::dictionary({{"ariaLabel", "page"}, {"testId", "t1"}})));
    std::vector<std::string> aLines;
    for (const auto& line : Journal::shared().lines()) {
        // Keeps the lines that end in a's ref and leaves out "ready:a", which is not part of the
        // order checked here.
        if (line.ends_with(":a") && !line.starts_with("ready:")) {
            aLines.push_back(line);
        }
    }
    EXPECT_EQ(aLines, (std::vector<std::string>{"viewWillLoad:a", "notified:a", "viewDidLoad:a"}));
    auto root = component(page, "_root");
    auto a = component(page, "a");
    // A view asked for again is the same one; no second notification.
    EXPECT_EQ(a->view(), a->view());
    // Counting by prefix is enough because no other ref on this page starts with "a".
    EXPECT_EQ(Journal::shared().linesStartingWith("notified:a").size(), 1u);
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    auto view = root->view();
    ASSERT_TRUE(view);
    // The component must be reachable from the view as well as from its layer.
    EXPECT_EQ(vl_component(*view), root);
    EXPECT_EQ(vl_component(*view->layer()), root);
    EXPECT_EQ(vl_ref(*view), std::optional<std::string>("_root"));
    EXPECT_TRUE(std::dynamic_pointer_cast<VLLayer>(view->layer())) << "component views draw on a VLLayer";
    EXPECT_EQ(view->accessibilityLabel(), "page");
    EXPECT_EQ(view->accessibilityIdentifier(), "t1");
    EXPECT_EQ(view->superview(), page.instance->rootView());

    // NaN is not equal even to itself, so a repaired rectangle that still held one would fail the
    // comparison below.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        platform::Rect in, out;
    } cases[] = {
        {{nan, 2, 3, 4}, {0, 2, 3, 4}},
        {{1, nan, nan, 4}, {1, 0, 0, 4}},
        {{nan, nan, nan, nan}, {0, 0, 0, 0}},
    };
    // Each member is mended by itself: {1, NaN, NaN, 4} becomes {1, 0, 0, 4}, keeping the good x
    // and height.
    for (const auto& c : cases) {
        EXPECT_TRUE(VLComponent::_fixIllegalFrame(c.in) == c.out);
    }
    // Built by hand, outside the page's tree, to show the same repair on the way from a calculated
    // frame to the frame of a view made later.
    auto loose = std::make_shared<ProbeComponent>();
    onComponentThread([&] {
        loose->initWithRef("loose", "div", Value(), Value(), Value(), page.instance);
        loose->_assignCalculatedFrame({nan, 5, 10, nan});
    });
    EXPECT_TRUE(loose->view()->frame() == platform::Rect(0, 5, 10, 0));

    // The ref link never keeps the component alive.
    auto looseView = loose->view();
    // looseView keeps the view alive beyond this point, so its ref can still be asked for once the
    // component is gone.
    loose.reset();
    EXPECT_EQ(vl_ref(*looseView), std::nullopt);
}

// A dark-scheme handler that records the views it is given.
class RecordingDarkScheme : public VLDarkSchemeProtocol {
public:
    bool defaultInvertValueForRootComponent() override { return false; }
    // Writes "own view" when the component already answers with the very view it was handed, so
    // the line also proves that the view was set before the handler ran.
    void configureView(const std::shared_ptr<platform::View>& view,
                       const std::shared_ptr<VLComponent>& component) override {
        Journal::shared().add("configure:" + component->ref() + (view == component->view() ? " own view" : " other"));
    }
    // Gives back the default colour, so this handler inverts nothing and the colours seen come
    // from the styles.
    Value getInvertedColorFor(const Value&, int64_t, const Value& defaultColor) override { return defaultColor; }
};

// The same element is rendered once under each scheme, with a plain red background and a blue one
// for dark.
TEST_F(ComponentViewsTest, DarkSchemeHandlerAdaptsEachNewViewAndTheSchemeColourIsShown) {
    // A process-wide switch, turned off again at the end so that later tests start without scheme
    // support.
    VLUtility::setDarkSchemeSupportEnable(true);
    VLHandlerFactory::registerHandler<VLDarkSchemeProtocol>(std::make_shared<RecordingDarkScheme>());
    struct Case {
        const char* scheme;
        platform::Color shown;
    } cases[] = {{"dark", platform::Color::rgba(0, 0, 1, 1)}, {"light", platform::Color::rgba(1, 0, 0, 1)}};
    for (const auto& c : cases) {
        Page page = makeViewPage();
        page.instance->storeSchemeName(c.scheme);
        // Drops what making the page may have journalled, so the list below holds the views of
        // this render alone.
        Journal::shared().clear();
        render(page, element("div", "_root", Value::dictionary(),
                             {element("div", "a",
                                      Value::dictionary({{"backgroundColor", "#ff0000"},
                                                         {"vellDarkSchemeBackgroundColor", "#0000ff"}}))}));
        // One call per view, with the parent ahead of its child.
        EXPECT_EQ(Journal::shared().linesStartingWith("configure:"),
                  (std::vector<std::string>{"configure:_root own view", "configure:a own view"}))
            << c.scheme;
        auto a = component(page, "a");
        // The colour is optional, so its presence is asserted before it is dereferenced on the
        // next line.
        ASSERT_TRUE(a->view()->backgroundColor()) << c.scheme;
        EXPECT_TRUE(*a->view()->backgroundColor() == c.shown) << c.scheme;
    }
    VLUtility::setDarkSchemeSupportEnable(false);
}

// A new view's background and border colours are what the instance's colour choice gives for the plain
// colour and its light and dark variants, under every scheme setting.
TEST_F(ComponentViewsTest, ANewViewsSchemeColoursAreWhatTheInstancesChoiceGives) {
    // Unlike a handler that echoes the default, this one returns a visibly different colour: red
    // (1, 0, 0) turns into cyan (0, 1, 1), with alpha kept. An inversion missed or applied by
    // mistake therefore shows up.
    struct Inverting : vltest::FakeDarkScheme {
        Inverting() : FakeDarkScheme(false) {}
        Value getInvertedColorFor(const Value& color, int64_t, const Value&) override {
            const auto c = color.asHandle<platform::Color>()->rgba();
            return Value::handle(
                std::make_shared<platform::Color>(platform::Color::rgba(1 - c[0], 1 - c[1], 1 - c[2], c[3])),
                "UIColor");
        }
    };
    VLHandlerFactory::registerHandler<VLDarkSchemeProtocol>(std::make_shared<Inverting>());
    // Each entry sets a different mix of plain, light and dark colours; the last sets none, to
    // cover a component with nothing to choose from.
    const std::vector<std::pair<const char*, Value>> variants = {
        {"plain", Value::dictionary({{"backgroundColor", "#ff0000"}, {"borderWidth", 1}, {"borderColor", "#00ff00"}})},
        {"light variants", Value::dictionary({{"backgroundColor", "#ff0000"},
                                              {"vellLightSchemeBackgroundColor", "#0000ff"},
                                              {"borderWidth", 1},
                                              {"borderColor", "#00ff00"},
                                              {"vellLightSchemeBorderColor", "#ffff00"}})},
        {"dark variants", Value::dictionary({{"backgroundColor", "#ff0000"},
                                             {"vellDarkSchemeBackgroundColor", "#336699"},
                                             {"borderWidth", 1},
                                             {"borderColor", "#00ff00"},
                                             {"vellDarkSchemeBorderColor", "#996633"}})},
        {"both variants", Value::dictionary({{"backgroundColor", "#ff0000"},
                                             {"vellLightSchemeBackgroundColor", "#0000ff"},
                                             {"vellDarkSchemeBackgroundColor", "#336699"}})},
        {"no colours", Value::dictionary({{"width", 10}})},
    };
    // chooseColor takes its colours as handles, so an optional colour is wrapped here, and a
    // missing one becomes an empty Value.
    auto handle = [](const std::optional<platform::Color>& color) {
        return color ? Value::handle(std::make_shared<platform::Color>(*color), "UIColor") : Value();
    };
    // The way back: anything that is not a colour handle counts as no colour, which can be
    // compared directly with the view's optional background.
    auto colourOf = [](const Value& value) -> std::optional<platform::Color> {
        if (auto color = value.asHandle<platform::Color>()) {
            return *color;
        }
        return std::nullopt;
    };
    // Two support settings, two schemes, two invert settings and five variants give forty pages.
    // The label names the combination when a check fails.
    for (const bool support : {false, true}) {
        for (const char* scheme : {"light", "dark"}) {
            for (const bool invert : {false, true}) {
                for (const auto& [name, styles] : variants) {
                    const std::string label = std::string(name) + ", support " + (support ? "on" : "off") + ", " +
                                              scheme + (invert ? ", inverted" : "");
                    VLUtility::setDarkSchemeSupportEnable(support);
                    Page page = makeViewPage();
                    page.instance->storeSchemeName(scheme);
                    onComponentThread([&] {
                        VLCoreBridge::callCreateBody(
                            page.id(), element("div", "_root", Value::dictionary(), {element("div", "a", styles)}));
                    });
                    auto a = component(page, "a");
                    // Set between creating the body and flushing, so the choice is in place before
                    // the view is asked for.
                    a->setInvertForDarkScheme(invert);
                    flush(page);
                    auto view = a->view();
                    ASSERT_TRUE(view) << label;
                    // The expected colour comes from the instance itself, fed with the component's
                    // own values. The test thus checks that the view follows that choice, not that
                    // the choice is a particular colour.
                    const auto expected = colourOf(page.instance->chooseColor(
                        handle(a->styleBackgroundColor()), handle(a->lightSchemeBackgroundColor()),
                        handle(a->darkSchemeBackgroundColor()), invert, a->colorSceneType()));
                    EXPECT_EQ(view->backgroundColor(), expected) << label;
                    // Two of the variants have no border colour and skip this part. For the others
                    // the colours are converted straight from the style table, and a missing
                    // scheme variant is passed as an empty Value instead of being converted.
                    if (styles["borderColor"]) {
                        const Value light = styles["vellLightSchemeBorderColor"];
                        const Value dark = styles["vellDarkSchemeBorderColor"];
                        const auto border = colourOf(page.instance->chooseColor(
                            handle(VLConvert::UIColor(styles["borderColor"])),
                            light ? handle(VLConvert::UIColor(light)) : Value(),
                            dark ? handle(VLConvert::UIColor(dark)) : Value(), invert, a->colorSceneType()));
                        ASSERT_TRUE(border) << label;
                        EXPECT_EQ(view->layer()->borderColor(), *border) << label;
                    }
                }
            }
        }
    }
    VLUtility::setDarkSchemeSupportEnable(false);
}

// Goes through four kinds of subtree whose views do not simply land in the parent's view, adding
// each to the same page in turn.
TEST_F(ComponentViewsTest, PlacementOfVirtualFixedIgnoredAndLazySubtrees) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(),
                         {element("div", "box", Value::dictionary(),
                                  {element("div", "pin", Value::dictionary({{"position", "fixed"}, {"top", 0}}))}),
                          element("div", "virtual")}));
    auto root = component(page, "_root");
    auto box = component(page, "box");
    auto pin = component(page, "pin");
    auto rootView = page.instance->rootView();
    // In the component tree pin is a child of box, but its view is not, which is why box ends up
    // with no subviews.
    EXPECT_EQ(pin->view()->superview(), rootView) << "a fixed child sits in the root view";
    EXPECT_EQ(box->view()->subviews().size(), 0u);

    // A virtual component has no view and places nothing.
    auto virtualOne = component(page, "virtual");
    auto child = std::make_shared<ProbeComponent>();
    // The component was rendered as an ordinary one. It becomes virtual before the child goes in,
    // so the insertion already sees the new type.
    onComponentThread([&] {
        virtualOne->setComponentType(1);
        child->initWithRef("vchild", "div", Value(), Value(), Value(), page.instance);
        virtualOne->_insertSubcomponent(child, 0);
    });
    // Removes any view left from its time as an ordinary component; asking again must then give
    // null instead of making a new view.
    virtualOne->unloadNativeView();
    EXPECT_EQ(virtualOne->view(), nullptr);
    // Called directly to show that even an explicit insertion leaves the child without a view.
    virtualOne->insertSubview(child, 0);
    EXPECT_FALSE(child->isViewLoaded());

    // An ignored subtree marks its children and never places them.
    onComponentThread([&] { box->setIsViewTreeIgnored(true); });
    onComponentThread([&] {
        VLCoreBridge::callAddElement(page.id(), "box",
                                     element("div", "ignored", Value::dictionary(), {element("div", "deep")}), -1);
    });
    flush(page);
    auto ignored = component(page, "ignored");
    // The flag was set on box alone; finding it on the new child shows that it passes down the
    // tree.
    EXPECT_TRUE(ignored->isViewTreeIgnored());
    EXPECT_FALSE(ignored->isViewLoaded());
    EXPECT_EQ(box->view()->subviews().size(), 0u);

    // A lazy subtree under a parent that is not lazy is placed when it is shown.
    onComponentThread([&] {
        // Adding, marking and filling the lazy element share one block, so no other work on the
        // component thread can come in while the element is there but not yet marked.
        VLCoreBridge::callAddElement(page.id(), "_root", element("div", "lazy"), -1);
        component(page, "lazy")->setLazyCreateView(true);
        VLCoreBridge::callAddElement(page.id(), "lazy", element("div", "lazyChild"), -1);
    });
    flush(page);
    auto lazy = component(page, "lazy");
    auto lazyChild = component(page, "lazyChild");
    // isViewLoaded() asks without side effects. Calling view() here would make the view and spoil
    // the check.
    EXPECT_FALSE(lazy->isViewLoaded());
    EXPECT_FALSE(lazyChild->isViewLoaded()) << "a lazy subtree makes no views until shown";
    // This first access makes the view, places it in the root's view and brings the child's view
    // along, as the next checks show.
    auto lazyView = lazy->view();
    EXPECT_EQ(lazyView->superview(), root->view());
    ASSERT_TRUE(lazyChild->isViewLoaded());
    EXPECT_EQ(lazyChild->view()->superview(), lazyView);
}

// Changes the styles of a view that already exists and follows each change to the view, its layer
// and the lists kept by the scroller and the manager.
TEST_F(ComponentViewsTest, ViewStylesOnUpdate) {
    Page page = makeViewPage();
    render(page, element("scroller", "_root", Value::dictionary(),
                         {element("div", "a", Value::dictionary({{"position", "sticky"}}))}));
    auto root = component(page, "_root");
    // The sticky list belongs to the scroller class behind the root, so the root is cast to reach
    // it.
    auto scroller = std::dynamic_pointer_cast<FakeScroller>(root);
    auto a = component(page, "a");
    ASSERT_TRUE(a->isViewLoaded());
    EXPECT_EQ(scroller->sticky(), std::vector<std::string>{"a"}) << "a sticky view registers with its scroller";

    // Hidden, visible, hidden: the switch is crossed in both directions, and hiding a second time
    // shows that becoming visible did not wear it out.
    struct Case {
        const char* visibility;
        bool hidden;
    } cases[] = {{"hidden", true}, {"visible", false}, {"hidden", true}};
    for (const auto& c : cases) {
        updateStyle(page, "a", Value::dictionary({{"visibility", c.visibility}}));
        EXPECT_EQ(a->view()->isHidden(), c.hidden) << c.visibility;
    }
    updateStyle(page, "a", Value::dictionary({{"opacity", 0.25}, {"overflow", "hidden"}}));
    EXPECT_DOUBLE_EQ(a->layer()->opacity(), 0.25);
    EXPECT_TRUE(a->view()->clipsToBounds());

    // Sticky to fixed: off the sticky list while still sticky, onto the fixed list, then the new type.
    Journal::shared().clear();
    // The journal was emptied just before, so the single removal found next belongs to this
    // change.
    updateStyle(page, "a", Value::dictionary({{"position", "fixed"}}));
    EXPECT_EQ(Journal::shared().linesStartingWith("removeSticky:"), std::vector<std::string>{"removeSticky:a type 2"});
    EXPECT_TRUE(scroller->sticky().empty());
    EXPECT_EQ(page.manager->fixedComponents(), std::vector<std::shared_ptr<VLComponent>>{a});
    EXPECT_EQ(a->positionType(), VLComponent::kPositionFixed);
    // Leaving the fixed position must also take the component off the manager's list, or it would
    // still be treated as pinned to the page.
    updateStyle(page, "a", Value::dictionary({{"position", "relative"}}));
    EXPECT_TRUE(page.manager->fixedComponents().empty());
    EXPECT_EQ(a->positionType(), VLComponent::kPositionRelative);

    // Border resets: widths ask for layout on the component thread, colours only for a redisplay.
    ProbeComponent::journalRequests() = true;
    // Pairs a border key with the one request its reset should cause, including the thread it is
    // made on.
    struct Reset {
        const char* key;
        std::vector<std::string> requests;
    } resets[] = {
        {"borderWidth", {"layout:a@component"}},
        {"borderColor", {"display:a@main"}},
        {"borderTopLeftRadius", {"display:a@main"}},
    };
    for (const auto& r : resets) {
        Journal::shared().clear();
        // The manager splits empty values off as resets (the core hands border widths on as numbers).
        onComponentThread([&] { page.manager->updateStyles(Value::dictionary({{r.key, ""}}), "a"); });
        // Emptied again after the update has run, so what is left to compare are the requests made
        // during the flush.
        Journal::shared().clear();
        flush(page);
        std::vector<std::string> requests;
        // Other lines written during the flush are ignored; the order and number of these two
        // kinds still count.
        for (const auto& line : Journal::shared().lines()) {
            if (line.starts_with("layout:a") || line.starts_with("display:a")) {
                requests.push_back(line);
            }
        }
        EXPECT_EQ(requests, r.requests) << r.key;
    }
}

// What the initialiser reads from each view style key, and what the view made later shows of it: every
// accessor and the view's properties, for a table of elements each setting one group of keys.
TEST_F(ComponentViewsTest, TheInitialisersViewStylesAnswerInTheComponentAndItsView) {
    const platform::Color red = platform::Color::rgba(1, 0, 0, 1);
    const platform::Color blue = platform::Color::rgba(0, 0, 1, 1);
    const platform::Color clear = platform::Color::clear();
    // The defaults describe a component with no view styles, so a case names just the fields in
    // which it differs. An empty optional means that no such colour was set, which is not the same
    // as the clear background.
    struct Want {
        std::optional<platform::Color> background = platform::Color::clear();
        std::optional<platform::Color> dark, light;
        double opacity = 1;
        bool clips = false;
        int64_t visibility = 0;
        int64_t position = VLComponent::kPositionRelative;
        bool shadow = false;
        bool rare = false;
        bool transformed = false;
        bool pattern = false;
    };
    struct Case {
        const char* name;
        Value style;
        Want want;
    };
    // Starts each case at 100 by 100, because a view without area would get no gradient and the
    // pattern cases would then fail for the wrong reason.
    auto with = [](std::initializer_list<std::pair<const std::string, Value>> entries) {
        Value style = Value::dictionary({{"width", 100}, {"height", 100}});
        for (const auto& [key, value] : entries) {
            style.asDictionary()->setObject(value, key);
        }
        return style;
    };
    // Single and combined keys stand side by side to show what does not follow: an origin without
    // a transform leaves the layer untransformed, and a plain gradient needs no rare state while
    // its scheme variants do.
    const Case cases[] = {
        {"no view keys", with({}), {}},
        {"background colour", with({{"backgroundColor", "#ff0000"}}), {.background = red}},
        {"scheme background colours",
         with({{"vellDarkSchemeBackgroundColor", "#ff0000"}, {"vellLightSchemeBackgroundColor", "#0000ff"}}),
         {.dark = red, .light = blue, .rare = true}},
        {"opacity, overflow and visibility",
         with({{"opacity", 0.25}, {"overflow", "hidden"}, {"visibility", "hidden"}}),
         {.opacity = 0.25, .clips = true, .visibility = 1}},
        {"absolute position", with({{"position", "absolute"}}), {.position = VLComponent::kPositionAbsolute}},
        {"transform", with({{"transform", "rotate(90deg)"}}), {.transformed = true}},
        {"transform origin alone", with({{"transformOrigin", "left top"}}), {}},
        {"shadow", with({{"boxShadow", "1px 1px 1px #ff0000"}}), {.shadow = true}},
        {"scheme shadows",
         with(
             {{"vellDarkSchemeBoxShadow", "1px 1px 1px #ff0000"}, {"vellLightSchemeBoxShadow", "2px 2px 2px #0000ff"}}),
         {.shadow = true, .rare = true}},
        {"gradient background",
         with({{"backgroundImage", "linear-gradient(to bottom, #ff0000, #0000ff)"}}),
         {.pattern = true}},
        {"scheme gradient backgrounds",
         with({{"vellDarkSchemeBackgroundImage", "linear-gradient(to bottom, #ff0000, #0000ff)"},
               {"vellLightSchemeBackgroundImage", "linear-gradient(to bottom, #0000ff, #ff0000)"}}),
         {.rare = true, .pattern = true}},
    };
    for (const auto& c : cases) {
        Page page = makeViewPage();
        render(page, element("div", "_root", Value::dictionary(), {element("div", "box", c.style)}));
        auto box = component(page, "box");
        ASSERT_TRUE(box) << c.name;
        // Rare state is expected just where a light or dark variant is given, so a component
        // without one should not carry it.
        EXPECT_EQ(box->hasRareStateForTesting(), c.want.rare) << c.name;
        EXPECT_EQ(box->darkSchemeBackgroundColor(), c.want.dark) << c.name;
        EXPECT_EQ(box->lightSchemeBackgroundColor(), c.want.light) << c.name;
        EXPECT_DOUBLE_EQ(box->opacity(), c.want.opacity) << c.name;
        EXPECT_EQ(box->clipToBounds(), c.want.clips) << c.name;
        EXPECT_EQ(box->visibility(), c.want.visibility) << c.name;
        EXPECT_EQ(box->positionType(), c.want.position) << c.name;
        // Asks for the shadow that would be used, so scheme shadows count even when no plain one
        // is set.
        EXPECT_EQ(box->_chooseBoxShadow() != nullptr, c.want.shadow) << c.name;
        EXPECT_TRUE(box->transform()) << c.name << ": every component has a transform object";

        auto view = box->view();
        ASSERT_TRUE(view) << c.name;
        // Lets queued work finish before the view's properties are read; the gradient test below
        // waits in the same way before looking at its pattern.
        settle();
        EXPECT_EQ(view->isHidden(), c.want.visibility != 0) << c.name;
        EXPECT_EQ(view->clipsToBounds(), c.want.clips) << c.name;
        EXPECT_DOUBLE_EQ(box->layer()->opacity(), c.want.opacity) << c.name;
        // The transform object exists in every case, so the layer's matrix is what tells whether a
        // transform was really applied.
        EXPECT_EQ(!box->layer()->transform().isIdentity(), c.want.transformed) << c.name;
        const std::optional<platform::Color> shown = view->backgroundColor();
        // A drawn gradient replaces the background colour, and the component must report that same
        // pattern. The expected plain colour is therefore not compared in these cases.
        if (c.want.pattern) {
            ASSERT_TRUE(shown && shown->patternImage()) << c.name;
            EXPECT_EQ(box->styleBackgroundColor(), shown) << c.name;
        } else {
            EXPECT_EQ(box->styleBackgroundColor(), c.want.background) << c.name;
            // A light variant wins over the plain background, and clear is the last resort. With
            // dark red and light blue the view shows blue, since these pages choose no dark
            // scheme.
            EXPECT_EQ(shown, c.want.light.value_or(c.want.background.value_or(clear))) << c.name;
        }
    }
}

// Two elements carry the same gradient; one has a size and the other does not, so the size alone
// explains the different result.
TEST_F(ComponentViewsTest, GradientBackgroundBecomesAPatternOfTheDrawnGradient) {
    Page page = makeViewPage();
    render(
        page,
        element("div", "_root", Value::dictionary(),
                {element("div", "g",
                         Value::dictionary({{"width", 100},
                                            {"height", 100},
                                            {"backgroundImage", "linear-gradient(to bottom, #ff0000, #0000ff)"}})),
                 element("div", "flat",
                         Value::dictionary({{"backgroundImage", "linear-gradient(to bottom, #ff0000, #0000ff)"}}))}));
    settle();
    auto g = component(page, "g");
    auto background = g->view()->backgroundColor();
    ASSERT_TRUE(background);
    auto picture = background->patternImage();
    ASSERT_TRUE(picture);
    // Samples the middle column in the first and the last row; the last valid row is the height
    // minus one.
    const platform::Pixel top = picture->bitmap().pixel(picture->pixelWidth() / 2, 0);
    const platform::Pixel bottom = picture->bitmap().pixel(picture->pixelWidth() / 2, picture->pixelHeight() - 1);
    // The gradient runs from red to blue, so the outermost rows need to be close to the end
    // colours, not equal to them; 200 of 255 leaves room for that.
    EXPECT_GT(top.red, 200);
    EXPECT_GT(bottom.blue, 200);
    // The sizeless view still has a background colour, which is dereferenced here; it merely has
    // no picture in it.
    EXPECT_FALSE(component(page, "flat")->view()->backgroundColor()->patternImage())
        << "a view without area gets no gradient";
}

// Compares what the accessibility attributes set when the view is made with what an update of the
// same attributes changes later.
TEST_F(ComponentViewsTest, AriaLabelUpdateSetsTheAccessibilityValue) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(), {},
                         Value::dictionary({{"ariaLabel", "first"}, {"role", "button"}})));
    auto root = component(page, "_root");
    // Read before the update: the button role must already have given the new view some trait.
    const uint64_t traits = root->view()->accessibilityTraits();
    EXPECT_NE(traits, 0u);
    // The two switches arrive as the texts "false" and "true", as attributes from a page can, and
    // must come out as booleans on the view.
    onComponentThread([&] {
        VLCoreBridge::callUpdateAttrs(page.id(), "_root",
                                      Value::dictionary({{"ariaLabel", "second"},
                                                         {"userInteractionEnabled", "false"},
                                                         {"testId", "id2"},
                                                         {"accessible", "true"}}));
    });
    flush(page);
    auto view = root->view();
    EXPECT_EQ(view->accessibilityValue(), "second");
    EXPECT_EQ(view->accessibilityLabel(), "first") << "the label is set with the view only";
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_EQ(view->accessibilityIdentifier(), "id2");
    EXPECT_TRUE(view->isAccessibilityElement());
    // The component's stored attributes follow the update too, even though the view keeps its
    // first label.
    EXPECT_EQ(root->attributes()["ariaLabel"], Value("second"));
}

// Unloading the root with reuse clears its ordinary children as well, while a fixed child, whose
// view sits in the root view of the page, stays where it is.
TEST_F(ComponentViewsTest, UnloadWithReuseLeavesFixedViews) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(),
                         {element("div", "a"), element("div", "pin", Value::dictionary({{"position", "fixed"}}))}));
    auto root = component(page, "_root");
    auto a = component(page, "a");
    auto pin = component(page, "pin");
    Journal::shared().clear();
    root->_unloadViewWithReusing(true);
    EXPECT_FALSE(root->isViewLoaded());
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_TRUE(pin->isViewLoaded());
    EXPECT_EQ(pin->view()->superview(), page.instance->rootView());
    // The fixed component has no line here at all, which confirms that it was passed over and not
    // unloaded and rebuilt.
    EXPECT_EQ(Journal::shared().linesStartingWith("unload:"),
              (std::vector<std::string>{"unload:a@main", "unload:_root@main"}))
        << "children last to first, then the component";

    // Without reuse the fixed view goes too; the next access makes a new one.
    pin->_unloadViewWithReusing(false);
    EXPECT_FALSE(pin->isViewLoaded());
    EXPECT_TRUE(a->view());
}

// Checks destruction twice: for one element removed from a living page, and then for a whole page
// at once.
TEST_F(ComponentViewsTest, PageReleaseUnloadsEveryViewThenDestroysEveryComponentOnMain) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(),
                         {element("div", "a", Value::dictionary(), {element("div", "b")}), element("div", "gone")}));
    Journal::shared().clear();
    // Removed alone and flushed, so its destruction can be told apart from that of the rest; the
    // exact list also shows that nothing else died with it.
    onComponentThread([&] { VLCoreBridge::callRemoveElement(page.id(), "gone"); });
    flush(page);
    EXPECT_EQ(Journal::shared().linesStartingWith("destroy:"), std::vector<std::string>{"destroy:gone@main"})
        << "a removed component with a view is destroyed on main";

    Journal::shared().clear();
    // The test has taken no component pointers up to here. Holding one would keep that component
    // alive and its destroy line out of the journal.
    onComponentThread([&] { page.manager->unload(); });
    settle();
    std::vector<std::string> lines;
    for (const auto& line : Journal::shared().lines()) {
        if (line.starts_with("unload:") || line.starts_with("destroy:")) {
            lines.push_back(line);
        }
    }
    std::vector<std::string> destroyed;
    // Set by the first destroy line and not cleared again, so an unload after it fails. The rule
    // covers the page as a whole: the last view is unloaded before the first component dies.
    bool destroying = false;
    for (const auto& line : lines) {
        // The unload was started on the component thread, yet both steps have to arrive on main
        // for every component.
        EXPECT_TRUE(line.ends_with("@main")) << line;
        if (line.starts_with("destroy:")) {
            destroying = true;
            destroyed.push_back(line);
        } else {
            EXPECT_FALSE(destroying) << "unloaded after a destruction: " << line;
        }
    }
    // The order among the destroyed components is not part of the rule, so they are sorted; the
    // underscore comes before the lower-case letters.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"destroy:_root@main", "destroy:a@main", "destroy:b@main"}));
}

// Renders a page to a picture and compares single pixels, which checks the drawing itself and not
// just the properties of the views.
TEST_F(ComponentViewsTest, WindowSnapshotShowsBackgroundsOpacityHiddenAndFixedChildren) {
    Page page = makeViewPage();
    render(page,
           element("div", "_root",
                   Value::dictionary({{"backgroundColor", "#ffffff"}, {"width", 750}, {"height", 1624}}),
                   {element("div", "half",
                            Value::dictionary(
                                {{"backgroundColor", "#ff0000"}, {"opacity", 0.5}, {"width", 200}, {"height", 200}}),
                            {element("div", "hidden",
                                     Value::dictionary({{"backgroundColor", "#00ff00"},
                                                        {"visibility", "hidden"},
                                                        {"width", 100},
                                                        {"height", 100}}))}),
                    element("div", "pin",
                            Value::dictionary({{"backgroundColor", "#0000ff"},
                                               {"position", "fixed"},
                                               {"right", 0},
                                               {"bottom", 0},
                                               {"width", 100},
                                               {"height", 100}}))}));
    auto half = component(page, "half");
    auto pin = component(page, "pin");
    // Without a real size the sample points inside the box would all fall on one spot and prove
    // nothing.
    ASSERT_GT(half->calculatedFrame().size.width, 0);
    ASSERT_EQ(pin->view()->superview(), page.instance->rootView());

    // Declared ahead of the picture so the folder lasts until the file has been read back.
    zevtest::TempDir dir("snapshot");
    const std::string path = (dir.path() / "page.png").string();
    ASSERT_TRUE(platform::WindowSnapshot::png(window_, path));
    auto image = platform::Image::fromFile(path);
    ASSERT_TRUE(image);
    // Image pixels per unit of the page, which is 375 wide: a picture 1125 pixels wide gives 3.
    const double scale = image->pixelWidth() / 375.0;
    // Picks a pixel by its position within a component's view, as fractions of width and height.
    // With the view at x 0, a width of 100, fx 0.75 and a scale of 3, the column is 225.
    auto at = [&](const std::shared_ptr<VLComponent>& component, double fx, double fy) {
        const platform::Rect frame = component->view()->convertRectTo(component->view()->bounds(), nullptr);
        return image->bitmap().pixel(static_cast<int>((frame.origin.x + frame.size.width * fx) * scale),
                                     static_cast<int>((frame.origin.y + frame.size.height * fy) * scale));
    };
    // Allows a difference of 3 per channel, so that rounding in blending does not fail the test.
    auto near = [](platform::Pixel p, int r, int g, int b) {
        return std::abs(p.red - r) <= 3 && std::abs(p.green - g) <= 3 && std::abs(p.blue - b) <= 3;
    };
    auto hidden = component(page, "hidden");
    // Three quarters across and down lies outside the hidden child, which is half as wide and high
    // as its parent. Half-opaque red over white leaves red at 255 and brings green and blue to
    // 127.5, hence 128.
    const platform::Pixel halfPixel = at(half, 0.75, 0.75);
    EXPECT_TRUE(near(halfPixel, 255, 128, 128))
        << int(halfPixel.red) << "," << int(halfPixel.green) << "," << int(halfPixel.blue);
    // The middle of the hidden child must show the same blend as its parent; a drawn green child
    // would make this point greener.
    const platform::Pixel underHidden = at(hidden, 0.5, 0.5);
    EXPECT_TRUE(near(underHidden, 255, 128, 128)) << "the hidden child is not drawn";
    const platform::Pixel pinPixel = at(pin, 0.5, 0.5);
    EXPECT_TRUE(near(pinPixel, 0, 0, 255))
        << int(pinPixel.red) << "," << int(pinPixel.green) << "," << int(pinPixel.blue);
    // The centre of the picture lies clear of both boxes, so it shows the root's white.
    const platform::Pixel background = image->bitmap().pixel(image->pixelWidth() / 2, image->pixelHeight() / 2);
    EXPECT_TRUE(near(background, 255, 255, 255));
}

// Both threads work on one page at once: the component thread changes styles and children while
// main reads them and makes views. Afterwards the final tree is checked for lost or misplaced
// children.
TEST_F(ComponentViewsTest, MainReadsSnapshotsAndBuildsViewsWhileTheComponentThreadChangesTheTree) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(), {element("div", "box")}));
    auto box = component(page, "box");
    constexpr int kRounds = 200;
    size_t reads = 0;
    for (int i = 0; i < kRounds; ++i) {
        // Posted without waiting, so the round number is copied while the page is taken by
        // reference. That holds because the loop is followed by a synchronous call before the page
        // can go out of scope.
        VLPerformBlockOnComponentThread([&page, i] {
            const std::string id = page.id();
            const std::string ref = "c" + std::to_string(i);
            // Each round gives different values: the opacity runs through 0.0 to 0.9, and the
            // colour from #100000 to #100199 keeps its six digits.
            VLCoreBridge::callUpdateStyle(
                id, "box",
                Value::dictionary({{"opacity", (i % 10) / 10.0}, {"color", "#" + std::to_string(100000 + i)}}));
            VLCoreBridge::callAddElement(id, "box", element("div", ref), -1);
            // Every third child is removed in the round that added it, before the tick, so main
            // may meet children that are already on their way out.
            if (i % 3 == 0) {
                VLCoreBridge::callRemoveElement(id, ref);
            }
            page.manager->handleDisplayLink();
        });
        // Main reads while the component thread works on the round just posted.
        reads += box->styles().count();
        // Held for the loop: the component thread replaces the list meanwhile.
        const auto children = box->subcomponentList();
        // Reads the stored maps of every child in the list, then asks for its view, which may have
        // to be made on main in the middle of the changes.
        for (const auto& child : *children) {
            reads += child->styles().count() + child->attributes().count() + child->events().count();
            if (child->view()) {
                ++reads;
            }
        }
        // Rounds 0, 20, 40 and so on let pending work catch up; the rounds in between pile up,
        // which gives the two threads the chance to overlap.
        if (i % 20 == 0) {
            settle();
        }
    }
    // An empty synchronous block returns after the rounds posted before it have run, so the flush
    // works on the finished tree.
    onComponentThread([] {});
    flush(page);
    EXPECT_GT(reads, 0u);
    // Rounds 0, 3 and on to 198 removed their child. That is 200 divided by 3 and rounded up, or
    // 202 / 3 = 67 in whole numbers, which leaves 133.
    EXPECT_EQ(box->subcomponentCount(), static_cast<size_t>(kRounds - (kRounds + 2) / 3));
    const auto children = box->subcomponentList();
    for (const auto& child : *children) {
        // Whichever way a view came about, by main's early access or by the flush, it must have
        // ended up in the box's view.
        EXPECT_EQ(child->view()->superview(), box->view()) << child->ref();
    }
}

} // namespace
} // namespace comptest
