// The platform side of the core as the real core reaches it: results of the element operations, borders,
// layout frames, transitions, rich text, native module results, plug-in registration, script log lines
// and exception reports.
#include "tests/engine-component/ComponentTestSupport.h"

#include "engine/component/base/VLStyleRecord.h"
#include "engine/component/core/LogBridgeIOS.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderPageBase.h"
#include "engine/runtime/handler/VLAppMonitorProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace comptest {
namespace {

using VellCore::PairList;
using VellCore::ValueWithType;

// The singleton's platform side is dereferenced without a check, so one must have been set before
// a test calls this.
VellCore::PlatformSide& side() {
    return *VellCore::VellCoreManager::Instance().platformSide();
}

class PlatformSideTest : public ComponentTest {
protected:
    // A page known to the core with a root "r" and a child "c" (both recording components).
    Page pageWithTree() {
        Page page = makePage();
        const std::string id = page.id();
        // The builder copies the page id into its closure, so it doesn't depend on this function's
        // local variables. It returns the root with "c" already attached, and the core page is
        // made from that tree.
        createCorePage(page, [id] {
            auto root = element(id, "r", "div");
            auto child = element(id, "c", "div");
            root->AddRenderObject(-1, child);
            return root;
        });
        return page;
    }
};

TEST_F(PlatformSideTest, ElementOperationsAnswerMinusOneForAnUnknownPageOrAnInvalidManager) {
    Page page = pageWithTree();
    const std::string id = page.id();
    const PairList empty;
    const PairList attrs{{"value", "x"}};
    struct Case {
        const char* name;
        std::function<int(const char* pageId)> call;
        // The answer for a page id nobody knows. The two rows with empty pairs differ: UpdateAttr
        // has nothing to do and answers 0 before the page matters, while UpdateRichtextChildAttr
        // still answers -1.
        int unknownPage;
        int knownPage;
    } cases[] = {
        {"AddEvent", [](const char* p) { return side().AddEvent(p, "c", "click"); }, -1, 0},
        {"RemoveEvent", [](const char* p) { return side().RemoveEvent(p, "c", "click"); }, -1, 0},
        {"UpdateAttr", [&](const char* p) { return side().UpdateAttr(p, "c", &attrs); }, -1, 0},
        {"UpdateAttr empty", [&](const char* p) { return side().UpdateAttr(p, "c", &empty); }, 0, 0},
        {"UpdateRichtextChildAttr empty",
         [&](const char* p) { return side().UpdateRichtextChildAttr(p, "c", &empty, "", "r"); }, -1, 0},
        {"MoveElement", [](const char* p) { return side().MoveElement(p, "c", "r", 0); }, -1, 0},
        {"HasTransitionPros", [&](const char* p) { return side().HasTransitionPros(p, "c", &attrs); }, -1, 0},
    };
    onComponentThread([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(c.call("9999"), c.unknownPage) << c.name << " on an unknown page";
            EXPECT_EQ(c.call(id.c_str()), c.knownPage) << c.name << " on a known page";
        }
        // Invalidating comes after the first loop because both loops use the same manager, and the
        // answers for a working page have to be collected while it is still valid.
        page.manager->invalidate();
        for (const auto& c : cases) {
            // The row's name decides whether it takes part in this round: rows with "empty" in
            // their name are left out. Renaming a row can therefore change what is tested.
            if (std::string(c.name).find("empty") == std::string::npos) {
                EXPECT_EQ(c.call(id.c_str()), -1) << c.name << " with an invalid manager";
            }
        }
    });
}

