// The "video" component on the real GStreamer player, with media made by code (a red second, then a
// green one) and virtual time driving the player's clock, in pages built by the real core: what its
// attributes start and pause, the events of its playback states, the poster, new sources, teardown, and
// what the page shows.

#include "tests/engine-components/MediaTestSupport.h"
#include "tests/engine-components/WebComponentTestSupport.h"

#include "engine/components/media/VLVideoComponent.h"
#include "engine/components/media/VLVideoView.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "platform/device/VideoPlayer.h"
#include "platform/testing/TestMovie.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace mediatest {
namespace {

using platform::Value;
using Status = platform::VideoPlayerItem::Status;

// Each test gets a fresh folder with a two-second movie, red then green, and a page holding one
// "video" element that plays it. Tests change attributes or drive the player directly, then
// compare its rate and the events sent to the page. Two kinds of time are in play: waitFor pumps
// the main loop while decoding goes on, and advanceBy moves the virtual clock that playback
// follows. A test therefore waits until the item is ready before it advances the clock.
class VideoComponentTest : public scrolltest::ScrollerTest {
protected:
    void SetUp() override {
        ScrollerTest::SetUp();
        // The records are static and would otherwise carry over from an earlier test, upsetting
        // the counts of opened URLs.
        platform::VideoPlayerItem::clearRecords();
        RecordingImageLoader::shared()->install();
        // Pages may read files only below allowed folders, so without this the test's own movie
        // would fail like the one outside them.
        VLResourceLoader::addAllowedFileRoot(dir_.path().string());
        movie_ = writeMovie(dir_, "red-green.ogg");
    }

    static std::string writeMovie(const zevtest::TempDir& dir, const std::string& name) {
        const std::string path = (dir / name).string();
        platform::Error error;
        // A failed write marks the test as failed but doesn't stop it; the URL is returned either
        // way.
        EXPECT_TRUE(platform::TestMovie::writeSolid(
            path, {{platform::Color::rgba(1, 0, 0, 1), 1}, {platform::Color::rgba(0, 1, 0, 1), 1}}, 64, 48, 10, &error))
            << error.description();
        return platform::URL::fileURL(path).absoluteString();
    }

