// A page renders end to end: the engine starts with the shipped framework, a page instance fetches a Vue
// bundle from a file URL or a loopback server, the bridge runs it, and its element calls reach the real
// render core, whose actions arrive on the recording platform side in the core's order; a tree too deep
// for the core keeps what fits.

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderPage.h"
#include "engine/core/render/TreeLimits.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLRootView.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"
#include "tests/support/engine-runtime/DictionaryCoreBridge.h"
#include "tests/support/engine-runtime/RenderTreeText.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <algorithm>
#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::ElementsAre;

// The typed variants put this line in front of kPage. The loopback test counts its length into the
// expected bundle size, so the header and that sum belong together.
constexpr const char* kTypedHeader = "// { \"framework\": \"Vue\" }\n";
// Four elements under the page's body: an outer div, an inner div with one text, then a second
// text. expectCoreOrder has this shape written into it (4 added elements, 5 layouts with the
// body), so a change here needs the same change there.
constexpr const char* kPage = R"(const { createApp, h } = Vue;
createApp({
  render: () => h('div', { style: { width: 750 } }, [
    h('div', { style: { height: 100 } }, [h('text', { style: { height: 40 } }, 'a')]),
    h('text', { style: { height: 50 } }, 'b'),
  ]),
}).mount();
)";

