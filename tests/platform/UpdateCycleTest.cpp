/*
 * Checks when a layer's display runs in relation to the request for it, and in what order layout,
 * displays and commit follow one another in an update. The fixture swaps in hooks that write to a
 * log, the layers write their displays to the same log, and a test turns the main loop and
 * compares the log with the expected sequence. The later tests look at pixels instead: they let
 * the loop settle, then read a layer's contents or a compositor snapshot. Since requests are
 * deferred, a check made before the loop turns sees the old state and one made after it sees the
 * new.
 */
#include "platform/ui/UpdateCycle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerDelegate.h"

#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Log = std::vector<std::string>;

// A layer that records its displays and redraws when its "glow" changes.
class RecordingLayer : public Layer {
public:
    explicit RecordingLayer(Log* log, std::string name) : log_(log), name_(std::move(name)) {}
    void display() override { log_->push_back("display " + name_); }
    // Names one custom key and one built-in property, so a test can mark the layer by either
    // route; any other key, "position" included, leaves it unmarked.
    bool needsDisplayForKey(const std::string& key) const override { return key == "glow" || key == "bounds"; }

private:
    // Borrowed from the fixture, which must outlive the layer's last display.
    Log* log_;
    std::string name_;
};

class UpdateCycleTest : public MainLoopTest {
protected:
    // The tests replace the hooks the view and animation code installed once per process; they are put
    // back afterwards, so later tests in the same process still lay out and commit.
    UpdateCycleTest() : savedLayout_(UpdateCycle::main().layoutHook()), savedCommit_(UpdateCycle::main().commitHook()) {
        // The saved hooks were read in the initialiser list, before this body runs, so they are
        // the installed ones and not these nulls.
        UpdateCycle::main().setLayoutHook(nullptr);
        UpdateCycle::main().setCommitHook(nullptr);
    }
    ~UpdateCycleTest() override {
        UpdateCycle::main().setLayoutHook(savedLayout_);
        UpdateCycle::main().setCommitHook(savedCommit_);
    }
    // One turn of the main loop.
    void turn() { RunLoop::main()->runMode(RunLoop::kDefaultMode, now()); }

    UpdateCycle::Hook savedLayout_;
    UpdateCycle::Hook savedCommit_;
    Log log_;
};

TEST_F(UpdateCycleTest, TwoDisplayRequestsInATurnGiveOneDisplayInTheNextTurn) {
    auto layer = std::make_shared<RecordingLayer>(&log_, "a");
    layer->setNeedsDisplay();
    // The layer is already marked here, so the second request adds nothing: the turn below logs
    // one "display a", not two.
    layer->setNeedsDisplay();
    EXPECT_TRUE(layer->needsDisplay());
    EXPECT_TRUE(log_.empty()) << "never inside the call";
    turn();
    EXPECT_EQ(log_, (Log{"display a"}));
    EXPECT_FALSE(layer->needsDisplay());
    EXPECT_FALSE(UpdateCycle::main().isUpdatePending());
    turn();
    EXPECT_EQ(log_.size(), 1u) << "nothing is displayed again without a new request";
}

TEST_F(UpdateCycleTest, LayoutRunsFirstThenDisplaysThenTheCommit) {
    auto a = std::make_shared<RecordingLayer>(&log_, "a");
    auto b = std::make_shared<RecordingLayer>(&log_, "b");
    int layouts = 0;
    UpdateCycle::main().setLayoutHook([&] {
        log_.push_back("layout");
        // A layout that changes a layer's display-relevant property displays it in the same update.
        if (++layouts == 1) {
            // b was not marked before the update began. Setting the value marks it after a, which
            // is why "display b" follows "display a" in the expected log.
            b->setValue("glow", 0.5);
        }
    });
    UpdateCycle::main().setCommitHook([&] { log_.push_back("commit"); });
    a->setNeedsDisplay();
    UpdateCycle::main().setNeedsUpdate();
    turn();
    EXPECT_EQ(log_, (Log{"layout", "display a", "display b", "commit"}));

    // A request made while the update runs comes in the next update.
    log_.clear();
    UpdateCycle::main().setCommitHook([&] {
        log_.push_back("commit");
        a->setNeedsDisplay();
    });
    // The commit comes after the displays, so the request a makes in it is too late for this
    // update. The first turn therefore logs just "layout", "commit"; the second adds "layout",
    // "display a", "commit".
    UpdateCycle::main().setNeedsUpdate();
    turn();
    EXPECT_EQ(log_, (Log{"layout", "commit"}));
    turn();
    EXPECT_EQ(log_, (Log{"layout", "commit", "layout", "display a", "commit"}));
}

TEST_F(UpdateCycleTest, KeyedPropertiesMarkTheLayerOnlyForTheKeysItNames) {
    auto layer = std::make_shared<RecordingLayer>(&log_, "a");
    layer->setValue("other", 1);
    layer->setPosition({3, 4});
    EXPECT_FALSE(layer->needsDisplay());
    layer->setBounds({0, 0, 5, 5});
    EXPECT_TRUE(layer->needsDisplay()) << "built-in properties go through the same key test";
    // Uses up the mark left by the bounds change, so the next check shows the effect of "glow"
    // alone.
    turn();
    layer->setValue("glow", std::string("red"));
    EXPECT_TRUE(layer->needsDisplay());
    EXPECT_EQ(layer->valueAs<std::string>("glow"), "red");
}

