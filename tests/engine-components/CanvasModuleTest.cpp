// The "canvas" module and the canvas's frames and ticks, through the engine's module calls on pages built
// by the real core: frames reach only a canvas of the page; "initTexture" answers once with the image's
// size; images come from the allowed folders or the resource handler, and a frame that needs a late one
// waits for it, with the frames after it; ticks follow "fps" on one display link.

#include "tests/engine-components/MediaTestSupport.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/ui/DisplayLink.h"

#include <future>
#include <gtest/gtest.h>

namespace mediatest {
namespace {

using platform::Pixel;
using platform::Value;

class CanvasModuleTest : public CanvasTest {
protected:
    // The answers of "initTexture", as {"url", "width", "height"} values by callback id.
    std::vector<std::pair<std::string, Value>> textureAnswers() const {
        std::vector<std::pair<std::string, Value>> answers;
        for (const auto& answer : bridge_->answers()) {
            answers.emplace_back(answer.funcId, VLUtility::JSONObject(answer.params));
        }
        return answers;
    }
    static Value size(const std::string& url, int width, int height) {
        return Value::dictionary({{"url", url}, {"width", width}, {"height", height}});
    }
};

TEST_F(CanvasModuleTest, FramesReachOnlyACanvasOfTheModulesOwnPage) {
    CanvasPage page = showCanvas(40, 40);
    CanvasPage other = showCanvas(40, 40);
    ASSERT_TRUE(page.canvas && other.canvas);
    const Value red = Value::array({action("setFillStyle", {"red"}), action("fillRect", {0, 0, 40, 40})});
    struct Case {
        const char* name;
        Value ref;
    };
    for (const Case& c : {Case{"an unknown ref", Value("nope")}, Case{"a ref of no canvas", Value("_root")},
                          Case{"no ref", Value()}, Case{"a ref that is no text", Value::array({"canvas"})}}) {
        SCOPED_TRACE(c.name);
        callModule(page, "addDrawActions", Value::array({c.ref, red}));
        EXPECT_FALSE(hasContents(page));
        EXPECT_FALSE(hasContents(other));
    }
    // A module that has gone draws nothing, even when its frame was already on its way; nor does one
    // without a page.
    auto module = std::make_shared<VLCanvasModule>();
    module->setVellInstance(page.page.instance);
    // The component thread is held until the module has gone, so that the lookup comes after.
    std::promise<void> open;
    VLPerformBlockOnComponentThread([gate = open.get_future().share()] { gate.wait(); });
    module->addDrawActions(Value("canvas"), red);
    module.reset();
    open.set_value();
    settle();
    EXPECT_FALSE(hasContents(page));
    auto orphan = std::make_shared<VLCanvasModule>();
    orphan->addDrawActions(Value("canvas"), red);
    settle();
    EXPECT_FALSE(hasContents(page));

    frame(other, red);
    EXPECT_EQ(pixel(other, 20, 20), kRed);
    EXPECT_FALSE(hasContents(page));
}

TEST_F(CanvasModuleTest, InitTextureAnswersTheImagesSizeOnce) {
    auto handler = HeldResourceHandler::install();
    zevtest::TempDir elsewhere("zev-canvas-elsewhere");
    const std::string picture = writeImage("wide.png", *solidImage(16, 12, kRed));
    const std::string outside =
        platform::URL::fileURL(elsewhere.write("red.png", pngBytes(*solidImage(4, 4, kRed))).string()).absoluteString();
    const std::string missing = platform::URL::fileURL((dir_ / "missing.png").string()).absoluteString();
    const std::string broken =
        platform::URL::fileURL(dir_.write("broken.png", "not a picture").string()).absoluteString();
    CanvasPage page = showCanvas(40, 40);
    const std::string served = "http://127.0.0.1:8123/picture.png";
    const std::string notFound = "http://127.0.0.1:8123/none.png";
    struct Case {
        const char* name;
        std::string url;
        Value answer;
    };
    const Case cases[] = {
        {"a file in the allowed folders", picture, size(picture, 16, 12)},
        {"a file outside them", outside, size(outside, 0, 0)},
        {"a missing file", missing, size(missing, 0, 0)},
        {"a file that is no picture", broken, size(broken, 0, 0)},
        {"another scheme", "ftp://127.0.0.1/picture.png", size("ftp://127.0.0.1/picture.png", 0, 0)},
        {"a picture served by the resource handler", served, size(served, 16, 12)},
        {"an answer that is no success", notFound, size(notFound, 0, 0)},
    };
    int64_t callback = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = bridge_->answers().size();
        callModule(page, "initTexture", Value::array({Value(c.url), Value(callback)}));
        if (c.url == served || c.url == notFound) {
            EXPECT_EQ(bridge_->answers().size(), before) << "no answer before the image came";
            ASSERT_TRUE(c.url == served ? handler->release(served, 200, pngBytes(*solidImage(16, 12, kGreen)))
                                        : handler->release(notFound, 404, "<html>gone</html>"));
            settle();
        }
        auto answers = textureAnswers();
        ASSERT_EQ(answers.size(), before + 1) << "answered once";
        EXPECT_EQ(answers.back().first, std::to_string(callback));
        EXPECT_EQ(answers.back().second, c.answer) << answers.back().second.description();
        EXPECT_FALSE(bridge_->answers().back().keepAlive);
        ++callback;
    }
    EXPECT_EQ(handler->requested(),
              (std::vector<std::pair<std::string, unsigned>>{{served, VLCanvasModule::kImageResourceType},
                                                             {notFound, VLCanvasModule::kImageResourceType}}))
        << "only http and https go to the handler, as image requests";

