// The component manager on the component thread: flushes and batch markers, the tick and suspension,
// prerendered tasks, the tree operations with their rules, validation, template bindings, the style
// split, the tree walk, unload and the display link.
#include "tests/engine-component/ComponentTestSupport.h"

#include "engine/component/base/VLStyleRecord.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/display/VLDisplayQueue.h"
#include "engine/component/manager/VLComponentThreadTickTask.h"
#include "engine/component/manager/VLDisplayLinkManager.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderPage.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLValidateProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/plugin/VLSkielPluginManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/foundation/URL.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/View.h"
#include "tests/engine-component/ExactValueText.h"
#include "tests/support/engine-component/ScrollerProtocolStub.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

namespace comptest {
namespace {

// Drives a component manager by hand and compares what comes out with exact text. A test changes
// the manager's state inside onComponentThread, ticks it so the queued UI tasks are flushed to the
// main thread, then lets the main thread finish with settle. Views, components and test tasks
// write lines to the shared journal, many ending in the thread they ran on, so order and thread
// are checked together. Both journal and log are shared, so tests clear them before the step they
// measure. Counters that the next tick could change are read in the same component-thread block as
// the flush.
class ComponentManagerTest : public ComponentTest {
protected:
    // A task that writes its name to the journal on the main thread.
    static VLUITaskRef task(const std::string& name) {
        // The name is copied into the block because it runs after the caller has returned. The
        // thread name is read when the block runs, so "task:a@main" proves where the task ran and
        // not where it was queued.
        return VLUITask::make([name] { Journal::shared().add("task:" + name + "@" + threadName()); });
    }
    // Filters by prefix and keeps journal order, so frame or view lines written by the page itself
    // don't disturb a comparison of task order.
    static std::vector<std::string> ran() { return Journal::shared().linesStartingWith("task:"); }