TEST_F(UpdateCycleTest, UpdateNowRunsThePendingUpdateOnceAndTheStaleBlockDoesNothing) {
    auto layer = std::make_shared<RecordingLayer>(&log_, "a");
    UpdateCycle::main().setCommitHook([&] { log_.push_back("commit"); });
    layer->setNeedsDisplay();
    UpdateCycle::main().updateNow();
    EXPECT_EQ(log_, (Log{"display a", "commit"}));
    // Lets the loop run whatever the request had left on it. The log stays at two lines, one
    // display and one commit, since updateNow already served the request.
    settle();
    EXPECT_EQ(log_.size(), 2u);
}

TEST_F(UpdateCycleTest, RequestsFromAnotherThreadDisplayOnTheMainThread) {
    // A default-constructed id belongs to no thread, so the check at the end also fails if display
    // never ran.
    std::thread::id displayedOn;
    class ThreadLayer : public Layer {
    public:
        explicit ThreadLayer(std::thread::id* id) : id_(id) {}
        void display() override { *id_ = std::this_thread::get_id(); }
        std::thread::id* id_;
    };
    auto layer = std::make_shared<ThreadLayer>(&displayedOn);
    // The join makes sure the request has been made before the main loop is settled; the lambda
    // holds its own reference to the layer meanwhile.
    std::thread([layer] { layer->setNeedsDisplay(); }).join();
    settle();
    EXPECT_EQ(displayedOn, std::this_thread::get_id());
}

// A delegate that draws a red square, as a view's draw pass does.
class RedDelegate : public LayerDelegate {
public:
    void drawLayer(Layer& layer, BitmapContext& context) override {
        ++draws;
        context.setFillColor(Color::rgba(1, 0, 0, 1));
        // The rectangle is given in the layer's own units; no scale is applied here, although the
        // contents have their size in pixels.
        context.fillRect(layer.bounds());
    }
    int draws = 0;
};

TEST_F(UpdateCycleTest, DefaultDisplayDrawsTheDelegateIntoContentsAtScreenScale) {
    auto delegate = std::make_shared<RedDelegate>();
    auto layer = Layer::create();
    layer->setBounds({0, 0, 4, 2});
    layer->setDelegate(delegate);
    layer->setNeedsDisplay();
    settle();
    ASSERT_EQ(delegate->draws, 1);
    auto contents = layer->contents();
    ASSERT_TRUE(contents);
    // The pixel size is bounds times scale: at a scale of 2, bounds of 4 by 2 give an image of 8
    // by 4 pixels.
    EXPECT_EQ(contents->pixelWidth(), static_cast<int>(4 * Screen::main().scale()));
    EXPECT_EQ(contents->pixelHeight(), static_cast<int>(2 * Screen::main().scale()));
    EXPECT_EQ(layer->contentsScale(), Screen::main().scale());
    EXPECT_EQ(contents->bitmap().pixel(1, 1), (Pixel{255, 0, 0, 255}));

    // Bounds without area keep the contents.
    layer->setBounds({0, 0, 0, 5});
    // The request is made but nothing is drawn, because a width of 0 leaves no area: draws stays
    // at 1 and the earlier image remains in place.
    layer->setNeedsDisplay();
    settle();
    EXPECT_EQ(layer->contents(), contents);
    EXPECT_EQ(delegate->draws, 1);
}

// A gradient layer that draws itself from a keyed colour, as an inner shadow layer does.
class KeyedDrawingLayer : public GradientLayer {
public:
    bool needsDisplayForKey(const std::string& key) const override {
        // Passing other keys on keeps the redraw rules of the base class working beside the new
        // key.
        return key == "paint" || GradientLayer::needsDisplayForKey(key);
    }
    void drawInContext(BitmapContext& context) override {
        // Falls back to a default Color when no colour can be read under "paint".
        context.setFillColor(valueAs<Color>("paint").value_or(Color()));
        context.fillRect(bounds());
    }
};

TEST_F(UpdateCycleTest, AKeyedPropertyRedrawsASubclassIntoTheContentsTheCompositorShows) {
    auto root = Layer::create();
    root->setFrame({0, 0, 10, 10});
    auto layer = std::make_shared<KeyedDrawingLayer>();
    layer->setFrame({0, 0, 10, 10});
    root->addSublayer(layer);
    // No setNeedsDisplay is called in this test: the key test on "paint" is what marks the layer.
    layer->setValue("paint", Color::rgba(0, 0, 1, 1));
    settle();
    EXPECT_EQ(Compositor::snapshot(*root, {10, 10}, 1)->bitmap().pixel(5, 5), (Pixel{0, 0, 255, 255}));
    // Marks the layer again but draws nothing yet. The snapshot that follows shows the contents as
    // they stand and does not run the pending update, so it still finds blue.
    layer->setValue("paint", Color::rgba(0, 1, 0, 1));
    EXPECT_EQ(Compositor::snapshot(*root, {10, 10}, 1)->bitmap().pixel(5, 5), (Pixel{0, 0, 255, 255}))
        << "the old contents until the next update";
    settle();
    EXPECT_EQ(Compositor::snapshot(*root, {10, 10}, 1)->bitmap().pixel(5, 5), (Pixel{0, 255, 0, 255}));
}

} // namespace
} // namespace platform