    // The accessors look up the view, player and item anew on each call, so after a new src they
    // give the current ones. A missing component or view gives null instead of a crash.
    struct VideoPage {
        Page page;
        std::shared_ptr<VLVideoComponent> video;
        std::shared_ptr<VLVideoView> view() const { return video ? video->videoView() : nullptr; }
        std::shared_ptr<platform::VideoPlayer> player() const {
            auto v = view();
            return v ? v->playerViewController()->player() : nullptr;
        }
        std::shared_ptr<platform::VideoPlayerItem> item() const {
            auto v = view();
            return v ? v->playerItem() : nullptr;
        }
    };
    // A page of one "video" element (ref "video", 375 × 200 points at the top) with the attributes given.
    VideoPage showVideo(const Value& attributes) {
        VideoPage shown;
        shown.page = makePage();
        render(shown.page,
               node("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                    {node("video", "video", Value::dictionary({{"width", 375}, {"height", 200}}), attributes)}));
        // The cast gives null when the component isn't a video, and the accessors of VideoPage
        // then return null too.
        shown.video = std::dynamic_pointer_cast<VLVideoComponent>(component(shown.page, "video"));
        return shown;
    }
    // Decoding runs on GStreamer's threads in real time: the main loop is pumped, the clock kept still.
    bool waitFor(const std::function<bool()>& condition) { return time_.pumpUntil(condition, 30); }
    // Waits for the status to leave Unknown in either direction and only then asks for
    // ReadyToPlay. An item that fails thus ends the wait early with false instead of using up the
    // whole timeout.
    bool waitReady(const VideoPage& shown) {
        auto item = shown.item();
        return item && waitFor([&] { return item->status() != Status::Unknown; }) &&
               item->status() == Status::ReadyToPlay;
    }
    void update(const VideoPage& shown, const Value& attributes) { updateAttributes(shown.page, "video", attributes); }
    // The playback events the page got, in order.
    std::vector<std::string> fired() const {
        std::vector<std::string> names;
        for (const std::string& type : sentTypes()) {
            if (type == "start" || type == "pause" || type == "finish" || type == "fail") {
                names.push_back(type);
            }
        }
        return names;
    }
    using Names = std::vector<std::string>;

    zevtest::TempDir dir_{"zev-video"};
    std::string movie_;
};

TEST_F(VideoComponentTest, CreationAttributesDecidePlayingAndControls) {
    struct Case {
        const char* name;
        Value attributes;
        double rate;
        bool controls;
    };
    // Words are taken in any case and autoPlay also as text: "PAUSE" together with autoPlay "true"
    // still gives rate 1. An empty "controls" counts as present and shows them.
    const Case cases[] = {
        {"nothing asked", Value::dictionary(), 0, false},
        {"playStatus play", Value::dictionary({{"playStatus", "play"}}), 1, false},
        {"autoPlay", Value::dictionary({{"autoPlay", true}}), 1, false},
        {"autoPlay wins over a pause", Value::dictionary({{"playStatus", "PAUSE"}, {"autoPlay", "true"}}), 1, false},
        {"controls with a word", Value::dictionary({{"controls", "controls"}}), 0, true},
        {"controls empty", Value::dictionary({{"controls", ""}}), 0, true},
        {"nocontrols", Value::dictionary({{"controls", "nocontrols"}}), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const and their dictionaries shared with the table, so src goes into a
        // copy.
        Value attributes = c.attributes.mutableCopy();
        attributes.asDictionary()->setObject(Value(movie_), "src");
        VideoPage shown = showVideo(attributes);
        ASSERT_TRUE(shown.player());
        // No wait for readiness here: the rate tells what was asked of the player, before anything
        // is decoded.
        EXPECT_EQ(shown.player()->rate(), c.rate);
        EXPECT_EQ(shown.view()->playerViewController()->showsPlaybackControls(), c.controls);
        EXPECT_EQ(shown.view()->playerViewController()->view()->frame(), platform::Rect(0, 0, 375, 200))
            << "the player fills the video";
    }

    // Updates of "controls": shown for any word but "nocontrols", hidden once the attribute is gone.
    VideoPage shown = showVideo(Value::dictionary({{"src", movie_}}));
    auto controller = shown.view()->playerViewController();
    // Each value flips the state left by the one before, from hidden at the start to shown,
    // hidden, shown and hidden, so an update that did nothing would be caught at every step.
    for (auto [value, expected] :
         {std::pair{Value("yes"), true}, {Value("nocontrols"), false}, {Value(""), true}, {Value::null(), false}}) {
        update(shown, Value::dictionary({{"controls", value}}));
        EXPECT_EQ(controller->showsPlaybackControls(), expected) << value.description();
    }
}

TEST_F(VideoComponentTest, UpdatesPlayAndPauseOnlyAsTheySay) {
    VideoPage shown = showVideo(Value::dictionary({{"src", movie_}}));
    ASSERT_TRUE(waitReady(shown));
    auto player = shown.player();
    // Drops whatever was sent while the page was built, so the list below holds the steps' events
    // alone.
    clearSent();
    struct Step {
        const char* name;
        Value attributes;
        double rate;
    };
    // The steps build on each other: each one starts at the rate the last one left. That is why
    // the poster and the unknown words come twice, once while playing and once while paused.
    const Step steps[] = {
        {"playStatus PLAY plays", Value::dictionary({{"playStatus", "PLAY"}}), 1},
        {"a poster alone does not pause", Value::dictionary({{"poster", "http://127.0.0.1:8123/a.png"}}), 1},
        {"another word changes nothing", Value::dictionary({{"playStatus", "stop"}}), 1},
        {"playStatus Pause pauses", Value::dictionary({{"playStatus", "Pause"}}), 0},
        {"a poster alone does not play", Value::dictionary({{"poster", "http://127.0.0.1:8123/b.png"}}), 0},
        {"another word changes nothing", Value::dictionary({{"playStatus", "go"}}), 0},
        {"autoPlay false does not play", Value::dictionary({{"autoPlay", false}}), 0},
        {"autoPlay \"false\" does not play", Value::dictionary({{"autoPlay", "false"}}), 0},
        {"autoPlay true plays", Value::dictionary({{"autoPlay", true}}), 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        update(shown, step.attributes);
        EXPECT_EQ(player->rate(), step.rate);
    }
    EXPECT_EQ(shown.player(), player) << "the same video throughout";
    // Nine steps but three changes of rate, 0 to 1, 1 to 0 and 0 to 1, so steps that keep the rate
    // must send nothing.
    EXPECT_EQ(fired(), (Names{"start", "pause", "start"}));
    // The two flags are kept apart: the last step started playback through autoPlay without
    // turning playStatus on again.
    EXPECT_TRUE(shown.video->autoPlay());
    EXPECT_FALSE(shown.video->playStatus());
}

TEST_F(VideoComponentTest, RatesReportStartOnlyAtOneAndPauseAtZero) {
    VideoPage shown = showVideo(Value::dictionary({{"src", movie_}}));
    ASSERT_TRUE(waitReady(shown));
    auto player = shown.player();
    clearSent();
    player->setRate(2);
    EXPECT_TRUE(fired().empty()) << "rate 2 is no start";
    player->setRate(1);
    EXPECT_EQ(fired(), (Names{"start"}));
    player->setRate(0.5);
    // The list below also covers the step to 0.5: had it fired anything, there would be an entry
    // between "start" and "pause".
    player->setRate(0);
    EXPECT_EQ(fired(), (Names{"start", "pause"}));
}

TEST_F(VideoComponentTest, TheEndFiresFinishThenPauseAndRestsAtTimeZero) {
    VideoPage shown = showVideo(Value::dictionary({{"src", movie_}, {"autoPlay", true}}));
    ASSERT_TRUE(waitReady(shown));
    auto player = shown.player();
    EXPECT_EQ(fired(), (Names{"start"}));
    // The movie lasts 2 seconds. At 1.9 the end isn't reached yet; the next 0.2 brings the clock
    // to 2.1, just past it.
    advanceBy(1.9);
    EXPECT_EQ(fired(), (Names{"start"}));
    advanceBy(0.2);
    // "pause" follows "finish" because the player also drops to rate 0 at the end, and that change
    // is reported like any other pause.
    EXPECT_EQ(fired(), (Names{"start", "finish", "pause"}));
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_EQ(player->rate(), 0);
    // Longer than the whole movie, so a player that had started again would have moved or fired a
    // second "finish".
    advanceBy(3);
    EXPECT_EQ(player->currentTime(), 0) << "not restarted";
    EXPECT_EQ(fired().size(), 3u);
}

TEST_F(VideoComponentTest, AVideoThatCannotBePlayedFails) {
    // This folder is never added to the allowed roots, so the movie in it is playable but out of
    // reach for pages.
    zevtest::TempDir elsewhere("zev-video-elsewhere");
    const std::string outside = writeMovie(elsewhere, "movie.ogg");
    const std::string missing = platform::URL::fileURL((dir_ / "missing.ogg").string()).absoluteString();
    for (const std::string& src : {missing, outside}) {
        SCOPED_TRACE(src);
        clearSent();
        VideoPage shown = showVideo(Value::dictionary({{"src", src}, {"autoPlay", true}}));
        // Only the last event is compared, since autoPlay may send "start" before the failure is
        // known.
        ASSERT_TRUE(waitFor([&] { return !fired().empty() && fired().back() == "fail"; }));
    }
    // Both sources end in "fail", but by different ways: the missing file is tried once by the
    // player, while the outside one must be turned down before an item is made for it.
    const auto played = platform::VideoPlayerItem::recordedURLs();
    EXPECT_EQ(std::count(played.begin(), played.end(), outside), 0)
        << "a file outside the folders pages may read is never opened";
    EXPECT_EQ(std::count(played.begin(), played.end(), missing), 1);
}

TEST_F(VideoComponentTest, ThePosterShowsWhenItArrivesAndATapPlaysAndHidesIt) {
    auto loader = RecordingImageLoader::shared();
    VideoPage shown = showVideo(Value::dictionary({{"src", movie_}, {"poster", "http://127.0.0.1:8123/first.png"}}));
    ASSERT_TRUE(shown.view());
    auto poster = shown.view()->posterImageView();
    // Calls are numbered in the order they were made: 0 is the first poster, 1 the second and 2
    // the third. The release calls below answer them by that number.
    ASSERT_EQ(loader->calls().size(), 1u);
    EXPECT_EQ(loader->calls()[0].url, "http://127.0.0.1:8123/first.png");
    EXPECT_EQ(loader->calls()[0].imageFrame, platform::Rect(0, 0, 375, 200));
    EXPECT_EQ(loader->calls()[0].userInfo, Value::dictionary({{"instanceId", shown.page.id()}}));
    EXPECT_TRUE(poster->isHidden()) << "nothing to show yet";

    // A new poster cancels the load in progress, whose late answer is then not shown.
    update(shown, Value::dictionary({{"poster", "http://127.0.0.1:8123/second.png"}}));
    ASSERT_EQ(loader->calls().size(), 2u);
    EXPECT_TRUE(loader->calls()[0].cancelled);
    auto blue = solidImage(8, 8, kBlue);
    // The loader may answer on any thread.
    std::thread([&] { loader->release(1, blue); }).join();
    settle();
    EXPECT_FALSE(poster->isHidden());
    EXPECT_EQ(poster->image(), blue);
    // The cancelled load answers red after blue is already shown. If late answers were taken, the
    // image would change here.
    loader->release(0, solidImage(8, 8, kRed));
    settle();
    EXPECT_EQ(poster->image(), blue);
    // A failed load leaves the poster as it was.
    update(shown, Value::dictionary({{"poster", "http://127.0.0.1:8123/third.png"}}));
    loader->release(2, nullptr, platform::Error::withDescription("test", -1, "no poster"));
    settle();
    EXPECT_EQ(poster->image(), blue);
    EXPECT_FALSE(poster->isHidden());

    // Only the tap's own events should be in the list below.
    clearSent();
    platform::TouchInjector touches(window_, time_);
    // The point lies inside the 375 × 200 video at the top of the page, where the poster is now
    // showing.
    touches.tap({100, 100});
    EXPECT_EQ(shown.player()->rate(), 1);
    EXPECT_EQ(fired(), (Names{"start"}));
    EXPECT_TRUE(poster->isHidden());
}

TEST_F(VideoComponentTest, ANewSrcGoesThroughTheRewriteHandlerAndSilencesTheOldPlayer) {
    zevtest::TempDir other("zev-video-second");
    // The second movie lives in another folder, which has to be allowed as well or the new source
    // would fail to load.
    VLResourceLoader::addAllowedFileRoot(other.path().string());
    const std::string second = writeMovie(other, "second.ogg");
    auto rewrite = std::make_shared<webtest::RecordingRewrite>();
    rewrite->answer("zev://movies/second", second);
    // No value at all, as opposed to a rewritten URL: the update must then keep the current player
    // and item.
    rewrite->answer("zev://movies/none", std::nullopt);
    // Registered before the page is made, so the first src passes through the handler too; the
    // calls checked below come from it.
    VLSDKEngine::registerHandler<VLURLRewriteProtocol>(rewrite);

    VideoPage shown = showVideo(Value::dictionary({{"src", movie_}, {"autoPlay", true}}));
    ASSERT_TRUE(waitReady(shown));
    auto old = shown.player();
    ASSERT_FALSE(rewrite->calls().empty());
    EXPECT_EQ(rewrite->calls().back().resourceType, VLVideoView::kVideoResourceType);
    EXPECT_EQ(rewrite->calls().back().instance, shown.page.instance);

    update(shown, Value::dictionary({{"src", "zev://movies/none"}}));
    EXPECT_EQ(shown.player(), old) << "a rewrite answering nothing changes nothing";
    EXPECT_EQ(shown.item()->url().absoluteString(), movie_);
    // The control character at the end keeps this text from being read as a URL.
    update(shown, Value::dictionary({{"src", "not a url at all \x01"}}));
    EXPECT_EQ(shown.player(), old) << "a text that is no URL changes nothing";

    update(shown, Value::dictionary({{"src", "zev://movies/second"}}));
    ASSERT_NE(shown.player(), old);
    EXPECT_EQ(shown.item()->url().absoluteString(), second);
    // The page was created with autoPlay on, yet that isn't applied again to a source that comes
    // later.
    EXPECT_EQ(shown.player()->rate(), 0) << "a new video starts paused";
    clearSent();
    // The test's own pointer keeps the old player alive after the view has let go of it, so it can
    // still change rate and run past its 2-second end. None of that may reach the page.
    old->pause();
    old->play();
    advanceBy(3);
    EXPECT_TRUE(fired().empty()) << "the old player is not heard, its end neither";
    ASSERT_TRUE(waitReady(shown));
    // Shows that the silence above belonged to the old player alone: the new one is heard at once.
    shown.player()->play();
    EXPECT_EQ(fired(), (Names{"start"}));
}

TEST_F(VideoComponentTest, AfterTeardownNothingFires) {
    VideoPage shown = showVideo(Value::dictionary({{"src", movie_}, {"autoPlay", true}}));
    ASSERT_TRUE(waitReady(shown));
    // Player and item are held strongly so they outlive the page and could still send events,
    // while the view is held weakly so the test itself doesn't keep it alive.
    auto player = shown.player();
    auto item = shown.item();
    std::weak_ptr<VLVideoView> view = shown.view();
    // Unloading is done on the component thread; settle then lets the work it hands on finish
    // before the view is expected to be gone.
    onComponentThread([&] { shown.page.manager->unload(); });
    settle();
    EXPECT_TRUE(view.expired());
    clearSent();
    player->pause();
    player->play();
    advanceBy(3);
    EXPECT_TRUE(fired().empty());
}

TEST_F(VideoComponentTest, APageWithAVideoShowsItsFirstColour) {
    // At scale 1 a point is one pixel, so the positions read from the snapshot below are page
    // coordinates.
    setScreenScale(1);
    VideoPage shown = showVideo(Value::dictionary({{"src", movie_}}));
    ASSERT_TRUE(waitReady(shown));
    auto layer = shown.view()->playerViewController()->videoView()->layer();
    // Being ready doesn't mean a picture is there yet; the layer gets its contents only once a
    // first frame has come through. The clock stays at the start, so that frame is a red one.
    ASSERT_TRUE(waitFor([&] { return layer->contents() != nullptr; }));
    auto picture = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(picture);
    // 64 × 48 fitted into 375 × 200 on black.
    EXPECT_TRUE(nearPixel(picture->bitmap().pixel(187, 100), kRed, 40))
        << testing::PrintToString(picture->bitmap().pixel(187, 100));
    EXPECT_TRUE(nearPixel(picture->bitmap().pixel(5, 100), platform::Pixel{0, 0, 0, 255}, 10))
        << testing::PrintToString(picture->bitmap().pixel(5, 100));
}

} // namespace
} // namespace mediatest