    // A page with a root component "root" (no core page behind it).
    Page pageWithRoot() {
        // Creating the body queues view work. The tick sends it, settle runs it and the clear
        // drops its lines, so a test starts with an empty queue and a journal holding nothing from
        // the root's own build.
        Page page = makePage();
        onComponentThread([&] { page.manager->createBody("root", "div", {}, {}, {}, nullptr); });
        tick(page);
        settle();
        Journal::shared().clear();
        return page;
    }
    // Changes the component tree at once but leaves the view work queued: a test that looks at
    // views must still tick and settle, while one that looks at the tree can read it straight
    // away. Index -1 appends.
    void add(const Page& page, const std::string& ref, const std::string& parent, int64_t index,
             const platform::Value& styles = platform::Value::dictionary(),
             const platform::Value& attributes = platform::Value::dictionary(), const std::string& type = "div") {
        onComponentThread([&] {
            page.manager->addComponent(ref, type, parent, styles, attributes, platform::Value::array(), index, nullptr);
        });
    }
    // Returns the refs in child order. The component is dereferenced unchecked, so the ref must be
    // one the page knows.
    std::vector<std::string> childRefs(const Page& page, const std::string& ref) {
        std::vector<std::string> refs;
        for (const auto& child : component(page, ref)->subcomponents()) {
            refs.push_back(child->ref());
        }
        return refs;
    }
};

class QuorPlugin : public VLRenderPluginProtocol {};

// The end of a render of a "SkielQuor" plug-in's page fixes its interaction time; other pages keep theirs.
TEST_F(ComponentManagerTest, RenderFinishForcesTheInteractionTimeOnlyForTheSkielQuorPlugin) {
    VLRenderPluginRegistry::shared().registerClass<QuorPlugin>("QuorPlugin");
    // Both names lead to the same class, so a difference between the first two cases can come from
    // the plug-in's name and from nothing else.
    VLSkielPluginManager::setDeclarationsForTesting({"SkielQuor&QuorPlugin", "Skiel&QuorPlugin"});
    struct Case {
        const char* plugin;
        bool forced;
    } cases[] = {{"SkielQuor", true}, {"Skiel", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin ? c.plugin : "no plug-in");
        // A fresh page for each case, since an interaction time once fixed on a page would show up
        // in the cases after it.
        Page page = pageWithRoot();
        if (c.plugin) {
            page.instance->setRenderPlugin(VLSkielPluginManager::sharedInstance()
                                               .plugins()
                                               ->objectForKey(c.plugin)
                                               .asHandle<VLRenderPluginProtocol>());
            ASSERT_NE(page.instance->renderPlugin(), nullptr);
        }
        bool finished = false;
        // Becomes true only if the callback ran and the flag already had its expected value at
        // that moment. For "Skiel" the flag is false and so is c.forced, which makes finished
        // true. The reference captures hold because settle runs the callback within the same
        // iteration.
        page.instance->setRenderFinish([&](const std::shared_ptr<platform::View>&) {
            finished = page.instance->apmInstance()->forceStopRecordInteractionTime() == c.forced;
        });
        // The end of the render reaches the main thread like other UI work: queued here, sent by
        // the tick, run by settle.
        onComponentThread([&] { page.manager->renderFinish(); });
        tick(page);
        settle();
        EXPECT_TRUE(finished) << "the callback runs after the interaction time is fixed";
        EXPECT_EQ(page.instance->apmInstance()->forceStopRecordInteractionTime(), c.forced);
    }
    // Declarations are shared across the process, so they are put back before other tests create
    // pages.
    VLSkielPluginManager::resetForTesting();
}

TEST_F(ComponentManagerTest, FlushCutsAtTheLastOpenBatch) {
    const VLUITaskRef& begin = VLPerformUITaskBatchBeginBlock();
    const VLUITaskRef& end = VLPerformUITaskBatchEndBlock();
    // left counts queued entries including the marker: in [a, begin, b] task a is sent, while
    // begin and b stay, which makes 2. cutCount is the number of flushes in a row that had to hold
    // something back, so it stays 0 when the batch is closed.
    struct Case {
        const char* name;
        std::vector<VLUITaskRef> queue;
        std::vector<std::string> sent;
        size_t left;
        uint64_t cutCount;
    } cases[] = {
        {"[a, begin, b]", {task("a"), begin, task("b")}, {"task:a@main"}, 2, 1},
        {"[a, begin, b, end]", {task("a"), begin, task("b"), end}, {"task:a@main", "task:b@main"}, 0, 0},
        {"[begin, a]", {begin, task("a")}, {}, 2, 1},
        {"two begins", {task("a"), begin, task("b"), begin, task("c")}, {"task:a@main", "task:b@main"}, 2, 1},
    };
    // With two begins the cut falls at the last one: a, the first begin and b go out, and the
    // second begin with c stays. Cutting at the first begin would leave 4 entries and send a
    // alone.
    for (const auto& c : cases) {
        Page page = makePage();
        Journal::shared().clear();
        size_t left = 0;
        uint64_t cutCount = 0;
        onComponentThread([&] {
            // The markers enter the queue through the same call as the tasks, so each case's list
            // is exactly the queue that the flush sees.
            for (const auto& t : c.queue) {
                page.manager->_addUITask(t);
            }
            page.manager->handleDisplayLink();
            // Both counters are read in the block that flushed, before another tick on this thread
            // can change them.
            left = page.manager->uiTaskCountForTesting();
            cutCount = page.manager->syncUITaskCountForTesting();
        });
        settle();
        EXPECT_EQ(ran(), c.sent) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(cutCount, c.cutCount) << c.name;
    }
}

// A page's first build queues a task per element: long queues are cut and sent whole, in order, each task
// once, across many of the queue's storage blocks.
TEST_F(ComponentManagerTest, ALongQueueIsCutAndSentInOrderAcrossFlushes) {
    constexpr int kBefore = 600;
    constexpr int kInside = 300;
    Page page = makePage();
    Journal::shared().clear();
    std::vector<std::string> expected;
    size_t left = 0;
    onComponentThread([&] {
        // Expectations are built for the first 600 tasks alone, because the 300 that follow the
        // batch begin must not run in this flush.
        for (int i = 0; i < kBefore; ++i) {
            page.manager->_addUITask(task(std::to_string(i)));
            expected.push_back("task:" + std::to_string(i) + "@main");
        }
        page.manager->performBatchBegin();
        for (int i = kBefore; i < kBefore + kInside; ++i) {
            page.manager->_addUITask(task(std::to_string(i)));
        }
        page.manager->handleDisplayLink();
        left = page.manager->uiTaskCountForTesting();
    });
    settle();
    EXPECT_EQ(ran(), expected);
    // 300 tasks plus the begin marker make 301 entries.
    EXPECT_EQ(left, static_cast<size_t>(kInside + 1)) << "the open batch and its marker stay queued";

    Journal::shared().clear();
    expected.clear();
    for (int i = kBefore; i < kBefore + kInside; ++i) {
        expected.push_back("task:" + std::to_string(i) + "@main");
    }
    // Closing the batch leaves no open begin, so the next flush sends the whole rest. The journal
    // was cleared before, so a task sent a second time would show up as an extra line in front of
    // or among 600 to 899.
    onComponentThread([&] {
        page.manager->performBatchEnd();
        page.manager->handleDisplayLink();
        left = page.manager->uiTaskCountForTesting();
    });
    settle();
    EXPECT_EQ(ran(), expected);
    EXPECT_EQ(left, 0u);
}

// An open batch may hold tasks back for 200 flushes in a row. The next flush sends everything in
// spite of the missing end and sets the count back to 0, so a batch that is never closed can't
// freeze the page's views for good.
TEST_F(ComponentManagerTest, AnUnclosedBatchIsForcedOutOnThe201stCutFlush) {
    Page page = makePage();
    onComponentThread([&] {
        page.manager->performBatchBegin();
        page.manager->_addUITask(task("held"));
    });
    tick(page, 200);
    settle();
    EXPECT_TRUE(ran().empty());
    // Starts at 1 so that the 0 expected below must have been read from the manager.
    uint64_t cutCount = 1;
    onComponentThread([&] {
        page.manager->handleDisplayLink();
        cutCount = page.manager->syncUITaskCountForTesting();
    });
    settle();
    EXPECT_EQ(ran(), std::vector<std::string>{"task:held@main"});
    EXPECT_EQ(cutCount, 0u);
}

// Three tasks queued in one tick reach the main thread in the order they were queued, and a tick
// with an empty queue adds no post to the main thread.
TEST_F(ComponentManagerTest, OneTickSendsItsTasksAsOneMainBlockInOrder) {
    Page page = makePage();
    uint64_t posts = 0;
    onComponentThread([&] {
        for (const char* name : {"1", "2", "3"}) {
            page.manager->_addUITask(task(name));
        }
        page.manager->handleDisplayLink();
        posts = page.manager->mainPostCountForTesting();
        page.manager->handleDisplayLink(); // nothing queued: no post
        // Turns the second flush into a number: with no new post the difference is 0 and posts
        // becomes 1, while one extra post would make it 2.
        posts = page.manager->mainPostCountForTesting() - posts + 1;
    });
    settle();
    EXPECT_EQ(posts, 1u);
    EXPECT_EQ(ran(), (std::vector<std::string>{"task:1@main", "task:2@main", "task:3@main"}));
}

// Quiescent only once the queued tasks, the batch they became on the main thread and the renderings
// they started are all done.
TEST_F(ComponentManagerTest, IsQuiescentOnlyWhenQueueBatchAndRenderingsAreDone) {
    // The query is made from the test's own thread at each stage of a task's way: queued on the
    // component thread, batched for the main thread, then drawing.
    Page page = pageWithRoot();
    EXPECT_TRUE(page.manager->isQuiescent());
    onComponentThread([&] { page.manager->_addUITask(task("a")); });
    EXPECT_FALSE(page.manager->isQuiescent()) << "a task waits on the component thread";
    tick(page);
    EXPECT_FALSE(page.manager->isQuiescent()) << "the batch waits on the main thread";
    std::vector<VLDisplayQueue::Block> held;
    // This submitter stores the block and doesn't run it, so a rendering stays in flight for as
    // long as the test wants.
    VLDisplayQueue::setSubmitterForTesting([&](VLDisplayQueue::Block block) { held.push_back(std::move(block)); });
    VLDisplayQueue::addBlock([] {});
    settle();
    EXPECT_EQ(ran(), std::vector<std::string>{"task:a@main"});
    EXPECT_FALSE(page.manager->isQuiescent()) << "a rendering is in flight";
    // Puts the normal submitter back before the assertions that can end the test early. The stored
    // block is unaffected and still has to be run by hand.
    VLDisplayQueue::setSubmitterForTesting(nullptr);
    ASSERT_EQ(held.size(), 1u);
    // Running the submitted block is what completes the rendering, even though the drawing inside
    // it is empty. After that nothing is left in any of the three stages.
    held.front()();
    EXPECT_TRUE(page.manager->isQuiescent());
}

// One tick has a fixed order: layout first, so that the frames it produces go out in the same
// tick's flush, and display tasks last, when the queue is already empty.
TEST_F(ComponentManagerTest, TickLaysOutThenFlushesThenRunsDisplayTasks) {
    Page page = makePage();
    const std::string id = page.id();
    createCorePage(page, [id] { return element(id, "root", "div", {{"width", "100"}, {"height", "100"}}); });
    onComponentThread([&] {
        // An interval of 1 makes the task due on the single tick below. It records the queue
        // length it finds, and 0 means that the flush came before it.
        page.manager->addDisplayTaskForTesting(VLComponentThreadTickTask::taskWithBlock(
            [&] { Journal::shared().add("display queued=" + std::to_string(page.manager->uiTaskCountForTesting())); },
            1));
        page.manager->rootViewFrameDidChange(platform::Rect());
        // Cleared after the frame change, so the lines checked below come from the one tick.
        Journal::shared().clear();
        page.manager->handleDisplayLink();
    });
    settle();
    // layoutDidFinish comes last although it was queued before the display task ran: the display
    // line is written during the tick, while the queued call waits for the main thread.
    const auto lines = Journal::shared().lines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("frame:root", 0), 0u);
    EXPECT_EQ(lines[1], "display queued=0");
    EXPECT_EQ(lines[2], "layoutDidFinish:root@main");
}

// Traces the idle count: 60 ticks without work leave the manager awake at display tick 60, and the
// 61st suspends it. A wake starts the display ticks again at 0, but unless work arrives the very
// next tick suspends it again.
TEST_F(ComponentManagerTest, SuspendsOnThe61stIdleTickAndAfterAWakeWithoutWork) {
    Page page = makePage();
    int forced = 0;
    bool suspended = true;
    uint64_t displayTick = 0;
    onComponentThread([&] {
        // An interval of 1000 is far beyond the ticks made here, so each run counted in forced
        // comes from a suspension and not from the task falling due.
        page.manager->addDisplayTaskForTesting(VLComponentThreadTickTask::taskWithBlock([&] { ++forced; }, 1000));
        for (int i = 0; i < 60; ++i) {
            page.manager->handleDisplayLink();
        }
        suspended = page.manager->suspend();
        displayTick = page.manager->displayTickForTesting();
    });
    EXPECT_FALSE(suspended) << "the 60th idle tick";
    EXPECT_EQ(forced, 0);
    EXPECT_EQ(displayTick, 60u);
    onComponentThread([&] {
        page.manager->handleDisplayLink();
        suspended = page.manager->suspend();
        displayTick = page.manager->displayTickForTesting();
    });
    EXPECT_TRUE(suspended) << "the 61st";
    // Suspending runs the display tasks one last time whatever their interval, so none is left
    // waiting on ticks that no longer come.
    EXPECT_EQ(forced, 1) << "every display task once";
    EXPECT_EQ(displayTick, 60u) << "no tick counted while suspended";

    onComponentThread([&] {
        // Wakes the manager without queuing anything. The tick count goes back to 0 at once,
        // before a tick has happened.
        page.manager->startComponentTasks();
        suspended = page.manager->suspend();
        displayTick = page.manager->displayTickForTesting();
    });
    EXPECT_FALSE(suspended);
    EXPECT_EQ(displayTick, 0u);
    onComponentThread([&] {
        page.manager->handleDisplayLink();
        suspended = page.manager->suspend();
    });
    EXPECT_TRUE(suspended) << "woken without work: suspended again on the next tick";
    // The second suspension runs the display task again, one run for each suspension.
    EXPECT_EQ(forced, 2);
}

// While a page is prerendered its UI tasks are put aside, and a tick sends none of them. The
// replay puts them back into the queue in their first order, including those wrapped in a batch.
TEST_F(ComponentManagerTest, PrerenderedTasksWaitForTheReplayAndKeepTheirOrder) {
    Page page = makePage();
    page.instance->setScriptURL(platform::URL::make("https://h.example/p/x.js?v=1"));
    page.instance->setNeedPrerender(true);
    onComponentThread([&] {
        page.manager->_addUITask(task("a"));
        page.manager->performBatchBegin();
        page.manager->_addUITask(task("b"));
        page.manager->performBatchEnd();
        // This tick must send nothing, although the batch is closed and would go out on an
        // ordinary page.
        page.manager->handleDisplayLink();
    });
    settle();
    EXPECT_TRUE(ran().empty());
    // Prerendering is switched off before the replay, so that the replayed tasks take the ordinary
    // way through the queue and the next flush.
    page.instance->setNeedPrerender(false);
    onComponentThread([&] {
        page.manager->startComponentTasks();
        // The argument is not the page's script URL, yet the page's tasks are replayed, so the
        // text passed here does not choose them.
        page.manager->executePrerenderUITask("ignored");
        page.manager->handleDisplayLink();
    });
    settle();
    EXPECT_EQ(ran(), (std::vector<std::string>{"task:a@main", "task:b@main"}));
}

// The rules for an index: -1 appends, a position within the list inserts there, and one past the
// end is refused with a log line. Adding c at 0 after a and b gives c, a, b.
TEST_F(ComponentManagerTest, AddPlacesChildrenByIndexWithItsRules) {
    Page page = pageWithRoot();
    add(page, "a", "root", -1);
    add(page, "b", "root", -1);
    add(page, "c", "root", 0);
    EXPECT_EQ(childRefs(page, "root"), (std::vector<std::string>{"c", "a", "b"}));

    // Three children are there, so 9 is out of range. The refused component must not stay in the
    // ref table either, or later calls could reach an element that is not in the tree.
    add(page, "late", "root", 9);
    EXPECT_FALSE(component(page, "late")) << "a refused child leaves no entry";
    EXPECT_TRUE(log().contains("the index of inserted 9 is out of range as the current is 3"));

    // The "bare" type comes without a child list. Here index 5 is not refused but taken as 0, so
    // the first child still gets in.
    add(page, "bare", "root", -1, platform::Value::dictionary(), platform::Value::dictionary(), "bare");
    add(page, "inBare", "bare", 5);
    EXPECT_EQ(childRefs(page, "bare"), std::vector<std::string>{"inBare"}) << "no child list: index 0";

    // Drops the earlier out-of-range message, so that the log holds what the unknown parent
    // causes.
    log().clear();
    add(page, "orphan", "nobody", -1);
    EXPECT_FALSE(component(page, "orphan"));
    EXPECT_TRUE(log().contains("addComponent,superRef from js never exit ! check JS action, supRef:nobody"));

    tick(page);
    settle();
    const auto inserted = Journal::shared().linesStartingWith("insertSubview:root");
    ASSERT_FALSE(inserted.empty());
    // Views are inserted in the order the adds were made, with the index valid at that time.
    // Component a was alone then and is inserted at 0, even though c stands before it in the
    // finished tree.
    EXPECT_EQ(inserted.front(), "insertSubview:root a 0@main");
}

// What a new child gets: the dark-scheme flag comes from its parent unless its own attributes say
// otherwise, and ignoring interaction comes from a fixed position, its own attribute or its
// parent.
TEST_F(ComponentManagerTest, AddPassesInteractionAndDarkSchemeDown) {
    Page page = pageWithRoot();
    // Set before the children are added, since they take the parent's value at the time they are
    // added.
    onComponentThread([&] { page.manager->componentForRoot()->setInvertForDarkScheme(true); });
    add(page, "plain", "root", -1);
    add(page, "fixed", "root", -1, platform::Value::dictionary({{"position", "fixed"}}));
    add(page, "told", "root", -1, platform::Value::dictionary(),
        platform::Value::dictionary({{"ignoreInteraction", "true"}, {"invertForDarkScheme", "false"}}));
    add(page, "under", "told", -1);
    struct Case {
        const char* ref;
        bool ignore;
        bool invert;
    } cases[] = {{"plain", false, true}, {"fixed", true, true}, {"told", true, false}, {"under", true, false}};
    // "under" has no attributes of its own and gets both values from "told": it ignores
    // interaction and is not inverted, although the root is.
    for (const auto& c : cases) {
        auto child = component(page, c.ref);
        ASSERT_TRUE(child) << c.ref;
        EXPECT_EQ(child->ignoreInteraction(), c.ignore) << c.ref;
        EXPECT_EQ(child->invertForDarkScheme(), c.invert) << c.ref;
    }
    // Counts components with a fixed position. "told" and "under" ignore interaction too but are
    // not fixed, so 1 is left.
    EXPECT_EQ(page.manager->fixedComponents().size(), 1u);
}

// The tree is root with box and other, box with pin and inner, and inner with deepPin. The two
// fixed components sit at different depths, so a removal of box has to look through its whole
// subtree to find both.
TEST_F(ComponentManagerTest, RemoveAndMoveUpdateTreeTableAndViews) {
    Page page = pageWithRoot();
    add(page, "box", "root", -1);
    add(page, "pin", "box", -1, platform::Value::dictionary({{"position", "fixed"}}));
    add(page, "inner", "box", -1);
    add(page, "deepPin", "inner", -1, platform::Value::dictionary({{"position", "fixed"}}));
    add(page, "other", "root", -1);
    // Holds box beyond its removal, so that its parent link can still be read afterwards.
    auto box = component(page, "box");
    tick(page);
    settle();
    Journal::shared().clear();

    onComponentThread([&] { page.manager->moveComponent("inner", "other", 0); });
    EXPECT_EQ(childRefs(page, "other"), std::vector<std::string>{"inner"});
    EXPECT_EQ(childRefs(page, "box"), std::vector<std::string>{"pin"});
    // Brings inner back to index 1, behind pin, so the removal below again takes the whole
    // subtree.
    onComponentThread([&] { page.manager->moveComponent("inner", "box", 1); });

    size_t count = 0;
    onComponentThread([&] {
        page.manager->removeComponent("box");
        // The table loses box, pin, inner and deepPin in the same step as the tree, before the
        // views are touched. Six components minus four leaves 2.
        count = page.manager->numberOfComponents();
        page.manager->handleDisplayLink();
    });
    settle();
    EXPECT_EQ(count, 2u) << "root and other are left";
    EXPECT_EQ(box->supercomponent(), component(page, "root")) << "the former parent is kept";
    // Each move takes the view out before placing it under the new parent.
    EXPECT_EQ(Journal::shared().linesStartingWith("removeFromSuperview:"),
              (std::vector<std::string>{"removeFromSuperview:inner@main", "removeFromSuperview:inner@main",
                                        "removeFromSuperview:box@main", "removeFromSuperview:pin@main",
                                        "removeFromSuperview:deepPin@main"}));
    // Lets go of the test's own hold on the removed subtree. settle gives the main thread time for
    // what follows from it before the fixed list is read.
    box.reset();
    settle();
    EXPECT_TRUE(page.manager->fixedComponents().empty()) << "the fixed descendants left with their subtree";

    // A second removal of the same ref finds no entry and ends in a log line, with the tree left
    // as it is.
    onComponentThread([&] { page.manager->removeComponent("box"); });
    EXPECT_TRUE(log().contains("removeComponent ref from js never exit ! check JS action, ref :box"));
}

// A handler that refuses each type it is asked about and names "text" as the replacement, with two
// exceptions: for "nothing" it gives no result at all, and with offers turned off it says
// beforehand that it doesn't answer.
class Validator : public VLValidateProtocol {
public:
    class Result : public VLComponentValidateResult {
    public:
        bool isSuccess() const override { return false; }
        platform::Error error() const override {
            // The errorMsg entry is the text that the test later looks for in the log.
            return platform::Error("test", 1, platform::Value::dictionary({{"errorMsg", "not here"}}));
        }
        std::optional<std::string> replacedComponent() const override { return "text"; }
    };
    // The manager has to ask this before it calls the validation, because a registered handler may
    // not offer the question.
    bool answers(Operation operation) const override { return offers && operation == Operation::ValidateComponent; }
    std::shared_ptr<VLComponentValidateResult>
    validateWithVLSDKInstanceComponent(const std::shared_ptr<VLSDKInstance>&, const std::string& component,
                                       const std::shared_ptr<VLComponent>&) override {
        if (component == "nothing") {
            return nullptr;
        }
        return std::make_shared<Result>();
    }
    bool offers = true;
};

// Three outcomes for a new element: a refused type becomes the named replacement, a missing result
// ends in a plain "div", and with a handler that doesn't offer the question the type stays as
// requested.
TEST_F(ComponentManagerTest, ValidationReplacesRefusedTypes) {
    auto validator = std::make_shared<Validator>();
    VLHandlerFactory::registerHandler<VLValidateProtocol>(validator);
    Page page = pageWithRoot();
    // Switched on after the root has been built, so the handler is asked about the three children
    // and not about the root.
    page.instance->setNeedValidate(true);
    add(page, "refused", "root", -1, {}, {}, "image");
    add(page, "unanswered", "root", -1, {}, {}, "nothing");
    // The same registered object changes its answer, so the manager has to ask for each element
    // and can't remember an earlier reply.
    validator->offers = false;
    add(page, "unasked", "root", -1, {}, {}, "image");
    EXPECT_EQ(component(page, "refused")->type(), "text");
    EXPECT_EQ(component(page, "unanswered")->type(), "div");
    EXPECT_EQ(component(page, "unasked")->type(), "image") << "a handler not offering the question";
    EXPECT_TRUE(log().contains("not here"));
}

TEST_F(ComponentManagerTest, TheInteractionLogFramesEachAddedElementWithItsPageTypeAndRef) {
    Page page = pageWithRoot();
    // The level is shared by the whole process, so it is kept here and set back at the end.
    const auto level = VLLog::logLevel();
    VLLog::setLogLevel(31);
    VLAnalyzerCenter::switchInteractionLog(true);
    add(page, "logged", "root", -1, {}, {}, "text");
    // Off again while the raised level still applies: "quiet" stays out of the log because of this
    // switch and not because of the level.
    VLAnalyzerCenter::switchInteractionLog(false);
    add(page, "quiet", "root", -1);
    VLLog::setLogLevel(level);
    // Both log lines end in the page id, the element's type and its ref, separated by commas.
    const std::string tail = page.id() + ",text,logged";
    EXPECT_TRUE(log().contains("[client][addElementStart]" + tail));
    EXPECT_TRUE(log().contains("[client][addElementEnd]" + tail));
    EXPECT_FALSE(log().contains("quiet"));
}

TEST_F(ComponentManagerTest, TheDeepestTreeIsCountedAsTheWalkUpTheParentsCountsAfterMovesAndRemovals) {
    // Each step is an add or a move; after it the page's deepest tree is checked against the walk up
    // the parents of every component the page still knows.
    struct Step {
        const char* ref;
        const char* parent;
        bool move;
    };
    // In the second case c and d have depths 4 and 5, then c moves under the root. Now d has depth
    // 3, e 4, f 5 and g 6, so the maximum rises from 5 to 6 at g. A depth remembered from before
    // the move would already make it 6 at e.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a chain", {{"a", "root", false}, {"b", "a", false}, {"c", "b", false}, {"d", "c", false}}},
        {"a deep part moved up, then a child below it",
         {{"a", "root", false},
          {"b", "a", false},
          {"c", "b", false},
          {"d", "c", false},
          {"c", "root", true},
          {"e", "d", false},
          {"f", "e", false},
          {"g", "f", false}}},
        {"a shallow part moved down, then a child below it",
         {{"x", "root", false},
          {"a", "root", false},
          {"b", "a", false},
          {"c", "b", false},
          {"x", "c", true},
          {"y", "x", false}}},
        {"siblings and cousins", {{"a", "root", false}, {"b", "root", false}, {"c", "a", false}, {"d", "b", false}}},
    };
    for (const auto& c : cases) {
        Page page = pageWithRoot();
        // The root alone is a tree of depth 1.
        uint64_t deepest = 1;
        for (const Step& step : c.steps) {
            // A move leaves the expected maximum alone, because the page's figure changes with
            // adds. In the third case x lands at depth 5 below c, yet the maximum stays 4 until y
            // is added below x and makes it 6.
            if (step.move) {
                onComponentThread([&] { page.manager->moveComponent(step.ref, step.parent, 0); });
            } else {
                add(page, step.ref, step.parent, -1);
                uint64_t walked = 0;
                // Counts the component itself and each parent up to the root, so a child of the
                // root has depth 2.
                for (auto at = component(page, step.ref); at; at = at->supercomponent()) {
                    ++walked;
                }
                deepest = std::max(deepest, walked);
            }
            // The maximum is kept over the page's life and doesn't fall when the deep part moves
            // up.
            EXPECT_EQ(page.instance->performance()->maxVdomDeep(), static_cast<double>(deepest))
                << c.name << " after " << step.ref;
        }
    }
}