    // Kept: asked again, the served picture is answered at once without a request.
    callModule(page, "initTexture", Value::array({Value(served), Value(99)}));
    EXPECT_EQ(textureAnswers().back(), (std::pair<std::string, Value>{"99", size(served, 16, 12)}));
    EXPECT_EQ(handler->requested().size(), 2u);
}

TEST_F(CanvasModuleTest, AFrameNeedingALateImageIsDrawnWhenItArrivesWithTheFramesAfterIt) {
    auto handler = HeldResourceHandler::install();
    const std::string red = "http://127.0.0.1:8123/red.png";
    const std::string blue = "http://127.0.0.1:8123/blue.png";
    auto draw = [](const std::string& url, double x, double y, double side) {
        return action("drawImages", {Value(url), Value::array({numbers({0, 0, 4, 4, x, y, side, side})})});
    };
    CanvasPage page = showCanvas(40, 40);
    frame(page, Value::array({draw(red, 0, 0, 40)}));
    frame(page, Value::array({action("setFillStyle", {"#00ff00"}), action("fillRect", {10, 10, 10, 10})}));
    // The same picture again joins the load on its way.
    frame(page, Value::array({draw(blue, 30, 30, 5), draw(red, 0, 30, 5)}));
    frame(page, Value::array({action("fillRect", {32, 32, 1, 1})}));
    EXPECT_FALSE(hasContents(page)) << "nothing is drawn while the first frame waits";
    EXPECT_EQ(page.canvas->waitingFrameCount(), 4u);
    EXPECT_EQ(handler->requested().size(), 2u) << "one load for each picture";

    // The later picture first: its frame still waits behind the first.
    ASSERT_TRUE(handler->release(blue, 200, pngBytes(*solidImage(4, 4, kBlue))));
    settle();
    EXPECT_FALSE(hasContents(page));
    EXPECT_EQ(page.canvas->waitingFrameCount(), 4u);
    ASSERT_TRUE(handler->release(red, 200, pngBytes(*solidImage(4, 4, kRed))));
    settle();
    EXPECT_EQ(page.canvas->waitingFrameCount(), 0u);
    EXPECT_EQ(pixel(page, 5, 5), kRed);
    EXPECT_EQ(pixel(page, 15, 15), kGreen) << "the later frame lands on top";
    EXPECT_EQ(pixel(page, 31, 31), kBlue);
    EXPECT_EQ(pixel(page, 2, 32), kRed);
    EXPECT_EQ(pixel(page, 32, 32), kGreen) << "the last frame after all";

    // Kept now: a frame with it draws at once; a picture that cannot come draws nothing.
    const std::string gone = "http://127.0.0.1:8123/gone.png";
    frame(page, Value::array({draw(gone, 0, 0, 40), action("fillRect", {0, 0, 2, 2})}));
    EXPECT_EQ(page.canvas->waitingFrameCount(), 1u);
    ASSERT_TRUE(handler->fail(gone));
    settle();
    EXPECT_EQ(page.canvas->waitingFrameCount(), 0u);
    EXPECT_EQ(pixel(page, 1, 1), kGreen);
    EXPECT_EQ(pixel(page, 5, 5), kRed) << "the failed picture drew nothing";
    frame(page, Value::array({draw(blue, 10, 10, 10)}));
    EXPECT_EQ(pixel(page, 15, 15), kBlue);
    EXPECT_EQ(handler->requested().size(), 3u);
}

TEST_F(CanvasModuleTest, TheComponentThreadAndTheMainThreadShareTheImageCache) {
    // Many pictures, each asked for by "initTexture" on the component thread while frames on the main
    // thread draw them; under the thread sanitizer this is the race check of the cache.
    constexpr int kPictures = 12;
    std::vector<std::string> urls;
    for (int i = 0; i < kPictures; ++i) {
        urls.push_back(writeImage("p" + std::to_string(i) + ".png", *solidImage(4 + i, 4, kRed)));
    }
    CanvasPage page = showCanvas(40, 40);
    auto module = moduleOf(page);
    ASSERT_TRUE(module);
    for (int i = 0; i < kPictures; ++i) {
        module->initTexture(urls[i], i);
        module->addDrawActions(
            Value("canvas"),
            Value::array(
                {action("drawImages", {Value(urls[i]), Value::array({numbers({0, 0, 4, 4, i * 3.0, 0, 3, 40})})})}));
    }
    settle();
    auto answers = textureAnswers();
    ASSERT_EQ(answers.size(), static_cast<size_t>(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(answers[i].second, size(urls[i], 4 + i, 4)) << i;
        EXPECT_EQ(pixel(page, i * 3 + 1, 20), kRed) << i;
    }
}

TEST_F(CanvasModuleTest, TicksFollowFpsOnOneDisplayLink) {
    struct Case {
        const char* name;
        Value fps; // nil: no attribute
        int interval;
    };
    const Case cases[] = {
        {"no fps", Value(), 2},   {"fps 0", Value(0), 2},     {"fps 25", Value(25), 2},
        {"fps 60", Value(60), 1}, {"fps 120", Value(120), 1}, {"fps as text", Value("30"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearSent();
        Value attributes = c.fps ? Value::dictionary({{"fps", c.fps}}) : Value::dictionary();
        CanvasPage page = showCanvas(40, 40, 1, attributes, {"tick"});
        ASSERT_TRUE(page.canvas && page.canvas->displayLink());
        EXPECT_EQ(page.canvas->displayLink()->frameInterval(), c.interval);
        advanceBy(1);
        const size_t ticks = sent("tick").size();
        EXPECT_GE(ticks, static_cast<size_t>(60 / c.interval - 1));
        EXPECT_LE(ticks, static_cast<size_t>(60 / c.interval + 1));
        onComponentThread([&] { page.page.manager->unload(); });
        settle();
    }

    // A second registration replaces the first link: one tick per interval, not two.
    clearSent();
    CanvasPage page = showCanvas(40, 40, 1, Value::dictionary(), {"tick"});
    std::weak_ptr<platform::DisplayLink> first = page.canvas->displayLink();
    page.canvas->addEvent("tick");
    EXPECT_FALSE(first.lock() && first.lock()->isValid()) << "the replaced link is stopped";
    advanceBy(1);
    EXPECT_GE(sent("tick").size(), 29u);
    EXPECT_LE(sent("tick").size(), 31u);

    // Unloaded, the canvas ticks no more.
    onComponentThread([&] { page.page.manager->unload(); });
    settle();
    clearSent();
    advanceBy(1);
    EXPECT_TRUE(sent("tick").empty());
}

} // namespace
} // namespace mediatest