TEST_F(PlatformSideTest, CreateFinishWithoutCorePageStillReachesTheManager) {
    Page page = makePage();
    // Starts at 1, a value that neither expected answer uses, so the 0 checked below must have
    // come from the call.
    int result = 1;
    size_t queued = 0;
    onComponentThread([&] {
        result = side().CreateFinish(page.id().c_str());
        // Read in the same block as the call, on the component thread that owns the queue, so the
        // count is taken right after CreateFinish and before later work on that thread.
        queued = page.manager->uiTaskCountForTesting();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(queued, 1u) << "createFinish queued its report";
    onComponentThread([&] { EXPECT_EQ(side().CreateFinish("9999"), -1) << "no instance, no manager"; });
}

TEST_F(PlatformSideTest, BridgeTimeDividesEachMicrosecondPartOnItsOwn) {
    Page page = pageWithTree();
    // The attribute update moves the wall clock from .0009 s to .0021 s: 1.2 ms that count as 2.
    time_.clock().advanceBy(0.0009);
    // The hook moves the clock from inside the component's attribute update, so the 1.2 ms pass
    // while the bridge call is being timed. The start is 900 µs, or 0 whole ms, and the end is
    // 2100 µs, or 2 whole ms. The difference is 2, where dividing the 1200 µs as a whole would
    // give 1.
    RecordingComponent::onAttributeUpdate() = [this] { time_.clock().advanceBy(0.0012); };
    const PairList attrs{{"value", "x"}};
    int64_t before = 0;
    int64_t after = 0;
    onComponentThread([&] {
        auto* core = VellCore::RenderManager::GetInstance().GetPage(page.id());
        // Entry 0 is read before and after the update and only the difference is checked, since
        // building the page may already have added time to it.
        before = core->PrintFirstScreenLog().at(0);
        side().UpdateAttr(page.id().c_str(), "c", &attrs);
        after = core->PrintFirstScreenLog().at(0);
    });
    EXPECT_EQ(after - before, 2);
}

TEST_F(PlatformSideTest, BorderWidthsAreMergedDividedByThePixelScale) {
    Page page = pageWithTree();
    // Each width is divided by the pixel scale: 750 / 375 is 2, so a top width of 3 arrives as
    // 1.5. A left width of 0 gives no entry at all, which is why two of the expected texts name
    // the top edge alone.
    struct Case {
        double screenWidth; // with viewport 375 the pixel scale is screenWidth / 375
        float top;
        float left;
        const char* expected;
    } cases[] = {
        {750, 3, 0, "borderTopWidth=1.5"},
        {375, 2, 4, "borderTopWidth=2,borderLeftWidth=4"},
        {0, 6, 0, "borderTopWidth=6"}, // a scale of 0 divides by 1
    };
    for (const auto& c : cases) {
        page.instance->storeViewportWidth(375);
        page.instance->storeScreenSize({c.screenWidth, 812});
        if (c.screenWidth == 0) {
            // No screen width and no device width: a pixel scale of 0.
            auto bridge = std::make_shared<vltest::FakeCoreBridge>();
            // A device size of zero removes the other source for the scale. This replaces the
            // shared bridge for good, which does no harm to the other rows because this case is
            // the last one.
            bridge->setDeviceSizeAnswer({0, 0});
            VLCoreBridgeInterface::setShared(bridge);
            ASSERT_EQ(page.instance->pixelScaleFactor(), 0);
        }
        VellCore::VLCoreBorderWidth borders;
        borders.setBorderWidth(VellCore::VLCoreBorderWidthEdge::Top, c.top);
        borders.setBorderWidth(VellCore::VLCoreBorderWidthEdge::Left, c.left);
        int index = -1;
        onComponentThread(
            [&] { side().AddElement(page.id().c_str(), "div", "b", index, "r", {}, {}, {}, {}, {}, borders, true); });
        auto child = component(page, "b");
        ASSERT_TRUE(child);
        const platform::Value styles = child->styles();
        std::string text;
        // The keys are looked up in a fixed order, so the text doesn't depend on the order in
        // which the styles are stored, and an edge without an entry leaves no trace in it.
        for (const char* key : {"borderTopWidth", "borderLeftWidth", "borderBottomWidth", "borderRightWidth"}) {
            if (styles[key]) {
                text += (text.empty() ? "" : ",") + std::string(key) + "=" + styles[key].stringValue();
            }
        }
        EXPECT_EQ(text, c.expected) << "screen width " << c.screenWidth;
        // Every round adds its element under the ref "b", so the old one has to go before the next
        // round.
        onComponentThread([&] { page.manager->removeComponent("b"); });
    }
}

TEST_F(PlatformSideTest, ElementStylesArriveAsTheDecodedEntriesThenTheBorderWidthsInEdgeOrder) {
    Page page = pageWithTree();
    page.instance->storeViewportWidth(375);
    page.instance->storeScreenSize({750, 812}); // a pixel scale of 2
    // The reference: every decoded style in the map's order, then each non-zero border width (top, left,
    // bottom, right) in page units, made into a record the way every element's styles are.
    const auto reference = [](const VellCore::StyleMap& styles, const float(&widths)[4]) {
        std::vector<std::pair<std::string, platform::Value>> entries;
        for (const auto& [key, text] : styles) {
            // An entry is taken only if the decoder yields a value for its text, so a style that
            // can't be decoded is expected to be absent, not present as null.
            if (platform::Value decoded = TO_OBJECT(text)) {
                entries.emplace_back(key, decoded);
            }
        }
        const char* keys[] = {"borderTopWidth", "borderLeftWidth", "borderBottomWidth", "borderRightWidth"};
        for (int i = 0; i < 4; ++i) {
            if (widths[i] != 0) {
                // Divides in double, narrows to float and widens again, because the values are
                // compared exactly and a plain double division could differ in the last digits.
                // With the scale of 2 set above, a width of 3 becomes 1.5.
                entries.emplace_back(keys[i], static_cast<double>(static_cast<float>(widths[i] / 2.0)));
            }
        }
        return VLStyleRecord::make(std::move(entries), false);
    };
    const VellCore::StyleMap plain{{"width", "36"}, {"height", "40"}, {"flexDirection", "row"}};
    // Used with a top width of 4, this puts borderTopWidth into the entries twice, first as the
    // decoded 9 and then as 4 / 2 = 2. The reference leaves the clash to VLStyleRecord::make, and
    // the element has to end up with the same result.
    const VellCore::StyleMap withWidth{{"borderTopWidth", "9"}, {"color", "red"}, {"width", "10"}};
    struct Case {
        const char* name;
        VellCore::StyleMap styles;
        float widths[4]; // top, left, bottom, right
    } cases[] = {
        {"nothing", {}, {0, 0, 0, 0}},         {"styles alone", plain, {0, 0, 0, 0}},
        {"borders alone", {}, {2, 4, 6, 8}},   {"one border", plain, {0, 0, 3, 0}},
        {"every border", plain, {1, 2, 3, 4}}, {"a width among the styles too", withWidth, {4, 0, 0, 2}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string ref = "s" + std::to_string(n++);
        VellCore::VLCoreBorderWidth borders;
        const VellCore::VLCoreBorderWidthEdge edges[] = {
            VellCore::VLCoreBorderWidthEdge::Top, VellCore::VLCoreBorderWidthEdge::Left,
            VellCore::VLCoreBorderWidthEdge::Bottom, VellCore::VLCoreBorderWidthEdge::Right};
        // All four edges are set explicitly, zeros included, so the cases also cover an edge that
        // was set to 0 and must still produce no style.
        for (int i = 0; i < 4; ++i) {
            borders.setBorderWidth(edges[i], c.widths[i]);
        }
        int index = -1;
        onComponentThread([&] {
            side().AddElement(page.id().c_str(), "div", ref.c_str(), index, "r", c.styles, {}, {}, {}, {}, borders,
                              true);
        });
        auto child = component(page, ref);
        ASSERT_TRUE(child) << c.name;
        const platform::Value got = child->styles();
        const platform::Value want = reference(c.styles, c.widths);
        ASSERT_TRUE(got.isDictionary()) << c.name;
        EXPECT_FALSE(got.asDictionary()->isMutable()) << c.name;
        // Key order is compared on its own, then each value, so that a failure names the key at
        // fault before the whole records are compared.
        EXPECT_EQ(got.asDictionary()->allKeys(), want.asDictionary()->allKeys()) << c.name;
        for (const std::string& key : want.asDictionary()->allKeys()) {
            EXPECT_EQ(got[key], want[key]) << c.name << " " << key;
        }
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST_F(PlatformSideTest, ElementOperationsReachTheComponentManagerOfTheirOwnPageOnly) {
    // Two pages with component managers, and one whose manager is of another kind: the operations
    // alternate between them on the one thread, so each must find its own page's manager every time.
    Page first = pageWithTree();
    Page second = pageWithTree();
    // The factory is switched just for the next instance. The component manager kind is installed
    // again right after it, and the two pages above were made earlier, so they keep component
    // managers.
    vltest::RecordingComponentManager::installFactory();
    auto other = VLSDKInstance::create();
    auto recorder = std::dynamic_pointer_cast<vltest::RecordingComponentManager>(other->componentManager());
    VLComponentManager::install();
    ASSERT_TRUE(recorder);
    const std::string otherId = other->instanceId();
    int otherCreate = 0;
    // This page is opened in the core directly, without the helper, and has just a root. That
    // gives the operations a core page to find even though its manager is of the other kind.
    onComponentThread([&] {
        VellCore::RenderManager::GetInstance().CreatePage(
            otherId, [&](VellCore::RenderPage&) { return element(otherId, "r", "div"); });
    });
    std::vector<int> results;
    onComponentThread([&] {
        // Three rounds visit the three pages in turn with two operations each, which makes 18
        // results. Each round reads 0, 0 for the first page, -1, -1 for the other kind and 0, 0
        // for the second page.
        for (int i = 0; i < 3; ++i) {
            for (const std::string& id : {first.id(), otherId, second.id()}) {
                const std::string ref = "k" + std::to_string(i);
                int index = -1;
                results.push_back(
                    side().AddElement(id.c_str(), "div", ref.c_str(), index, "r", {}, {}, {}, {}, {}, {}, true));
                // "c" and "r" have render objects in the core; only the components' pages lay them out.
                const char* laidOut = id == otherId ? "r" : "c";
                results.push_back(side().Layout(id.c_str(), laidOut, 0, 0, 0, 0, 10, 10 + i, false, 0));
            }
        }
        otherCreate = side().CreateFinish(otherId.c_str());
    });
    const std::vector<int> want = {0, 0, -1, -1, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, -1, -1, 0, 0};
    EXPECT_EQ(results, want);
    for (const Page* page : {&first, &second}) {
        for (const char* ref : {"k0", "k1", "k2"}) {
            auto child = component(*page, ref);
            ASSERT_TRUE(child) << ref;
            EXPECT_EQ(child->supercomponent(), component(*page, "r")) << ref;
        }
        // The width passed to Layout was 10 + i, so 12 is the value from the last round, i = 2. It
        // shows that the later layouts reached this page too and not just the first one.
        EXPECT_EQ(component(*page, "c")->calculatedFrame().size.width, 12);
    }
    // The other kind of manager is never handed an element or woken for one.
    EXPECT_EQ(recorder->numberOfComponents(), 0u);
    const std::vector<std::string> calls = recorder->calls();
    // The manager records calls by name, so a count of zero shows that the failed operations
    // didn't even start its component tasks.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startComponentTasks"), 0);
    EXPECT_EQ(otherCreate, -1) << "nor is its page finished";
    // The test opened this core page by hand, so it also closes it, on the component thread like
    // every other use of the core here.
    onComponentThread([&] { VellCore::RenderManager::GetInstance().ClosePage(otherId); });
}

TEST_F(PlatformSideTest, ElementAttributesArriveAsTheEntriesTheDecoderGivesInTheirOrder) {
    Page page = pageWithTree();
    // Puts a nested dictionary in its JSON text form among the plain attributes. The expected
    // value comes from running the same text through TO_OBJECT, so the check follows whatever the
    // decoder makes of it.
    const std::string json = *TO_JSON(platform::Value::dictionary({{"a", 1}, {"b", platform::Value::array({2, 3})}}));
    // The core's attribute map against the reference: each text through the decoder, in the map's order.
    const VellCore::StyleMap cases[] = {
        {},
        {{"value", "item0_1"}},
        {{"value", "x"}, {"ignoreInteraction", "true"}, {"data", json}, {"empty", ""}, {"invertForDarkScheme", "1"}},
    };
    int n = 0;
    for (const auto& attributes : cases) {
        const std::string ref = "a" + std::to_string(n++);
        int index = -1;
        onComponentThread([&] {
            side().AddElement(page.id().c_str(), "div", ref.c_str(), index, "r", {}, attributes, {"click"}, {}, {}, {},
                              true);
        });
        auto child = component(page, ref);
        ASSERT_TRUE(child) << ref;
        const platform::Value got = child->attributes();
        ASSERT_TRUE(got.isDictionary()) << ref;
        EXPECT_FALSE(got.asDictionary()->isMutable()) << ref;
        // The write has to be refused with an error, not ignored or carried out on a copy, because
        // the same snapshot is handed to every reader.
        EXPECT_EQ(got.asDictionary()->setObject(platform::Value(1), "value"), platform::ContainerError::Immutable)
            << ref;
        std::vector<std::string> wantKeys;
        // Every key of the map is expected here. That differs from the style reference in the test
        // above, which leaves out entries the decoder gives nothing for.
        for (const auto& [key, text] : attributes) {
            wantKeys.push_back(key);
            EXPECT_EQ(got[key], TO_OBJECT(text)) << ref << " " << key;
        }
        EXPECT_EQ(got.asDictionary()->allKeys(), wantKeys) << ref;
        std::vector<std::string> walked;
        // Walking the entries must give the same order as allKeys, so code may use either one
        // without seeing the attributes in a different order.
        got.asDictionary()->enumerateKeysAndObjects(
            [&](const std::string& key, const platform::Value&, bool&) { walked.push_back(key); });
        EXPECT_EQ(walked, wantKeys) << ref;
        EXPECT_FALSE(got["absent"]) << ref;
        // What the manager reads from them when the child joins its parent.
        EXPECT_EQ(child->ignoreInteraction(), attributes.count("ignoreInteraction") > 0) << ref;
        EXPECT_EQ(child->events(), platform::Value::array({"click"})) << ref;
        // The snapshot handed out is the one the component keeps.
        EXPECT_TRUE(child->attributes().isIdentical(got)) << ref;
    }
}

TEST_F(PlatformSideTest, ElementsWithoutAttributesOrEventsAnswerEmptyImmutableSnapshots) {
    Page page = pageWithTree();
    // Two elements are made in the same way because sharing can only be shown by comparing the
    // snapshots of two components.
    for (const char* ref : {"e1", "e2"}) {
        int index = -1;
        onComponentThread(
            [&] { side().AddElement(page.id().c_str(), "div", ref, index, "r", {}, {}, {}, {}, {}, {}, true); });
    }
    auto first = component(page, "e1");
    auto second = component(page, "e2");
    ASSERT_TRUE(first && second);
    for (const auto& child : {first, second}) {
        const platform::Value attributes = child->attributes();
        const platform::Value events = child->events();
        ASSERT_TRUE(attributes.isDictionary() && events.isArray());
        EXPECT_EQ(attributes.count(), 0u);
        EXPECT_EQ(events.count(), 0u);
        EXPECT_FALSE(attributes.asDictionary()->isMutable());
        EXPECT_FALSE(events.asArray()->isMutable());
        // The refusal matters because the array is shared: if it could be written to, a listener
        // added through one element would show up on the others.
        EXPECT_EQ(events.asArray()->addObject("click"), platform::ContainerError::Immutable);
        EXPECT_FALSE(child->ignoreInteraction());
    }
    // One snapshot serves them all; a listener added later replaces it on its component alone.
    EXPECT_TRUE(first->attributes().isIdentical(second->attributes()));
    EXPECT_TRUE(first->events().isIdentical(second->events()));
    onComponentThread([&] { page.manager->addEvent("click", "e1"); });
    EXPECT_EQ(first->events(), platform::Value::array({"click"}));
    EXPECT_EQ(second->events().count(), 0u);
}

TEST_F(PlatformSideTest, ElementsWithoutStylesShareOneEmptyRecordAndAChangeStaysOnItsComponent) {
    Page page = pageWithTree();
    // Layout styles stay in the core; an element with those alone hands no styles over.
    const VellCore::StyleMap layoutOnly{};
    for (const char* ref : {"n1", "n2"}) {
        int index = -1;
        onComponentThread([&] {
            side().AddElement(page.id().c_str(), "div", ref, index, "r", layoutOnly, {}, {}, {}, {}, {}, true);
        });
    }
    auto first = component(page, "n1");
    auto second = component(page, "n2");
    ASSERT_TRUE(first && second);
    for (const auto& child : {first, second}) {
        const platform::Value styles = child->styles();
        // An empty set of styles must still be a style record and not a bare dictionary, since the
        // typed reader used below works on such records.
        ASSERT_NE(VLStyleRecord::of(styles), nullptr) << "still the typed record";
        EXPECT_EQ(styles.count(), 0u);
        EXPECT_FALSE(styles.asDictionary()->isMutable());
        EXPECT_EQ(styles.asDictionary()->setObject(platform::Value(1), "width"), platform::ContainerError::Immutable);
        // With no entries the reader reports no border and the component falls back to relative
        // positioning, so an empty record behaves like defaults and not like an error.
        EXPECT_FALSE(VLStyleReader(styles).hasBorderKey());
        EXPECT_EQ(child->positionType(), VLComponent::kPositionRelative);
    }
    EXPECT_TRUE(first->styles().isIdentical(second->styles()));
    const PairList change{{"color", "red"}};
    // The style pairs are the single list given; the other three are null, and the call still
    // answers 0. Both components hold the same record at this point, so the change has to give
    // "n1" a record of its own.
    onComponentThread(
        [&] { EXPECT_EQ(side().UpdateStyle(page.id().c_str(), "n1", &change, nullptr, nullptr, nullptr), 0); });
    EXPECT_EQ(first->styles()["color"], platform::Value("red"));
    EXPECT_EQ(second->styles().count(), 0u);
    EXPECT_FALSE(second->styles()["color"]);
}

TEST_F(PlatformSideTest, UpdateStyleReadsBorderPairsAsNumbersOverStylePairs) {
    Page page = pageWithTree();
    page.instance->storeViewportWidth(375);
    page.instance->storeScreenSize({750, 812});
    const PairList styles{{"borderTopWidth", "5"}, {"color", "red"}};
    // Border pairs are read as numbers and divided by the scale of 2, so "2" becomes 1 and
    // replaces the 5 from the styles, while the key keeps its first place. "wide" isn't a number
    // and is written as 0, where AddElement would leave a zero width out.
    const PairList borders{{"borderTopWidth", "2"}, {"borderLeftWidth", "wide"}};
    onComponentThread(
        [&] { EXPECT_EQ(side().UpdateStyle(page.id().c_str(), "c", &styles, nullptr, nullptr, &borders), 0); });
    EXPECT_EQ(Journal::shared().linesStartingWith("styles:c"),
              std::vector<std::string>{"styles:c [borderTopWidth=1,color=red,borderLeftWidth=0] reset []"});
}

TEST_F(PlatformSideTest, LayoutRoundsToThePixelGridAndReportsTheInnerMainSize) {
    Page page = pageWithTree();
    // The journal is emptied after the page is built, so the single frame line counted below must
    // come from this one layout.
    Journal::shared().clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    onComponentThread([&] {
        // top, bottom, left, right, height, width
        EXPECT_EQ(side().Layout(page.id().c_str(), "c", 1.0f, 0, 10.2f, 0, 20.0f, nan, false, 0), 0);
        EXPECT_EQ(side().Layout(page.id().c_str(), "missing", 0, 0, 0, 0, 1, 1, false, 0), -1) << "no component";
    });
    // The grid here has three pixels to a point: 10.2 * 3 = 30.6 rounds to 31, and 31 / 3 is about
    // 10.333. The top of 1 and the height of 20 are on the grid already and stay as they are.
    const double third = 31.0 / 3.0;
    ASSERT_EQ(Journal::shared().linesStartingWith("frame:c").size(), 1u);
    auto child = component(page, "c");
    EXPECT_DOUBLE_EQ(child->calculatedFrame().origin.x, third);
    EXPECT_DOUBLE_EQ(child->calculatedFrame().origin.y, 1.0);
    EXPECT_EQ(child->calculatedFrame().size.width, 0) << "NaN becomes 0";
    EXPECT_DOUBLE_EQ(child->calculatedFrame().size.height, 20.0);
}

// Records the inner main size the manager hands over.
class InnerSizeComponent : public RecordingComponent {
public:
    // Answers the size assigned last, or 0 before the first assignment, so the component behaves
    // like one that really keeps the value.
    double _getInnerContentMainSize() override { return inner; }
    // The size is written with std::to_string, which prints six decimals. That is why the test for
    // a leaf compares with "0.000000".
    void _assignInnerContentMainSize(double size) override {
        inner = size;
        Journal::shared().add("inner:" + ref() + " " + std::to_string(size));
    }
    double inner = 0;
};

TEST_F(PlatformSideTest, InnerMainSizeIsTheLongestLinePlusPaddingAlongTheMainAxis) {
    // The class is registered first, then the "inner" type that names it, and both before the page
    // is made, because building the tree already creates components of that type.
    VLClassObject::registerClass<InnerSizeComponent>("InnerSizeComponent", "VLComponent");
    VLComponentFactory::registerComponent("inner", "InnerSizeComponent", platform::Value::dictionary());
    Page page = makePage();
    const std::string id = page.id();
    // A 750-unit viewport on a 390-point-wide device: one unit is 0.52 points.
    createCorePage(page, [id] {
        // With a row direction the main axis is the horizontal one, so the left padding belongs to
        // the sum. The width of 750 leaves room for all three children on a single line.
        auto root = element(id, "row", "inner", {{"flexDirection", "row"}, {"paddingLeft", "10"}, {"width", "750"}});
        auto a = element(id, "a", "div", {{"width", "100"}, {"height", "10"}});
        auto b = element(id, "b", "div", {{"width", "200"}, {"height", "10"}});
        auto leaf = element(id, "leaf", "inner", {{"width", "50"}, {"height", "10"}});
        root->AddRenderObject(-1, a);
        root->AddRenderObject(-1, b);
        root->AddRenderObject(-1, leaf);
        return root;
    });
    onComponentThread([&] { VLCoreBridge::layoutPage(id, true); });
    const auto row = Journal::shared().linesStartingWith("inner:row ");
    ASSERT_EQ(row.size(), 1u);
    // The prefix "inner:row " has 10 characters, and the rest is the number. The expected size is
    // 360 units * 0.52 = 187.2 points, with a small tolerance for the float arithmetic on the way.
    EXPECT_NEAR(std::stod(row[0].substr(10)), (100 + 200 + 50 + 10) * 0.52, 0.01);
    // The leaf is 50 units wide and still reports 0, because the inner size comes from lines of
    // children and padding, not from the element's own width.
    EXPECT_EQ(Journal::shared().linesStartingWith("inner:leaf "), std::vector<std::string>{"inner:leaf 0.000000"})
        << "no lines, no padding";
}

// Lets a test see whether the styles were consulted: each question about them leaves an "asked:"
// line, and the answer is yes exactly when the styles contain a width.
class TransitionComponent : public RecordingComponent {
public:
    bool _isTransitionNone() override { return none; }
    bool _hasTransitionPropertyInStyles(const platform::Value& styles) override {
        Journal::shared().add("asked:" + ref());
        return static_cast<bool>(styles["width"]);
    }
    // Static, so a test can switch it without fetching the component. The value outlives the test,
    // which is why it is set explicitly before each use.
    static inline bool none = true;
};

TEST_F(PlatformSideTest, TransitionsOffAnswerZeroWithoutAskingTheStyles) {
    VLClassObject::registerClass<TransitionComponent>("TransitionComponent", "VLComponent");
    VLComponentFactory::registerComponent("moving", "TransitionComponent", platform::Value::dictionary());
    Page page = makePage();
    const std::string id = page.id();
    createCorePage(page, [id] { return element(id, "t", "moving"); });
    const PairList width{{"width", "10"}};
    onComponentThread([&] {
        // The same width is asked about twice. With transitions off the answer is 0 and the
        // journal stays empty, so the early exit comes before the styles are looked at. With them
        // on, the component is asked and the answer becomes 1.
        TransitionComponent::none = true;
        EXPECT_EQ(side().HasTransitionPros(id.c_str(), "t", &width), 0);
        EXPECT_TRUE(Journal::shared().linesStartingWith("asked:").empty());
        TransitionComponent::none = false;
        EXPECT_EQ(side().HasTransitionPros(id.c_str(), "t", &width), 1);
    });
}

TEST_F(PlatformSideTest, RichTextOperationsGoToTheRichTextComponent) {
    Page page = makePage();
    const std::string id = page.id();
    createCorePage(page, [id] { return element(id, "rt", "richtext"); });
    const PairList styles{{"color", "red"}};
    onComponentThread([&] {
        EXPECT_EQ(side().AddChildToRichtext(id.c_str(), "span", "s1", "", "rt", {{"color", "red"}}, {}), 0);
        EXPECT_EQ(side().UpdateRichtextStyle(id.c_str(), "s1", &styles, "", "rt"), 0);
        EXPECT_EQ(side().UpdateRichtextChildAttr(id.c_str(), "s1", &styles, "", "rt"), 0);
        EXPECT_EQ(side().RemoveChildFromRichtext(id.c_str(), "s1", "", "rt"), 0);
        // A ref that belongs to no component is not treated as an error, unlike a page that can't
        // be found. The journal below confirms the drop: five calls leave only four lines.
        EXPECT_EQ(side().RemoveChildFromRichtext(id.c_str(), "s1", "", "nobody"), 0) << "dropped, still 0";
    });
    EXPECT_EQ(Journal::shared().linesStartingWith("rich"),
              (std::vector<std::string>{"richAdd:span s1 under '' color red", "richStyles:s1 in '' 1",
                                        "richAttrs:s1 in '' 1", "richRemove:s1 from ''"}));
}

// Each method returns a different C++ type, so calling them one after another covers how a return
// type becomes a result kind. The bodies give fixed values, apart from echo, which returns its
// argument.
class KindsModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) {
        // The colon in "echo:" marks the method that takes an argument, and callers still name it
        // "echo". "later" is exported as asynchronous, so its caller gets no result.
        table.sync("int8", &KindsModule::int8)
            .sync("uint8", &KindsModule::uint8)
            .sync("flag", &KindsModule::flag)
            .sync("int64", &KindsModule::int64)
            .sync("real", &KindsModule::real)
            .sync("nothing", &KindsModule::nothing)
            .sync("cText", &KindsModule::cText)
            .sync("text", &KindsModule::text)
            .sync("dictionary", &KindsModule::dictionary)
            .sync("number", &KindsModule::number)
            .sync("echo:", &KindsModule::echo)
            .async("later", &KindsModule::later);
    }
    // The numbers are picked to expose a wrong conversion: -1 loses its sign if read as unsigned,
    // 255 turns into -1 if read as a signed char, and 1 << 40 doesn't fit into 32 bits.
    signed char int8() { return -1; }
    unsigned char uint8() { return 255; }
    bool flag() { return true; }
    long long int64() { return 1LL << 40; }
    float real() { return 2.5f; }
    void nothing() {}
    const char* cText() { return "x"; }
    std::string text() { return "中文"; }
    platform::Value dictionary() { return platform::Value::dictionary({{"k", 1}}); }
    // A Value that holds a plain number gives kNone, while the one above with a dictionary gives
    // JSON. The declared return type is the same, so the content decides here.
    platform::Value number() { return platform::Value(7); }
    std::string echo(std::string text) { return text; }
    void later() {}
};

TEST_F(PlatformSideTest, NativeModuleResultsTakeTheKindOfTheReturnEncoding) {
    VLClassObject::registerClass<KindsModule>("KindsModule");
    VLModuleFactory::registerModule("kinds", "KindsModule");
    Page page = makePage();
    // The length is passed along with the pointer, so the text isn't taken as ending at a zero
    // byte. Without arguments the length is 0.
    auto call = [&](const char* method, const std::string& arguments = "") {
        return side().CallNativeModule(page.id().c_str(), "kinds", method, arguments.data(),
                                       static_cast<int>(arguments.size()), nullptr, 0);
    };
    struct Case {
        const char* method;
        int32_t kind;
        int64_t integer;
        std::string bytes;
    } cases[] = {
        {"int8", ValueWithType::kInt32, -1, ""},         {"uint8", ValueWithType::kInt32, 255, ""},
        {"flag", ValueWithType::kInt32, 1, ""},          {"int64", ValueWithType::kInt64, 1LL << 40, ""},
        {"nothing", ValueWithType::kNone, 0, ""},        {"cText", ValueWithType::kUnsupported, 0, ""},
        {"text", ValueWithType::kStringUtf8, 0, "中文"}, {"dictionary", ValueWithType::kJsonUtf8, 0, "{\"k\":1}"},
        {"number", ValueWithType::kNone, 0, ""},         {"later", ValueWithType::kNone, 0, ""},
        {"missing", ValueWithType::kNone, 0, ""},
    };
    for (const auto& c : cases) {
        auto result = call(c.method);
        // Even an unknown or asynchronous method gives a result object of kind kNone, never a null
        // pointer, so callers may read the type without a check first.
        ASSERT_TRUE(result) << c.method;
        EXPECT_EQ(result->type, c.kind) << c.method;
        // The kind says which number field of the result is meaningful, so just that one is read.
        // The integer column plays no part for the other kinds.
        if (c.kind == ValueWithType::kInt32) {
            EXPECT_EQ(result->value.int32Value, c.integer) << c.method;
        } else if (c.kind == ValueWithType::kInt64) {
            EXPECT_EQ(result->value.int64Value, c.integer) << c.method;
        }
        // JSON is left out of the byte comparison because its exact spelling isn't what matters.
        // It is parsed and compared as a value after the loop.
        if (c.kind != ValueWithType::kJsonUtf8) {
            EXPECT_EQ(result->utf8, c.bytes) << c.method;
        }
    }
    EXPECT_EQ(platform::Json::parse(call("dictionary")->utf8), platform::Value::dictionary({{"k", 1}}));
    // The text has two characters of three UTF-8 bytes each, hence 6.
    EXPECT_EQ(call("text")->utf8.size(), 6u) << "the UTF-8 byte count";
    auto real = call("real");
    EXPECT_EQ(real->type, ValueWithType::kFloat);
    EXPECT_FLOAT_EQ(real->value.floatValue, 2.5f);

    // Arguments are JSON read within the given length only.
    const std::string arguments = "[\"ab\"]garbage";
    // The length 6 covers exactly ["ab"], so the text after it must never reach the parser. If it
    // were read, the JSON would be invalid and the echo would come back without its text.
    auto echoed = side().CallNativeModule(page.id().c_str(), "kinds", "echo", arguments.data(), 6, nullptr, 0);
    EXPECT_EQ(echoed->utf8, "ab");
    auto bad = call("echo", "[\"ab\"");
    EXPECT_EQ(bad->type, ValueWithType::kStringUtf8) << "bad JSON: no arguments, the method still runs";
    EXPECT_EQ(bad->utf8, "");
    // An unknown page answers kNone as well, and null arguments with a length of 0 are accepted on
    // that path.
    EXPECT_EQ(side().CallNativeModule("9999", "kinds", "flag", nullptr, 0, nullptr, 0)->type, ValueWithType::kNone);
}

TEST_F(PlatformSideTest, PluginRegistrationAnswersTheMethodTableOrNothing) {
    VLClassObject::registerClass<KindsModule>("KindsModule");
    // The class name isn't registered, so the answer is kNone. The check after it makes sure the
    // failed attempt left no "thing" entry in the factory.
    auto unknown = side().RegisterPluginComponent("thing", "NoSuchClass", "");
    EXPECT_EQ(unknown->type, ValueWithType::kNone);
    EXPECT_FALSE(VLComponentFactory::componentConfigs()["thing"]) << "nothing registered";
    // A successful registration answers with text that lists the module's methods. Only the
    // presence of one known name is checked, so the format of the table is left open.
    auto module = side().RegisterPluginModule("plugged", "KindsModule", "");
    EXPECT_EQ(module->type, ValueWithType::kStringUtf8);
    EXPECT_NE(module->utf8.find("int8"), std::string::npos) << module->utf8;
    // A null module name is answered with kNone even though the class itself exists.
    EXPECT_EQ(side().RegisterPluginModule(nullptr, "KindsModule", "")->type, ValueWithType::kNone);
}

// Claims to support just the alarm operation and keeps each alarm as one line,
// module|point|success|code|message, which can be compared as text. The last argument is not
// recorded.
class RecordingMonitor : public VLAppMonitorProtocol {
public:
    bool answers(Operation operation) const override { return operation == Operation::CommitAppMonitorAlarm; }
    void commitAppMonitorAlarm(const std::string& module, const std::string& point, bool success,
                               const std::string& code, const std::string& message, const platform::Value&) override {
        alarms.push_back(module + "|" + point + "|" + (success ? "true" : "false") + "|" + code + "|" + message);
    }
    std::vector<std::string> alarms;
};

TEST_F(PlatformSideTest, NativeLogWritesOneLineAtTheNamedLevel) {
    VLLog::setLogLevel(31);
    auto monitor = std::make_shared<RecordingMonitor>();
    VLHandlerFactory::registerHandler<VLAppMonitorProtocol>(monitor);
    struct Case {
        const char* json;
        const char* line; // empty: nothing written
    } cases[] = {
        {"[\"text\", 1, \"__WARN\"]", "[warn]IOSSide.cpp"},
        {"[\"a\", \"b\"]", "[info]IOSSide.cpp"},
        {"[]", ""},
        {"{}", ""},
    };
    for (const auto& c : cases) {
        // The log is emptied for every case, so the checks on the number of lines concern this one
        // call.
        log().clear();
        side().NativeLog(c.json);
        // An empty array and a JSON object both have to write nothing at all, so any line here is
        // a failure and there is no text to search for.
        if (*c.line == 0) {
            EXPECT_TRUE(log().lines().empty()) << c.json;
            continue;
        }
        ASSERT_EQ(log().lines().size(), 1u) << c.json;
        EXPECT_NE(log().lines()[0].find(c.line), std::string::npos) << log().lines()[0];
    }
    log().clear();
    // The last element names the level and is not part of the message. Each of the others is
    // written with a space after it, which gives "text 1 " with its trailing space.
    side().NativeLog("[\"text\", 1, \"__WARN\"]");
    EXPECT_TRUE(log().contains("jsLog: text 1 ")) << log().lines()[0];
    side().NativeLog("[\"a\", \"b\"]");
    EXPECT_TRUE(log().contains("jsLog: a b ")) << "no level name: every element, at info";
    // The warning was logged twice, once in the loop and once above, and each time raised an
    // alarm. The lines at info level raised none.
    EXPECT_EQ(monitor->alarms, (std::vector<std::string>{"vell|jswarning|false|99999|jsLog: text 1 ",
                                                         "vell|jswarning|false|99999|jsLog: text 1 "}));
    // Nothing is checked afterwards; the test just needs the call to return when there is no text.
    side().NativeLog(nullptr);
}

TEST_F(PlatformSideTest, ReportExceptionTellsRenderFailuresFromScriptExceptions) {
    Page page = makePage();
    std::vector<std::string> failures;
    std::vector<std::string> exceptions;
    // The error code and the message are joined into one string, so a single comparison covers
    // both, as in "-9505 boom".
    page.instance->setOnFailed([&](const platform::Error& error) {
        failures.push_back(std::to_string(error.code()) + " " + error.userInfo()["message"].stringValue());
    });
    page.instance->setOnJSRuntimeException([&](const std::shared_ptr<VLJSExceptionInfo>& info) {
        exceptions.push_back(info->errorCode() + " " + info->functionName() + " " + info->exception() + " " +
                             info->bundleUrl());
    });
    struct Case {
        const char* function;
        const char* exception;
        // A running total, not a count per case, because the failures are never cleared. It
        // reaches 2 with the second case and has to stay there for the two that are reported as
        // script exceptions.
        size_t failures;
        const char* reported; // empty: no exception callback
    } cases[] = {
        {"UpdateComponentData", "boom", 1, ""},
        {"CreatePageWithContent", "bang", 2, ""},
        {nullptr, nullptr, 2, "-2013 exceptionHandler unkown VL_KEY_EXCEPTION_VLBRIDGE"},
        {"callJS", "oops", 2, "-2013 callJS oops VL_KEY_EXCEPTION_VLBRIDGE"},
    };
    for (const auto& c : cases) {
        // Only the exceptions are cleared, so this list is checked case by case while the failures
        // add up.
        exceptions.clear();
        onComponentThread([&] {
            // A null function and a null exception are replaced by "exceptionHandler" and
            // "unkown". The expected text has to keep that spelling, since it is compared letter
            // for letter.
            side().ReportException(page.id().c_str(), c.function, c.exception);
            // Runs the display-link step right away on the component thread, so the test doesn't
            // have to wait for a frame. settle() then lets the callbacks arrive before the lists
            // are read.
            page.manager->handleDisplayLink();
        });
        settle();
        EXPECT_EQ(failures.size(), c.failures) << (c.function ? c.function : "none");
        if (*c.reported == 0) {
            EXPECT_TRUE(exceptions.empty());
        } else {
            EXPECT_EQ(exceptions, std::vector<std::string>{c.reported});
        }
    }
    EXPECT_EQ(failures[0], "-9505 boom");
    // A report for an unknown page has no instance to notify, so the test asks for nothing more
    // than that the call returns.
    side().ReportException("9999", "UpdateComponentData", "x");
}

TEST_F(PlatformSideTest, LogSinkMapsCoreLevelsToEngineFlags) {
    EXPECT_EQ(VellCore::LogBridgeIOS::engineFlagForLevel(3), VLLogFlagInfo);
    EXPECT_EQ(VellCore::LogBridgeIOS::engineFlagForLevel(4), VLLogFlagWarning);
    EXPECT_EQ(VellCore::LogBridgeIOS::engineFlagForLevel(5), VLLogFlagError);
    // Levels 3, 4 and 5 map to info, warning and error. 9 is none of these and ends up as debug.
    EXPECT_EQ(VellCore::LogBridgeIOS::engineFlagForLevel(9), VLLogFlagDebug);
    VLLog::setLogLevel(31);
    VellCore::LogBridgeIOS sink;
    EXPECT_TRUE(sink.log(5, "tag", "core.cpp", 12, "broken"));
    EXPECT_TRUE(log().contains("<tag> broken")) << (log().lines().empty() ? "" : log().lines()[0]);
}

} // namespace
} // namespace comptest