// Each component can give its own depth, and a depth already read must not survive a change of the
// links above it. The depths are therefore read before and after each change and compared with a
// plain walk up the parents.
TEST_F(ComponentManagerTest, ACountedTreeDepthFollowsTheLinksThatChangeUnderIt) {
    Page page = pageWithRoot();
    add(page, "a", "root", -1);
    add(page, "b", "a", -1);
    add(page, "c", "b", -1);
    auto root = component(page, "root");
    auto a = component(page, "a");
    auto b = component(page, "b");
    auto c = component(page, "c");
    // Takes the pointer by value, so walking up doesn't change the caller's variable.
    const auto walked = [](std::shared_ptr<VLComponent> at) {
        uint64_t count = 0;
        for (; at; at = at->supercomponent()) {
            ++count;
        }
        return count;
    };
    onComponentThread([&] {
        // root, a, b and c have depths 1 to 4. Reading c first means that there is an earlier
        // count which the changes below have to replace.
        EXPECT_EQ(c->_treeDepth(), 4u);
        // A component counted on its own, then linked: its count follows the new link.
        auto loose = std::make_shared<VLComponent>();
        EXPECT_EQ(loose->_treeDepth(), 1u);
        ASSERT_TRUE(c->_insertSubcomponent(loose, 0));
        EXPECT_EQ(loose->_treeDepth(), walked(loose));
        EXPECT_EQ(loose->_treeDepth(), 5u);
        // A middle part re-linked higher up: every counted component below it follows.
        b->_removeFromSupercomponent();
        ASSERT_TRUE(root->_insertSubcomponent(b, 0));
        EXPECT_EQ(c->_treeDepth(), walked(c));
        EXPECT_EQ(loose->_treeDepth(), walked(loose));
        EXPECT_EQ(loose->_treeDepth(), 4u);
        // A parent going away ends the walks of those below it.
        auto orphanParent = std::make_shared<VLComponent>();
        auto orphan = std::make_shared<VLComponent>();
        ASSERT_TRUE(a->_insertSubcomponent(orphanParent, 0));
        ASSERT_TRUE(orphanParent->_insertSubcomponent(orphan, 0));
        EXPECT_EQ(orphan->_treeDepth(), 4u);
        // With a above it, orphanParent has depth 3 and orphan 4. Once the parent is unlinked and
        // its last holder is reset, orphan has no parent to walk to and counts 1.
        orphanParent->_removeFromSupercomponent();
        orphanParent.reset();
        EXPECT_EQ(orphan->_treeDepth(), walked(orphan));
        EXPECT_EQ(orphan->_treeDepth(), 1u);
        // Unlinks the component made by hand, which the page's manager knows nothing about, before
        // the page goes away.
        c->_removeSubcomponent(loose, false);
    });
}