class EndToEndRenderTest : public vltest::RuntimeTestBase {
protected:
    // The order matters: the core's process-wide state is reset first, then the recording side,
    // core bridge and bridge manager are put in their shared slots, and the engine starts last so
    // that it runs against them. The start is settled before the first page is made.
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VellCore::RenderManager::GetInstance().resetForTesting();
        VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
        auto side = std::make_unique<vltest::RecordingCorePlatformSide>();
        // The raw pointer is taken before the move below hands ownership to the core bridge. It
        // stays usable as long as core_ keeps its platform side.
        side_ = side.get();
        core_ = std::make_shared<vltest::DictionaryCoreBridge>(std::move(side));
        VLCoreBridgeInterface::setShared(core_);
        core_->setDeviceSize({375, 812});
        manager_ = VLBridgeManager::sharedManager();
        manager_->resetForTesting();
        VLBridgeManagerInterface::setShared(manager_);
        VLSDKEngine::initSDKEnvironment();
        time_.settle();
        // The pages are written into dir_ and loaded by file URL, so their directory has to be
        // among the allowed roots before a test calls render().
        VLResourceLoader::addAllowedFileRoot(dir_.path().string());
    }
    // Takes things down roughly in the reverse of SetUp: the pages go first, while the bridge and
    // the core are still there to receive the destroy calls. Each settle() lets queued work finish
    // before the state it may use is reset.
    void TearDown() override {
        for (const auto& instance : instances_) {
            instance->destroyInstance();
        }
        instances_.clear();
        time_.settle();
        manager_->resetForTesting();
        time_.settle();
        VellCore::RenderManager::GetInstance().resetForTesting();
        VellCore::VLCoreEnvironment::getInstance().resetForTesting();
        RuntimeTestBase::TearDown();
    }

    // Creates a page and starts loading it; the result arrives later, so the caller has to drive
    // time_ until rendered() or failures_ shows an outcome. The instance is also kept in
    // instances_, which is how TearDown finds it. Frame, viewport width and failure callback are
    // set before renderWithURL so that they hold for the whole load.
    std::shared_ptr<VLSDKInstance> render(const std::string& url) {
        auto instance = VLSDKInstance::create();
        instances_.push_back(instance);
        instance->setFrame(platform::Rect(0, 0, 375, 812));
        instance->setViewportWidth(750);
        // Failures are collected instead of asserted here, because the missing-page test expects
        // one while the other tests check that the list is empty.
        instance->setOnFailed([this](const platform::Error& error) { failures_.push_back(error.description()); });
        instance->renderWithURL(platform::URL::make(url));
        return instance;
    }
    // Looks for the exact line the core reports when the page is done. The calls go into a local
    // first so that begin() and end() belong to one container.
    bool rendered(const std::string& id) {
        auto calls = side_->calls();
        return std::find(calls.begin(), calls.end(), "RenderSuccess(" + id + ")") != calls.end();
    }
    // The page's actions in the core's order.
    void expectCoreOrder(const std::string& id) {
        // The side records the calls of all pages in one list, and a test may render several. The
        // opening bracket before the id and the comma or closing bracket after it keep page 1 from
        // matching page 12 or 21.
        std::vector<std::string> lines;
        for (const auto& line : side_->calls()) {
            if (line.find("(" + id + ",") != std::string::npos || line.find("(" + id + ")") != std::string::npos) {
                lines.push_back(line);
            }
        }
        // Guards the indexing below. The full page gives at least 13 lines: the body, 4 elements,
        // the vsync, the finish, 5 layouts and the success. A failed ASSERT leaves this helper but
        // not the test that called it.
        ASSERT_GE(lines.size(), 8u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "CreateBody(" + id + ", div, _root)");
        // Every element in pre-order below the body: the app's div, its inner div, that div's text, then
        // the app div's second text. A line reads "AddElement(page, type, ref, index, parent)".
        struct Added {
            std::string type, ref, parent;
        };
        std::vector<Added> added;
        size_t i = 1;
        // Walks the creation phase and leaves i on the TriggerVSync line, or at the end if there
        // is none. Between the body and that line, AppendTreeCreateFinish is the one other action
        // accepted.
        for (; i < lines.size() && lines[i].rfind("TriggerVSync", 0) != 0; ++i) {
            if (lines[i].rfind("AddElement(", 0) != 0) {
                EXPECT_EQ(lines[i].rfind("AppendTreeCreateFinish(", 0), 0u) << lines[i];
                continue;
            }
            std::vector<std::string> parts;
            // "AddElement(" has 11 characters, and 12 also counts the closing bracket. From the 31
            // characters of "AddElement(1, div, 2, 0, _root)" this takes 19 starting at 11: "1,
            // div, 2, 0, _root".
            std::string inner = lines[i].substr(11, lines[i].size() - 12);
            for (size_t start = 0, comma; start <= inner.size(); start = comma + 2) {
                comma = inner.find(", ", start);
                parts.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                // The last field has no comma after it. Without this break, start would become
                // npos + 2, which wraps round to 1, and the loop would go on splitting the same
                // text.
                if (comma == std::string::npos) {
                    break;
                }
            }
            // Stops before parts[4] is read from a line with fewer fields.
            ASSERT_EQ(parts.size(), 5u) << lines[i];
            added.push_back({parts[1], parts[2], parts[4]});
        }
        ASSERT_EQ(added.size(), 4u);
        // Parents are compared with the refs read from the earlier lines, not with fixed numbers,
        // so the check holds whatever refs the framework hands out.
        EXPECT_EQ(added[0].type + " " + added[0].parent, "div _root");
        EXPECT_EQ(added[1].type + " " + added[1].parent, "div " + added[0].ref);
        EXPECT_EQ(added[2].type + " " + added[2].parent, "text " + added[1].ref);
        EXPECT_EQ(added[3].type + " " + added[3].parent, "text " + added[0].ref);
        // Keeps lines[i] and lines[i + 1] in range when the loop above ran to the end without
        // finding a TriggerVSync.
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[i], "TriggerVSync(" + id + ")");
        EXPECT_EQ(lines[i + 1], "CreateFinish(" + id + ")");
        size_t layouts = 0;
        // Covers what lies between CreateFinish and the last line, which is checked on its own
        // below. With 13 lines and i = 5, j runs from 7 to 11 and counts 5 layouts. Writing the
        // bound as j + 1 avoids subtracting from an unsigned size.
        for (size_t j = i + 2; j + 1 < lines.size(); ++j) {
            EXPECT_EQ(lines[j].rfind("Layout(", 0), 0u) << lines[j];
            ++layouts;
        }
        // The body and its four elements.
        EXPECT_EQ(layouts, 5u);
        EXPECT_EQ(lines.back(), "RenderSuccess(" + id + ")");
    }

    // Members are initialised in the order they are declared, so this call runs before time_ is
    // built. Moving it below time_ would change that.
    const int64_t unixOffsetFixed_ = VLUtility::getUnixFixTimeMillis();
    // Declared ahead of the directory, the bridges and the pages, so it is destroyed after them.
    platform::VirtualTime time_;
    zevtest::TempDir dir_{"pages"};
    vltest::RecordingCorePlatformSide* side_ = nullptr;
    std::shared_ptr<vltest::DictionaryCoreBridge> core_;
    std::shared_ptr<VLBridgeManager> manager_;
    std::vector<std::shared_ptr<VLSDKInstance>> instances_;
    std::vector<std::string> failures_;
};