// Bindings are taken out of styles, attributes and events and passed to the component's hook,
// while the plain remainder becomes its ordinary values. This happens for the template itself and
// for an element inside it.
TEST_F(ComponentManagerTest, TemplatesHandTheirBindingsToTheHook) {
    Page page = pageWithRoot();
    // Three forms count as a binding: a dictionary with "@binding", a key in double square
    // brackets, and an array with a binding among its items. For margin the whole entry is taken,
    // including the plain 1. Only width stays a style.
    const platform::Value styles = platform::Value::dictionary(
        {{"color", platform::Value::dictionary({{"@binding", "c"}})},
         {"width", "10"},
         {"[[repeat]]", "items"},
         {"margin", platform::Value::array({1, platform::Value::dictionary({{"@binding", "m"}})})}});
    // "@componentProps" feeds the props part of the hook and disappears from the attributes, just
    // as the bound title does, which leaves alt.
    const platform::Value attributes =
        platform::Value::dictionary({{"@componentProps", platform::Value::dictionary({{"p", 1}})},
                                     {"title", platform::Value::dictionary({{"@binding", "t"}})},
                                     {"alt", "x"}});
    // An event with params is passed to the hook and also stays in the event list by its type.
    // "tap" is a plain event and appears in the list alone.
    const platform::Value events = platform::Value::array(
        {platform::Value::dictionary({{"type", "click"}, {"params", platform::Value::array({"$event"})}}), "tap"});
    onComponentThread([&] {
        page.manager->addComponent("t", "tpl", "root", styles, attributes, events, -1, nullptr);
        // An ordinary "div" below the template has its bindings taken out as well, although its
        // type is not the template's.
        page.manager->addComponent("inT", "div", "t", platform::Value::dictionary({{"[[once]]", true}}),
                                   platform::Value::dictionary(), platform::Value::array(), -1, nullptr);
    });
    // The names come in the order in which the entries were given, and parts without a binding are
    // passed empty.
    EXPECT_EQ(
        Journal::shared().linesStartingWith("bindings:"),
        (std::vector<std::string>{"bindings:t props[p] styles[color,[[repeat]],margin] attrs[title] events[click]",
                                  "bindings:inT props[] styles[[[once]]] attrs[] events[]"}));
    auto t = component(page, "t");
    EXPECT_TRUE(t->isTemplate());
    EXPECT_EQ(t->styles(), platform::Value::dictionary({{"width", "10"}}));
    EXPECT_EQ(t->attributes(), platform::Value::dictionary({{"alt", "x"}}));
    EXPECT_EQ(t->events(), platform::Value::array({"click", "tap"}));
    // The tick and settle are needed for the check below to mean something: before them no view
    // would have been inserted for an ordinary element either.
    tick(page);
    settle();
    EXPECT_TRUE(Journal::shared().linesStartingWith("insertSubview:root t").empty()) << "templates get no view";
}

// Styles arrive from the core as typed records: a template keeps a record once its bindings are taken
// out, and it and its copies read exactly as the same styles given as a plain dictionary do (values,
// kinds, order, mutability), with the same bindings handed on.
TEST_F(ComponentManagerTest, TemplateStylesGivenAsARecordReadAsThePlainOnes) {
    using platform::Value;
    const Value bound = Value::dictionary({{"@binding", "item.c"}});
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Value>> entries;
        // Tells whether what is left after the bindings are taken out is still a record. Keys
        // outside the known ones keep it one, while a pseudo-class key such as
        // "backgroundColor:active" turns it into a plain dictionary.
        bool staysRecord;
    };
    const std::vector<Case> cases = {
        {"known keys and a binding",
         {{"width", 100}, {"color", bound}, {"opacity", 0.5}, {"backgroundColor", "#ff0000"}},
         true},
        {"other keys among them", {{"fooBar", "x"}, {"height", 20}, {"[[match]]", "item.v"}, {"zIndex", 2}}, true},
        {"a pseudo-class key", {{"backgroundColor", "red"}, {"backgroundColor:active", "blue"}, {"top", bound}}, false},
        {"only bindings", {{"left", bound}, {"[[repeat]]", "items"}}, true},
    };
    Page page = pageWithRoot();
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        // The case number keeps the refs apart, since all cases share one page.
        const std::string recordRef = "rec" + std::to_string(n);
        const std::string plainRef = "plain" + std::to_string(n);
        Journal::shared().clear();
        onComponentThread([&] {
            // The same entries go in twice, first as a record and then as a plain dictionary, so
            // the plain component serves as the expected result.
            page.manager->addComponent(recordRef, "tpl", "root", VLStyleRecord::make(c.entries, false),
                                       Value::dictionary(), Value::array(), -1, nullptr);
            page.manager->addComponent(plainRef, "tpl", "root", Value(platform::makeDictionary(c.entries, false)),
                                       Value::dictionary(), Value::array(), -1, nullptr);
        });
        const auto lines = Journal::shared().linesStartingWith("bindings:");
        ASSERT_EQ(lines.size(), 2u);
        // The lines differ in the ref, as in "bindings:rec0 props[..." and "bindings:plain0
        // props[...", so they are compared from the first space on.
        EXPECT_EQ(lines[0].substr(lines[0].find(' ')), lines[1].substr(lines[1].find(' ')));
        auto fromRecord = component(page, recordRef);
        auto fromPlain = component(page, plainRef);
        // Compares a text that spells out the exact form, because plain equality of two values
        // could pass over a difference in kind or order.
        EXPECT_EQ(comptest::exactValueText(fromRecord->styles()), comptest::exactValueText(fromPlain->styles()));
        EXPECT_EQ(VLStyleRecord::of(fromRecord->styles()) != nullptr, c.staysRecord);
        std::shared_ptr<VLComponent> recordCopy, plainCopy;
        onComponentThread([&] {
            // A copy reads its styles anew, so both the styles and the position and display
            // derived from them are checked on it.
            recordCopy = fromRecord->copyWithZone();
            plainCopy = fromPlain->copyWithZone();
        });
        EXPECT_EQ(comptest::exactValueText(recordCopy->styles()), comptest::exactValueText(plainCopy->styles()));
        EXPECT_EQ(recordCopy->positionType(), plainCopy->positionType());
        EXPECT_EQ(recordCopy->displayType(), plainCopy->displayType());
    }
}

// An empty text means that the style goes back to its default, so width moves to the reset list.
// The number 0 is a real value, and height stays among the styles to be set.
TEST_F(ComponentManagerTest, EmptyTextsResetStylesAndZeroDoesNot) {
    Page page = pageWithRoot();
    onComponentThread([&] {
        page.manager->updateStyles(platform::Value::dictionary({{"width", ""}, {"color", "red"}, {"height", 0}}),
                                   "root");
    });
    EXPECT_EQ(Journal::shared().linesStartingWith("styles:root"),
              std::vector<std::string>{"styles:root [color=red,height=0] reset [width]"});
}

// The walk goes level by level: root, a, b, a1, b1. Going down first would give root, a, a1, b,
// b1.
TEST_F(ComponentManagerTest, WalkIsBreadthFirstAndStopsAtOnce) {
    Page page = pageWithRoot();
    add(page, "a", "root", -1);
    add(page, "b", "root", -1);
    add(page, "a1", "a", -1);
    add(page, "b1", "b", -1);
    std::vector<std::string> all;
    std::vector<std::string> stopped;
    onComponentThread([&] {
        page.manager->enumerateComponents(
            [&](const std::shared_ptr<VLComponent>& c, bool*) { all.push_back(c->ref()); });
        page.manager->enumerateComponents([&](const std::shared_ptr<VLComponent>& c, bool* stop) {
            // The flag is read right after each callback: a sets it, and its sibling b, which is
            // next in line, is no longer visited.
            stopped.push_back(c->ref());
            *stop = c->ref() == "a";
        });
    });
    EXPECT_EQ(all, (std::vector<std::string>{"root", "a", "b", "a1", "b1"}));
    EXPECT_EQ(stopped, (std::vector<std::string>{"root", "a"}));
}