// Both pages run in one engine, and the first is still alive while the second renders; that is why
// expectCoreOrder filters by page id.
TEST_F(EndToEndRenderTest, UntypedAndTypedPagesFromAFileURLRenderInTheCoresOrder) {
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "untyped");
        std::string bundle = std::string(typed ? kTypedHeader : "") + kPage;
        auto file = dir_.write(typed ? "typed.js" : "untyped.js", bundle);
        auto instance = render(platform::URL::fileURL(file.string()).absoluteString());
        ASSERT_TRUE(time_.runUntil([&] { return rendered(instance->instanceId()); }, 30));
        expectCoreOrder(instance->instanceId());
        EXPECT_TRUE(std::dynamic_pointer_cast<VLRootView>(instance->rootView()));
        EXPECT_EQ(instance->pageName(), typed ? "typed.js" : "untyped.js");
    }
    // Checked once after the loop, since failures_ gathers the errors of both pages.
    EXPECT_TRUE(failures_.empty()) << ::testing::PrintToString(failures_);
}

TEST_F(EndToEndRenderTest, UntypedAndTypedPagesFromALoopbackServerRenderInTheCoresOrder) {
    zevtest::LoopbackServer server;
    server.answer("GET", "/untyped.js", {200, kPage, "application/javascript", {{"Connection", "close"}}});
    server.answer("GET", "/typed.js",
                  {200, std::string(kTypedHeader) + kPage, "application/javascript", {{"Connection", "close"}}});
    server.start();
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "untyped");
        auto instance = render(server.url() + (typed ? "/typed.js" : "/untyped.js"));
        ASSERT_TRUE(time_.pumpUntil([&] { return rendered(instance->instanceId()); }, 30));
        expectCoreOrder(instance->instanceId());
        EXPECT_EQ(
            instance->userInfo()["jsMainBundleStringContentLength"],
            Value(static_cast<int64_t>(std::string(typed ? kTypedHeader : "").size() + std::string(kPage).size())));
    }
    EXPECT_TRUE(failures_.empty()) << ::testing::PrintToString(failures_);
    server.stop();
}

TEST_F(EndToEndRenderTest, AMissingPageOnTheServerFailsWithItsStatusAndRendersNothing) {
    zevtest::LoopbackServer server;
    server.answer("GET", "/missing.js", {404, "missing", "text/plain", {{"Connection", "close"}}});
    server.start();
    auto instance = render(server.url() + "/missing.js");
    ASSERT_TRUE(time_.pumpUntil([&] { return !failures_.empty(); }, 30));
    // Gives actions that might follow the failure a chance to arrive, so that the empty call list
    // below means that not even a CreateBody was sent.
    time_.settle();
    EXPECT_FALSE(instance->isRendered());
    EXPECT_TRUE(side_->calls().empty());
    server.stop();
}