// Unloading works in two stages. On the component thread the core handles and the table are
// cleared at once, while views and components are released later on the main thread, with all
// views before the first component.
TEST_F(ComponentManagerTest, UnloadReleasesTheTreeOnTheMainThreadAfterItsViews) {
    Page page = makePage();
    const std::string id = page.id();
    createCorePage(page, [id] {
        auto root = element(id, "root", "div");
        auto child = element(id, "child", "div");
        root->AddRenderObject(-1, child);
        return root;
    });
    // A weak pointer, so that the test doesn't keep the child alive and change the moment of its
    // destruction.
    std::weak_ptr<VLComponent> child = component(page, "child");
    Journal::shared().clear();
    bool valid = true;
    onComponentThread([&] {
        page.manager->unload();
        valid = page.manager->isValid();
        // The lock still succeeds here because the tree is released later, on the main thread. The
        // component must already have let go of its core node, since the core page is closed a few
        // lines below.
        EXPECT_EQ(child.lock()->flexCssNode(), nullptr) << "core handles cleared at once";
        EXPECT_EQ(page.manager->numberOfComponents(), 0u);
        EXPECT_EQ(page.manager->componentForRoot(), nullptr);
        VellCore::RenderManager::GetInstance().ClosePage(id);
    });
    EXPECT_FALSE(valid);
    settle();
    const auto lines = Journal::shared().lines();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    // The order of the two view lines is left open and just their prefix is compared. The
    // destruction that follows is fixed: the parent goes before the child it holds.
    EXPECT_EQ(lines[0].substr(0, 11), "unloadView:");
    EXPECT_EQ(lines[1].substr(0, 11), "unloadView:");
    EXPECT_EQ(lines[2], "destroy:root@main");
    EXPECT_EQ(lines[3], "destroy:child@main");
    for (const auto& line : lines) {
        EXPECT_NE(line.find("@main"), std::string::npos) << line;
    }
    onComponentThread([&] {
        // With the core page closed, a call that names it is answered with -1.
        EXPECT_EQ(VellCore::VellCoreManager::Instance().platformSide()->AddEvent(id.c_str(), "root", "click"), -1);
    });
}

// The display link is shared by all managers: it exists while at least one is registered, goes
// with the last and is made again for the next.
TEST_F(ComponentManagerTest, DisplayLinkStopsWithTheLastManagerAndStartsWithTheNext) {
    size_t clients = 0;
    // Clients still registered from elsewhere are counted first. The checks below are relative to
    // this number, and the link is expected to stop only if it was 0.
    onComponentThread([&] { clients = VLDisplayLinkManager::clientCountForTesting(); });
    Page first = makePage();
    Page second = makePage();
    bool running = false;
    onComponentThread([&] {
        EXPECT_EQ(VLDisplayLinkManager::clientCountForTesting(), clients + 2);
        first.manager->unload();
        second.manager->unload();
        running = VLDisplayLinkManager::hasDisplayLinkForTesting();
    });
    if (clients == 0) {
        EXPECT_FALSE(running) << "no manager left";
    }
    Page third = makePage();
    onComponentThread([&] { running = VLDisplayLinkManager::hasDisplayLinkForTesting(); });
    EXPECT_TRUE(running);
}

// The frames a page's script asks for (its animation frames) are answered once each by the next frame
// of the display link, with that frame's time; the link stops after them when no manager is left.
TEST_F(ComponentManagerTest, FramesAskedForAreAnsweredOnceByTheNextDisplayLinkFrame) {
    size_t clients = 0;
    onComponentThread([&] { clients = VLDisplayLinkManager::clientCountForTesting(); });
    // The callbacks share ownership of the list, so it stays valid even if one is called after the
    // test has ended early.
    auto answers = std::make_shared<std::vector<std::pair<double, bool>>>();
    const double asked = now();
    for (int i = 0; i < 2; ++i) {
        VLComponentThreadInterface::shared()->requestFrame([answers](double timestamp) {
            answers->emplace_back(timestamp, VLComponentThreadInterface::shared()->componentThread()->isCurrent());
        });
    }
    // Finishes the pending work on the threads without moving the clock on, so no frame falls due
    // yet.
    settle();
    EXPECT_TRUE(answers->empty()) << "not before the next frame";
    advanceBy(0.05);
    ASSERT_EQ(answers->size(), 2u);
    // The time passed in is that of the frame, which lies after the moment of asking. Both
    // requests get the very same value, so two animations started together stay in step.
    EXPECT_GT((*answers)[0].first, asked);
    EXPECT_DOUBLE_EQ((*answers)[0].first, (*answers)[1].first) << "both in the same frame";
    EXPECT_TRUE((*answers)[0].second) << "on the component thread";
    // Moves on over further frames to show that a request is used up by its first answer.
    advanceBy(0.1);
    EXPECT_EQ(answers->size(), 2u) << "each once";
    bool running = true;
    onComponentThread([&] { running = VLDisplayLinkManager::hasDisplayLinkForTesting(); });
    if (clients == 0) {
        EXPECT_FALSE(running);
    }
}

} // namespace
} // namespace comptest

namespace comptest {
namespace {

// Stands in for a scroller and writes down what it is asked: the target, the offset cut to a whole
// number (12.5 is written as 12), whether it is animated, and the thread.
class FakeScroller : public RecordingComponent, public vltest::ScrollerProtocolStub {
public:
    void scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset, bool animated) override {
        Journal::shared().add("scroll:" + component->ref() + " " + std::to_string(static_cast<int>(offset)) +
                              (animated ? " animated" : " at once") + "@" + threadName());
    }
    void addStickyComponent(const std::shared_ptr<VLComponent>&) override {}
    void removeStickyComponent(const std::shared_ptr<VLComponent>&) override {}
    void adjustSticky() override {}
    void addScrollToListener(const std::shared_ptr<VLComponent>&) override {}
    void removeScrollToListener(const std::shared_ptr<VLComponent>&) override {}
};

// Gives 120 by 40 whatever space it is offered, so a laid-out size of exactly that can come from
// nothing but the measure block.
class MeasuredComponent : public RecordingComponent {
public:
    MeasureBlock measureBlock() override {
        return [](double, double) { return platform::Size(120, 40); };
    }
};

// A request looks up the parents from the target to a scroller and is queued as a UI task, so it
// needs the flush and runs on the main thread. For item the search passes cell and ends at list.
TEST_F(ComponentManagerTest, ScrollRequestsGoToTheNearestScrollerOnMain) {
    VLClassObject::registerClass<FakeScroller>("FakeScroller", "VLComponent");
    VLComponentFactory::registerComponent("scroller", "FakeScroller", platform::Value::dictionary());
    Page page = pageWithRoot();
    add(page, "list", "root", -1, {}, {}, "scroller");
    add(page, "cell", "list", -1);
    add(page, "item", "cell", -1);
    add(page, "outside", "root", -1);
    onComponentThread([&] {
        // "animated" is left out here and is taken as true. In the next call "offset" is left out
        // and is taken as 0.
        page.manager->scrollToComponent("item", platform::Value::dictionary({{"offset", 12.5}}));
        page.manager->scrollToComponent("cell", platform::Value::dictionary({{"animated", false}}));
        // No parent of this element is a scroller, so the request ends without a line.
        page.manager->scrollToComponent("outside", platform::Value::dictionary());
        page.manager->handleDisplayLink();
    });
    settle();
    EXPECT_EQ(Journal::shared().linesStartingWith("scroll:"),
              (std::vector<std::string>{"scroll:item 12 animated@main", "scroll:cell 0 at once@main"}));
}

// Two empty classes that differ in their C++ type alone, which lets a dynamic cast tell which
// registration built an element.
class FirstSwapped : public VLComponent {};
class SecondSwapped : public VLComponent {};

// Components name their class by text, and the text is looked up at each build. Registering
// another class under the same name changes the elements built from then on, c and d, while a and
// b keep theirs. Registering the first class again makes f one of it.
TEST_F(ComponentManagerTest, EachElementGetsTheClassRegisteredUnderItsTypeAtItsBuild) {
    VLClassObject::registerClass<FirstSwapped>("SwappedComponent", "VLComponent");
    VLComponentFactory::registerComponent("swapped", "SwappedComponent", platform::Value::dictionary());
    Page page = pageWithRoot();
    // What the registry makes for the element's class at each build, step by step.
    add(page, "a", "root", -1, {}, {}, "swapped");
    add(page, "b", "root", -1, {}, {}, "swapped");
    VLClassObject::registerClass<SecondSwapped>("SwappedComponent", "VLComponent");
    add(page, "c", "root", -1, {}, {}, "swapped");
    // Another class registered under another name leaves this one as it is.
    VLClassObject::registerClass<FirstSwapped>("UnrelatedComponent", "VLComponent");
    add(page, "d", "root", -1, {}, {}, "swapped");
    add(page, "e", "root", -1, {}, {}, "div");
    VLClassObject::registerClass<FirstSwapped>("SwappedComponent", "VLComponent");
    add(page, "f", "root", -1, {}, {}, "swapped");
    EXPECT_TRUE(std::dynamic_pointer_cast<FirstSwapped>(component(page, "a")));
    EXPECT_TRUE(std::dynamic_pointer_cast<FirstSwapped>(component(page, "b")));
    // The class is shared but each build makes its own object.
    EXPECT_NE(component(page, "a"), component(page, "b"));
    EXPECT_TRUE(std::dynamic_pointer_cast<SecondSwapped>(component(page, "c")));
    EXPECT_TRUE(std::dynamic_pointer_cast<SecondSwapped>(component(page, "d")));
    auto plain = component(page, "e");
    EXPECT_FALSE(std::dynamic_pointer_cast<FirstSwapped>(plain) || std::dynamic_pointer_cast<SecondSwapped>(plain));
    EXPECT_TRUE(std::dynamic_pointer_cast<FirstSwapped>(component(page, "f")));
    // Each is the type's class, initialised as its type.
    for (const char* ref : {"a", "c", "f"}) {
        EXPECT_EQ(component(page, ref)->type(), "swapped") << ref;
    }
}

// A new frame for the root component also sets the size of the page's root view. The view keeps
// its origin, which belongs to whoever placed it, and a frozen root view ignores the new size.
TEST_F(ComponentManagerTest, RootFramesResizeTheRootViewUnlessFrozen) {
    Page page = pageWithRoot();
    auto rootView = platform::View::create(platform::Rect(5, 6, 10, 10));
    page.instance->setRootView(rootView);
    auto root = component(page, "root");
    onComponentThread([&] { page.manager->layoutComponent(root, platform::Rect(0, 0, 375, 500), false, 0); });
    settle();
    EXPECT_EQ(rootView->frame(), platform::Rect(5, 6, 375, 500)) << "origin kept";
    page.instance->setIsRootViewFrozen(true);
    // Asks for a size that differs from the present one, so an unchanged 375 by 500 shows that the
    // freeze held.
    onComponentThread([&] { page.manager->layoutComponent(root, platform::Rect(0, 0, 100, 100), false, 0); });
    settle();
    EXPECT_EQ(rootView->frame(), platform::Rect(5, 6, 375, 500));
}

TEST_F(ComponentManagerTest, ComponentsThatMeasureThemselvesSizeTheirNode) {
    VLClassObject::registerClass<MeasuredComponent>("MeasuredComponent", "VLComponent");
    VLComponentFactory::registerComponent("label", "MeasuredComponent", platform::Value::dictionary());
    Page page = makePage();
    const std::string id = page.id();
    createCorePage(page, [id] {
        // With stretching, the flexbox default, the label's width would follow the root and not
        // its own measure. "flex-start" leaves both sides to the measure block.
        auto root = element(id, "root", "div", {{"alignItems", "flex-start"}});
        auto label = element(id, "label", "label");
        root->AddRenderObject(-1, label);
        return root;
    });
    onComponentThread([&] { VLCoreBridge::layoutPage(id, true); });
    EXPECT_EQ(component(page, "label")->calculatedFrame().size, platform::Size(120, 40));
}

// A client that records each tick's moment and can suspend itself on a given tick.
class ScriptedClient : public VLDisplayLinkClient {
public:
    // The log is held by reference, so it must outlive the client and its last tick.
    explicit ScriptedClient(std::vector<std::string>& log, double start) : log_(log), start_(start) {}
    void handleDisplayLink() override {
        log_.push_back("tick+" + moment());
        // Counts down on each tick: after suspendAfter(4) the fourth tick suspends the client. The
        // initial -1 only moves further from 0, so a client without a set number goes on ticking.
        if (--ticksBeforeSuspend_ == 0) {
            suspended_.store(true);
        }
    }
    bool suspend() const override { return suspended_.load(); }
    void setSuspend(bool suspend) override {
        // The exchange returns the former state, so the link is told of a wake just when a
        // suspended client really becomes awake. Waking one that is already awake does nothing.
        if (suspended_.exchange(suspend) && !suspend) {
            VLDisplayLinkManager::clientDidAwake();
        }
    }
    void suspendAfter(int ticks) { ticksBeforeSuspend_ = ticks; }
    // Microseconds since the script began.
    std::string moment() const {
        // Rounded to whole microseconds, so tiny differences in floating-point time don't make the
        // logs of two runs differ.
        return std::to_string(std::llround((platform::Clock::current()->mediaTime() - start_) * 1e6));
    }

private:
    std::vector<std::string>& log_;
    const double start_;
    // Atomic because the state is changed from the test's thread as well as from the component
    // thread.
    std::atomic<bool> suspended_{false};
    int ticksBeforeSuspend_ = -1;
};

// A link that idles while every client is suspended ticks the same clients at the same moments, answers
// frame requests with the same times, keeps the same frames due on the clock and runs the same page work in
// the same order as one that ticks every frame; while idle, no thread is woken for an empty frame.
TEST_F(ComponentManagerTest, AnIdleDisplayLinkKeepsEveryTickAndFrameTheSame) {
    struct Run {
        std::vector<std::string> log;
        std::vector<std::string> mainLog;
        bool threadWokenWhileSuspended = false;
    };
    // Runs the same script with either kind of link and returns what was seen. Moments are written
    // relative to the run's start, so the two runs can be compared line by line although they
    // happen one after the other.
    auto script = [&](bool idles) {
        Run run;
        onComponentThread([&] { VLDisplayLinkManager::setIdlesWhenNothingToDoForTesting(idles); });
        // Starts half a frame before a frame, so both runs see the frames at the same offsets.
        const double frame = 1.0 / platform::DisplayLink::kFramesPerSecond;
        // Measured in frames: at 10.3 the target is floor(10.3) + 1.5 = 11.5, so the clock moves
        // on by 1.2 frames. The small 1e-6 keeps a time that lies on a frame but is rounded
        // slightly below it from counting as the frame before.
        advanceBy((std::floor(now() / frame + 1e-6) + 1.5) * frame - now());
        const double start = now();
        auto client = std::make_shared<ScriptedClient>(run.log, start);
        Page page = pageWithRoot();
        onComponentThread([&] {
            // Set before the client is registered, so the count covers its very first tick.
            client->suspendAfter(4);
            VLDisplayLinkManager::sharedInstance().registerDisplayClient(client);
        });
        // The page's manager suspends itself after its idle ticks; the client after four.
        advanceBy(1.2);
        onComponentThread([&] { run.log.push_back(page.manager->suspend() ? "page suspended" : "page awake"); });
        // Every client suspended: the next frame is still due on the clock, but its tick wakes no thread
        // when the link idles.
        settle();
        run.log.push_back("due+" + std::to_string(std::llround((time_.nextDueTime() - start) * 1e6)));
        // Taken after settle, so work left from earlier steps doesn't count as a wake caused by
        // the three frames that follow.
        const uint64_t changes = platform::ThreadActivity::shared().changeCount();
        advanceBy(3 * frame);
        run.threadWokenWhileSuspended = platform::ThreadActivity::shared().changeCount() != changes;
        // Woken mid-frame on the component thread, with work: the next frame flushes it.
        onComponentThread([&] {
            run.log.push_back("wake+" + client->moment());
            // The new count has to be in place before the client wakes, or its first tick would
            // count down from the old one.
            client->suspendAfter(2);
            client->setSuspend(false);
            // The task runs on the main thread, alongside the component thread's ticks: its own log.
            page.manager->_addUITask(
                VLUITask::make([&run, client] { run.mainLog.push_back("task+" + client->moment()); }));
            // Queuing a task doesn't wake a suspended manager by itself, so the wake is asked for
            // here.
            page.manager->startComponentTasks();
        });
        advanceBy(0.1);
        // A frame asked for while every client is suspended, then a wake from the main thread, made exactly
        // on a frame's moment.
        advanceBy((std::floor(now() / frame + 1e-6) + 1) * frame - now());
        VLComponentThreadInterface::shared()->requestFrame([&run, client, start](double timestamp) {
            run.log.push_back("frame+" + client->moment() + " at+" +
                              std::to_string(std::llround((timestamp - start) * 1e6)));
        });
        // The counter is a plain int that ticks also change. It is written while the client is
        // suspended and gets no ticks, and only then is the client woken.
        client->suspendAfter(3);
        client->setSuspend(false);
        advanceBy(0.2);
        onComponentThread([&] {
            run.log.push_back("page ticks " + std::to_string(page.manager->displayTickForTesting()) + " idle " +
                              std::to_string(page.manager->noTaskTickCountForTesting()));
            // Taken out before the run ends, because the client writes to a log that belongs to
            // this run. The link's normal mode is then restored for whatever runs next.
            VLDisplayLinkManager::sharedInstance().unregisterDisplayClient(client);
            VLDisplayLinkManager::setIdlesWhenNothingToDoForTesting(true);
        });
        return run;
    };
    const Run ticking = script(false);
    const Run idling = script(true);
    EXPECT_EQ(idling.log, ticking.log);
    EXPECT_EQ(idling.mainLog, ticking.mainLog);
    // Makes sure that the task really ran once, since two empty logs would be equal as well.
    EXPECT_EQ(ticking.mainLog.size(), 1u);
    // Shows that the page's manager did reach suspension, without which the idle part of the
    // script would prove nothing.
    EXPECT_GT(std::count(ticking.log.begin(), ticking.log.end(), std::string("page suspended")), 0);
    // The counter-check for the measurement: the link that ticks each frame must show activity, or
    // the missing activity of the other one would mean nothing.
    EXPECT_TRUE(ticking.threadWokenWhileSuspended) << "the ticking link wakes its thread every frame";
    EXPECT_FALSE(idling.threadWokenWhileSuspended);
}

// While a page's manager is awake with nothing to do, its ticks only count: the link skips them without
// waking the component thread and makes them up before the thread's next work. Everything the page and
// the main thread see is as with a link that ticks every frame: the counters at any moment, the core
// page's layout request, a dirty page laid out at the next frame, a task queued in between flushed at the
// next frame, the display tasks run at their own frames, and the moment the manager suspends.
TEST_F(ComponentManagerTest, SkippedIdleTicksLeaveThePageAsIfEveryFrameTicked) {
    struct Run {
        std::vector<std::string> log;
        std::vector<std::string> mainLog;
        uint64_t idleChanges = 0;
    };
    // One script for both kinds of link, as in the test before, but here the manager stays awake
    // and its empty ticks are what the link may skip.
    auto script = [&](bool skips) {
        Run run;
        onComponentThread([&] { VLDisplayLinkManager::setIdlesWhenNothingToDoForTesting(skips); });
        const double frame = 1.0 / platform::DisplayLink::kFramesPerSecond;
        advanceBy((std::floor(now() / frame + 1e-6) + 1.5) * frame - now());
        const double start = now();
        auto moment = [start] {
            return std::to_string(std::llround((platform::Clock::current()->mediaTime() - start) * 1e6));
        };
        Page page = makePage();
        const std::string id = page.id();
        createCorePage(page, [id] { return element(id, "root", "div"); });
        // Looks the core page up anew on each use and gives null if it is gone, so no pointer to
        // it is kept between the steps.
        auto corePage = [id] {
            return dynamic_cast<VellCore::RenderPage*>(VellCore::RenderManager::GetInstance().GetPage(id));
        };
        onComponentThread([&] {
            page.manager->addDisplayTaskForTesting(VLComponentThreadTickTask::taskWithBlock(
                [&run, manager = page.manager.get(), moment] {
                    run.log.push_back("every 7 at+" + moment() + " tick " +
                                      std::to_string(manager->displayTickForTesting()));
                },
                7));
            page.manager->startComponentTasks();
        });
        // Read mid-frame on the component thread; the layout request is taken back each time, so the
        // next probe shows whether ticks came in between.
        auto probe = [&](const std::string& name) {
            onComponentThread([&] {
                VellCore::RenderPage* core = corePage();
                run.log.push_back(name + " at+" + moment() + " ticks " +
                                  std::to_string(page.manager->displayTickForTesting()) + " idle " +
                                  std::to_string(page.manager->noTaskTickCountForTesting()) +
                                  (page.manager->suspend() ? " suspended" : " awake") +
                                  (core && core->layout_requested() ? " layout requested" : "") +
                                  (core && core->is_dirty() ? " dirty" : ""));
                if (core) {
                    core->set_layout_requested(false);
                }
            });
        };
        advanceBy(0.05);
        probe("first");
        for (int i = 0; i < 3; ++i) {
            advanceBy(0.13);
            probe("idle");
        }
        // A dirty core page and a queued task, neither waking the manager: the next frame takes both.
        onComponentThread([&] {
            if (VellCore::RenderPage* core = corePage()) {
                core->set_is_dirty(true);
            }
            page.manager->_addUITask(VLUITask::make([&run, moment] { run.mainLog.push_back("task at+" + moment()); }));
        });
        advanceBy(0.5 * frame);
        probe("next frame");
        // An awake stretch with nothing to do: the skipping link leaves the thread asleep for most frames.
        settle();
        // settle comes first, so that the wakes caused by the probe and the flush before it are
        // not counted as part of the idle stretch.
        const uint64_t changes = platform::ThreadActivity::shared().changeCount();
        advanceBy(0.3);
        run.idleChanges = platform::ThreadActivity::shared().changeCount() - changes;
        probe("stretch");
        // Past its idle ticks the manager suspends, at the same frame.
        advanceBy(0.8);
        probe("end");
        onComponentThread([&] {
            // The manager is taken off the link before the page goes away, and the link's normal
            // mode is restored for later tests.
            VLDisplayLinkManager::sharedInstance().unregisterDisplayClient(page.manager);
            VLDisplayLinkManager::setIdlesWhenNothingToDoForTesting(true);
        });
        return run;
    };
    const Run ticking = script(false);
    const Run skipping = script(true);
    EXPECT_EQ(skipping.log, ticking.log);
    EXPECT_EQ(skipping.mainLog, ticking.mainLog);
    ASSERT_EQ(ticking.mainLog.size(), 1u);
    // At least six runs are needed, so the display task's own frames are really compared several
    // times. They are the ticks that the link can't skip while the manager is awake.
    EXPECT_GT(std::count_if(ticking.log.begin(), ticking.log.end(),
                            [](const std::string& line) { return line.starts_with("every 7"); }),
              5);
    // The last probe has to find the manager suspended, which shows that the script was long
    // enough to include that moment.
    EXPECT_NE(ticking.log.back().find("suspended"), std::string::npos) << ticking.log.back();
    // Skipping must cause fewer than half the thread changes: with 40 in the ticking run, 19 would
    // pass and 20 would not. Some changes remain because the display task still needs its frames.
    EXPECT_LT(skipping.idleChanges * 2, ticking.idleChanges)
        << "skipping " << skipping.idleChanges << ", ticking " << ticking.idleChanges;
}

} // namespace
} // namespace comptest