// A page rendered through the framework's hand-over of whole subtrees gives the render tree and the
// frames that the element-by-element conversion gives it: the reference, which the engine takes while
// debug lines print every element. Odd values (BigInts, symbols) in props, lists and styles included.
TEST_F(EndToEndRenderTest, HandedOverSubtreesRenderAsTheElementByElementConversionRendersThem) {
    // The body and the first later subtree are plain data and travel whole; the second later subtree holds
    // odd values and goes element by element either way.
    const std::string page = R"(const { createApp, h, ref } = Vue;
createApp({
  setup() {
    const more = ref(false);
    setTimeout(() => { more.value = true; }, 10);
    return () => h('div', { style: { width: 750, padding: '10', paddingLeft: 4 }, title: 'a\u0000b\ud800c',
                            onClick: () => {} }, [
      h('div', { style: { flexDirection: 'row', height: 100.5 }, data: { list: [1, 'x', null, -0], n: 2 ** 53 + 2 } },
        Array.from({ length: 30 }, (_, i) => h('text', { style: { width: 10 + i, margin: '1 2' }, index: i }, 't' + i))),
      h('image', { style: { height: 40 }, src: 'x.png' }),
      more.value ? h('div', { style: { height: 20, borderWidth: 2 }, extra: { deep: { deeper: [1.5e300] } } },
                     [h('text', { n: 1.25 }, 'later')]) : null,
      more.value ? h('div', { style: { height: 30, width: 5n }, count: 10n, tags: ['a', Symbol('s')] },
                     [h('text', { tags: [Symbol('t')], n: 1n }, 'odd')]) : null,
    ]);
  },
}).mount();
)";
    auto file = dir_.write("mixed.js", page);
    const std::string url = platform::URL::fileURL(file.string()).absoluteString();
    struct Rendered {
        std::string tree;
        std::vector<std::string> lines;
    };
    // Renders the page, steps past its 10 ms timer so that the two later subtrees are added, and
    // then takes the tree and the calls. The checks inside are EXPECTs because a gtest ASSERT
    // cannot be used in a function that returns a value.
    auto renderOnce = [&]() {
        auto instance = render(url);
        const std::string id = instance->instanceId();
        EXPECT_TRUE(time_.runUntil([&] { return rendered(id); }, 30));
        time_.advanceBy(1);
        Rendered out;
        auto* built = dynamic_cast<VellCore::RenderPage*>(VellCore::RenderManager::GetInstance().GetPage(id));
        out.tree = vltest::renderTreeText(built != nullptr ? built->GetRenderObject("_root") : nullptr);
        for (std::string line : side_->calls()) {
            // The two renderings have different page ids, so the id is replaced to make the lines
            // comparable: with id 3, "AddElement(3, div" becomes "AddElement(ID, div". The + 1
            // steps over the bracket.
            for (const std::string& mark : {"(" + id + ",", "(" + id + ")"}) {
                if (line.find(mark) != std::string::npos) {
                    line.replace(line.find(mark) + 1, id.size(), "ID");
                    out.lines.push_back(line);
                }
            }
        }
        return out;
    };
    Rendered handedOver = renderOnce();
    EXPECT_EQ(core_->elementTexts(), 2u) << "the body and the plain subtree added later";
    // The log level is what separates the two renderings, so it is raised after the first one is
    // complete. elementTexts() is a running total, and staying at 2 shows that the second
    // rendering handed nothing over whole.
    VLLog::setLogLevel(VLLogLevelDebug);
    Rendered reference = renderOnce();
    EXPECT_EQ(core_->elementTexts(), 2u) << "none while debug lines print every element";
    EXPECT_EQ(handedOver.tree, reference.tree);
    EXPECT_EQ(handedOver.lines, reference.lines);
    // Two empty trees would also be equal. Finding both texts shows that the timer fired and that
    // each later subtree was built.
    EXPECT_THAT(handedOver.tree, ::testing::HasSubstr("value=later"));
    EXPECT_THAT(handedOver.tree, ::testing::HasSubstr("value=odd"));
    // A floor against two equally short lists: the page has 33 elements at first (the outer div,
    // the row, 30 texts and the image) and 4 more after the timer.
    EXPECT_GE(handedOver.lines.size(), 35u);
    EXPECT_TRUE(failures_.empty()) << ::testing::PrintToString(failures_);
}

// A Vue page nested deeper than the render tree allows: the core keeps the levels that fit, from the
// page's body, and reports the element it cut off once.
TEST_F(EndToEndRenderTest, ATreeDeeperThanTheLimitKeepsTheLevelsThatFitAndReportsTheCutOnce) {
    // 297 nested elements below the body; Vue makes them from the top, so the element at page level k
    // (the body is level 1) has the ref k - 1.
    auto file = dir_.write("deep.js", R"(const { createApp, h } = Vue;
createApp({
  render: () => {
    let node = h('div', { style: { height: 1 } });
    for (let i = 1; i < 297; i++) node = h('div', [node]);
    return node;
  },
}).mount();
)");
    auto instance = render(platform::URL::fileURL(file.string()).absoluteString());
    const std::string id = instance->instanceId();
    // The page still has to report success, although part of its tree is cut off.
    ASSERT_TRUE(time_.runUntil([&] { return rendered(id); }, 30));
    size_t added = 0;
    std::vector<std::string> reports;
    for (const auto& line : side_->calls()) {
        added += line.rfind("AddElement(" + id + ",", 0) == 0 ? 1 : 0;
        if (line.rfind("ReportException(", 0) == 0) {
            reports.push_back(line);
        }
    }
    // The body takes level 1, so a limit of 200 leaves room for 199 of the 297 elements.
    EXPECT_EQ(added, static_cast<size_t>(VellCore::kMaxRenderTreeDepth - 1)) << "every level below the body that fits";
    // The last number is the ref of the element that was cut off: the first level that does not
    // fit is 201, and the element at level k has the ref k - 1, so 200.
    EXPECT_THAT(reports, ElementsAre("ReportException(" + id +
                                     ", RenderPage::CreateRootRender, elements below the page's deepest level (200) "
                                     "are not shown, with everything inside them: 200)"));
    // The cut goes to the platform side as an exception report; the page's own failure callback is
    // not called for it.
    EXPECT_TRUE(failures_.empty()) << ::testing::PrintToString(failures_);
}

} // namespace
