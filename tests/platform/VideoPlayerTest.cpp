// The video player on GStreamer with made media (a red second, then a green one): readiness and
// failures, frames chosen by the player's clock, rate observations, the end and its order, http from a
// loopback server, and observers that outlive what they observe.

#include "tests/platform/DeviceTestSupport.h"

#include "platform/device/VideoPlayer.h"
#include "platform/device/VideoPlayerItem.h"
#include "platform/device/VideoPlayerViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/BarButtonItems.h"
#include "platform/testing/TestMovie.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace platform {
namespace {

using Status = VideoPlayerItem::Status;

// Binary mode keeps the bytes exactly as stored. A path that can't be opened gives an empty string
// rather than an error, so a caller that needs content has to check the size.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each test gets its own directory, its own movie and one event log. Rate observers and the end
// notification append to the same log, so comparing it with an expected vector checks their order
// relative to each other, not just that both happened.
class VideoPlayerTest : public devicetest::ScriptedDeviceTest {
protected:
    void SetUp() override {
        ScriptedDeviceTest::SetUp();
        movie = dir / "red-green.ogg";
        Error error;
        // Two segments of one second each: the movie is 2 s long and changes from red to green at
        // 1 s. The durations, end times and expected colours in the tests all follow from these
        // two numbers, so change them together.
        ASSERT_TRUE(TestMovie::writeSolid(movie.string(), {{Color::rgba(1, 0, 0, 1), 1}, {Color::rgba(0, 1, 0, 1), 1}},
                                          64, 48, 10, &error))
            << error.description();
        // Registered before a test creates its items, and tied to none of them. The callback
        // captures the fixture, so it has to be removed before the fixture goes away.
        endObserver = NotificationCenter::defaultCenter().addObserver(
            VideoPlayerItem::didPlayToEndNotification, Value(), [this](const Notification& note) {
                auto item = note.object.asHandle<VideoPlayerItem>();
                // std::to_string writes six decimals and substr cuts without rounding: 2.000000
                // becomes "2.00", while 1.999999 would become "1.99". A test that expects "end at
                // 2.00" therefore also checks that the item has reached its full duration when the
                // notification is posted.
                events.push_back(item ? "end at " + std::to_string(item->currentTime()).substr(0, 4) : "end");
                // The hook runs after the event is logged, so a hook that seeks can't alter the
                // time already written.
                if (onEnd) {
                    onEnd(item);
                }
            });
    }
    void TearDown() override {
        // Done before the base class tears down, while the members the callback writes to still
        // exist.
        NotificationCenter::defaultCenter().removeObserver(endObserver);
        ScriptedDeviceTest::TearDown();
    }
    // Decoding runs on GStreamer's threads in real time; the main loop is pumped (the clock kept still)
    // until it has done what the test waits for.
    bool waitFor(const std::function<bool()>& condition) { return time_.pumpUntil(condition, 30); }
    // Pumps until the item leaves Unknown. The checks are EXPECTs because a function that returns
    // a value can't use ASSERT, so the item is handed back even when it failed, and the item's own
    // error appears in the test output.
    std::shared_ptr<VideoPlayerItem> readyItem(const URL& url) {
        auto item = VideoPlayerItem::create(url);
        EXPECT_TRUE(waitFor([&] { return item->status() != Status::Unknown; }));
        EXPECT_EQ(item->status(), Status::ReadyToPlay) << item->error().description();
        return item;
    }
    // The colour of the frame a layer shows, by its middle pixel: "red", "green", "none" or "other".
    static std::string shown(const std::shared_ptr<const Image>& frame) {
        if (!frame) {
            return "none";
        }
        // For the 64 by 48 movie this is pixel (32, 24), well away from the edges. The thresholds
        // leave room for the small colour shifts that video coding brings, yet a blend of red and
        // green counts as "other".
        Pixel p = frame->bitmap().pixel(frame->pixelWidth() / 2, frame->pixelHeight() / 2);
        if (p.red > 200 && p.green < 60 && p.blue < 60) {
            return "red";
        }
        if (p.green > 200 && p.red < 60 && p.blue < 60) {
            return "green";
        }
        return "other";
    }
    // Logs each rate cut to three characters, so 0.5 gives "rate 0.5" and 2 gives "rate 2.0". The
    // fixture keeps one token, and a second call replaces it.
    void observeRate(VideoPlayer& player) {
        rateToken =
            player.observeRate([this](double rate) { events.push_back("rate " + std::to_string(rate).substr(0, 3)); });
    }

    zevtest::TempDir dir{"zev-video"};
    std::filesystem::path movie;
    std::vector<std::string> events;
    // Empty unless a test sets it. It is called from inside the end notification, so what it does
    // to the player happens before the player has finished handling the end.
    std::function<void(const std::shared_ptr<VideoPlayerItem>&)> onEnd;
    std::shared_ptr<NotificationCenter::Token> endObserver;
    std::shared_ptr<Observation> rateToken;
};

TEST_F(VideoPlayerTest, ItemsBecomeReadyAfterPrerollOrFailWithGStreamersMessage) {
    // The file exists and can be read but holds no media, which separates the undecodable case
    // from the unreadable one of the missing file.
    dir.write("corrupt.ogg", std::string(4096, 'x'));
    struct Case {
        const char* name;
        URL url;
        Status status;
        // Compared only for the cases that fail; the 0 of the ready case is a placeholder.
        int64_t code;
    };
    const Case cases[] = {
        {"made media", URL::fileURL(movie.string()), Status::ReadyToPlay, 0},
        {"a missing file", URL::fileURL((dir / "missing.ogg").string()), Status::Failed, VideoPlayerItem::kUnreadable},
        {"a corrupt file", URL::fileURL((dir / "corrupt.ogg").string()), Status::Failed, VideoPlayerItem::kUndecodable},
        {"a scheme that is not played", *URL::make("ftp://127.0.0.1/movie.ogg"), Status::Failed,
         VideoPlayerItem::kUnsupportedURL},
    };
    std::vector<std::string> urls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = VideoPlayerItem::create(c.url);
        urls.push_back(c.url.absoluteString());
        std::vector<Status> heard;
        auto token = item->observeStatus([&](Status status) { heard.push_back(status); });
        // Nothing has been pumped yet, so even a missing file or a refused scheme still reads
        // Unknown here. That is what lets an observer added just after create() hear the result.
        EXPECT_EQ(item->status(), Status::Unknown);
        // The duration is NaN until the item is ready. NaN is unequal even to itself, so it has to
        // be tested with isnan.
        EXPECT_TRUE(std::isnan(item->duration()));
        ASSERT_TRUE(waitFor([&] { return item->status() != Status::Unknown; }));
        EXPECT_EQ(item->status(), c.status);
        EXPECT_EQ(heard, std::vector<Status>{c.status}) << "one observation, the new value";
        if (c.status == Status::ReadyToPlay) {
            EXPECT_NEAR(item->duration(), 2.0, 0.01);
            EXPECT_FALSE(item->error());
        } else {
            EXPECT_EQ(item->error().domain(), VideoPlayerItem::kErrorDomain);
            EXPECT_EQ(item->error().code(), c.code) << item->error().localizedDescription();
            EXPECT_FALSE(item->error().localizedDescription().empty());
            EXPECT_EQ(item->error().failingURL(), c.url.absoluteString());
        }
    }
    // The whole record is compared, in creation order and with the failed URLs included, so an
    // item created elsewhere in this test would have to be added to the list.
    EXPECT_EQ(VideoPlayerItem::recordedURLs(), urls);
}

// GStreamer started ahead, on a thread of its own with the pipeline's elements loaded, as a host does
// for the device it stands for: items then become ready and show their frames as they do otherwise.
TEST_F(VideoPlayerTest, AFrameworkStartedAheadOnAnotherThreadPlaysItemsAsBefore) {
    // The second call checks that starting twice does no harm. The join makes sure the start has
    // finished before the first item is created on the test's thread.
    std::thread([] {
        VideoPlayerItem::startFramework();
        VideoPlayerItem::startFramework();
    }).join();
    auto controller = VideoPlayerViewController::create();
    auto player = VideoPlayer::create(VideoPlayerItem::create(URL::fileURL(movie.string())));
    controller->setPlayer(player);
    controller->view()->setFrame(Rect(0, 0, 200, 120));
    controller->view()->layoutIfNeeded();
    auto layer = controller->videoView()->layer();
    ASSERT_TRUE(waitFor([&] { return shown(layer->contents()) != "none"; }));
    EXPECT_EQ(player->currentItem()->status(), Status::ReadyToPlay);
    EXPECT_NEAR(player->currentItem()->duration(), 2.0, 0.01);
    EXPECT_EQ(shown(layer->contents()), "red") << "the first frame shows once ready";
}

TEST_F(VideoPlayerTest, TheClockPicksTheFrameAndSeeksShowTheirs) {
    auto controller = VideoPlayerViewController::create();
    EXPECT_TRUE(controller->showsPlaybackControls());
    auto player = VideoPlayer::create(VideoPlayerItem::create(URL::fileURL(movie.string())));
    controller->setPlayer(player);
    controller->view()->setFrame(Rect(0, 0, 200, 120));
    controller->view()->layoutIfNeeded();
    auto layer = controller->videoView()->layer();
    EXPECT_EQ(controller->videoView()->frame(), Rect(0, 0, 200, 120)) << "the video fills the view";
    EXPECT_FALSE(controller->controlsView()->isHidden());
    // The controls are a strip 44 high along the bottom edge: 120 - 44 = 76.
    EXPECT_EQ(controller->controlsView()->frame(), Rect(0, 76, 200, 44));
    controller->setShowsPlaybackControls(false);
    EXPECT_TRUE(controller->controlsView()->isHidden());

    // play() has not been called, so this frame comes from opening the item alone, with the time
    // still at 0.
    ASSERT_TRUE(waitFor([&] { return shown(layer->contents()) != "none"; }));
    EXPECT_EQ(player->currentItem()->status(), Status::ReadyToPlay);
    EXPECT_EQ(shown(layer->contents()), "red") << "the first frame shows once ready";
    EXPECT_EQ(player->currentTime(), 0);

    player->play();
    advanceBy(0.5);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9) << "the item's time is the clock's";
    // The clock reaches 0.5 at once while the decoder works in real time, so the time can be
    // checked straight away but the frame has to be waited for.
    ASSERT_TRUE(waitFor([&] { return shown(player->currentItem()->currentFrame()) == "red"; }));
    EXPECT_EQ(shown(layer->contents()), "red");
    // 0.5 + 0.7 = 1.2 s, past the change of colour at 1 s.
    advanceBy(0.7);
    ASSERT_TRUE(waitFor([&] { return shown(layer->contents()) == "green"; })) << "at 1.2 s the green second shows";

    player->pause();
    bool done = false;
    player->seek(0.3, [&](bool finished) { done = finished; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Checked without a further wait: by the time a seek reports that it is done, the layer must
    // already show its frame.
    EXPECT_EQ(shown(layer->contents()), "red");
    EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);
    advanceBy(1);
    EXPECT_NEAR(player->currentTime(), 0.3, 1e-9) << "paused: the time stays";
    // Without this reset the next wait would end at once on the previous seek's result.
    done = false;
    player->seek(1.5, [&](bool finished) { done = finished; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(shown(layer->contents()), "green") << "green after a seek to 1.5 s";

    // An overtaken seek finishes false; the controls' button plays and pauses the player.
    std::vector<bool> finishes;
    // Both seeks are issued without pumping in between, so the second overtakes the first. Each
    // completion still runs exactly once, the overtaken one first.
    player->seek(0.2, [&](bool finished) { finishes.push_back(finished); });
    player->seek(0.4, [&](bool finished) { finishes.push_back(finished); });
    ASSERT_TRUE(waitFor([&] { return finishes.size() == 2; }));
    EXPECT_EQ(finishes, (std::vector<bool>{false, true}));
    EXPECT_EQ(shown(layer->contents()), "red");
    controller->setShowsPlaybackControls(true);
    // Relies on the play button being the first subview of the controls; another type there gives
    // a null pointer and stops the test.
    auto button = std::dynamic_pointer_cast<Button>(controller->controlsView()->subviews().at(0));
    ASSERT_TRUE(button);
    button->sendActions(Control::TouchUpInside);
    EXPECT_EQ(player->rate(), 1);
    button->sendActions(Control::TouchUpInside);
    EXPECT_EQ(player->rate(), 0);
}

// The clock jumps ahead of the decoder, which runs in real time: showsCurrentFrame() never answers true
// while the layers show an older frame, and once it does they show the frame of the clock's time.
TEST_F(VideoPlayerTest, ShowsCurrentFrameOnlyOnceTheDecoderHasReachedTheClock) {
    auto player = VideoPlayer::create(VideoPlayerItem::create(URL::fileURL(movie.string())));
    auto layer = std::make_shared<Layer>();
    player->attachLayer(layer);
    EXPECT_FALSE(player->showsCurrentFrame()) << "still opening";
    ASSERT_TRUE(waitFor([&] { return player->showsCurrentFrame(); }));
    EXPECT_EQ(shown(layer->contents()), "red");

    // Playback resumes from where it was paused, so the times are 1.5 and then 1.5 + 0.3 = 1.8.
    // Both lie in the green second and short of the end at 2.
    for (double seconds : {1.5, 0.3}) {
        SCOPED_TRACE(seconds);
        player->play();
        advanceBy(seconds);
        player->pause();
        const double at = player->currentTime();
        // Whether the decoder has caught up at this point depends on real time, so either answer
        // is accepted. Only a true answer binds the layer to the right colour.
        if (player->showsCurrentFrame()) {
            EXPECT_EQ(shown(layer->contents()), at >= 1 ? "green" : "red");
        }
        ASSERT_TRUE(waitFor([&] { return player->showsCurrentFrame(); }));
        EXPECT_EQ(shown(layer->contents()), at >= 1 ? "green" : "red");
        EXPECT_EQ(player->currentTime(), at) << "waiting keeps the clock still";
    }
    player->seek(0.2);
    // Must be asked before anything is pumped, since pumping could let the seek finish.
    EXPECT_FALSE(player->showsCurrentFrame()) << "a seek's frame is not there yet";
    ASSERT_TRUE(waitFor([&] { return player->showsCurrentFrame(); }));
    EXPECT_EQ(shown(layer->contents()), "red");

    // Nothing to wait for without an item, or with one that failed.
    EXPECT_TRUE(VideoPlayer::create()->showsCurrentFrame());
    auto failed = VideoPlayer::create(VideoPlayerItem::create(URL::fileURL((dir / "missing.ogg").string())));
    ASSERT_TRUE(waitFor([&] { return failed->currentItem()->status() == Status::Failed; }));
    EXPECT_TRUE(failed->showsCurrentFrame());
}

TEST_F(VideoPlayerTest, RatesAreObservedAndTheEndComesBeforeThePause) {
    auto item = readyItem(URL::fileURL(movie.string()));
    auto player = VideoPlayer::create(item);
    observeRate(*player);
    player->play();
    // The rate is already 1, so this call must add no event.
    player->play();
    player->setRate(2);
    player->pause();
    EXPECT_EQ(events, (std::vector<std::string>{"rate 1.0", "rate 2.0", "rate 0.0"}))
        << "callbacks after each change, new values only";

    struct Case {
        double rate;
        double seconds; // until the end
    };
    // The wait is the duration divided by the rate: 2 / 1 = 2, 2 / 2 = 1 and 2 / 0.5 = 4 seconds
    // of clock time.
    for (const Case c : {Case{1, 2}, Case{2, 1}, Case{0.5, 4}}) {
        SCOPED_TRACE(c.rate);
        player->seek(0);
        // Cleared after the seek and before the rate is set, so the log starts with this round's
        // own rate change.
        events.clear();
        player->setRate(c.rate);
        advanceBy(c.seconds - 0.01);
        EXPECT_EQ(events.size(), 1u) << "not yet at the end";
        // Goes 0.01 s past the end. At rate 2 the clock alone would give 2 * 1.01 = 2.02, but the
        // item's time must stop at 2.
        advanceBy(0.02);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"rate " + std::to_string(c.rate).substr(0, 3), "end at 2.00", "rate 0.0"}))
            << "the notification, at the duration, before the rate becomes 0";
        EXPECT_NEAR(player->currentTime(), 2, 1e-9);
    }

    // A seek to 0 from the notification (as the page's video does) stays paused there.
    onEnd = [&](const std::shared_ptr<VideoPlayerItem>& ended) {
        EXPECT_EQ(ended, item);
        player->seek(0);
    };
    player->seek(1.5);
    events.clear();
    player->play();
    // Starting from 1.5, the end falls halfway through this step. The rest of the step must not
    // move the time on from the 0 that the hook sought to.
    advanceBy(1);
    EXPECT_EQ(events, (std::vector<std::string>{"rate 1.0", "end at 2.00", "rate 0.0"}));
    EXPECT_EQ(player->currentTime(), 0);
    // Longer than the whole movie, so a player that was still running would reach the end again
    // and log it.
    advanceBy(3);
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_EQ(events.size(), 3u) << "no second end";
    ASSERT_TRUE(waitFor([&] { return shown(item->currentFrame()) == "red"; })) << "the first frame again";
}

TEST_F(VideoPlayerTest, HttpFromALoopbackServerPlaysAndAServerThatClosesMidFileFails) {
    const std::string bytes = readFile(movie);
    ASSERT_GT(bytes.size(), 1000u);
    // The handlers below refer to the bytes without copying them. Declared after them, the server
    // is destroyed first, even when an ASSERT leaves the test early.
    zevtest::LoopbackServer server;
    // Each answer closes its connection: GStreamer's HTTP session outlives the items and would hold
    // idle connections open until the server's keep-alive time-out.
    server.handle("GET", "/movie.ogg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Connection", "close");
        res.set_content(bytes, "video/ogg");
    });
    // Claims the whole file, sends half of it and closes the connection.
    server.handle("GET", "/cut.ogg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Connection", "close");
        // The full size is announced as the length. The first call, at offset 0, writes up to the
        // half; the next starts at the half and returns false, which breaks off the answer.
        res.set_content_provider(bytes.size(), "video/ogg", [&](size_t offset, size_t, httplib::DataSink& sink) {
            const size_t half = bytes.size() / 2;
            if (offset < half) {
                sink.write(bytes.data() + offset, half - offset);
                return true;
            }
            return false;
        });
    });
    server.start();

    {
        auto item = readyItem(*URL::make(server.url() + "/movie.ogg"));
        EXPECT_NEAR(item->duration(), 2.0, 0.01);
        auto player = VideoPlayer::create(item);
        player->play();
        advanceBy(1.5);
        ASSERT_TRUE(waitFor([&] { return shown(item->currentFrame()) == "green"; }));

        auto cut = VideoPlayerItem::create(*URL::make(server.url() + "/cut.ogg"));
        std::vector<Status> heard;
        auto token = cut->observeStatus([&](Status status) { heard.push_back(status); });
        player->replaceCurrentItem(cut);
        player->seek(0);
        // 2.5 s is more than the movie's 2 s, so the clock moves past the half of the file that
        // was sent.
        advanceBy(2.5);
        ASSERT_TRUE(waitFor([&] { return cut->status() == Status::Failed; }));
        EXPECT_FALSE(cut->error().localizedDescription().empty());
        // Only the last status is checked: the half that arrives may or may not be enough for the
        // item to become ready before it fails.
        EXPECT_EQ(heard.back(), Status::Failed);
    }
    server.stop();
}

TEST_F(VideoPlayerTest, ObserversOfReplacedItemsAndReleasedPlayersNeverRun) {
    auto first = VideoPlayerItem::create(URL::fileURL(movie.string()));
    int firstHeard = 0;
    auto firstToken = first->observeStatus([&](Status) { ++firstHeard; });
    auto player = VideoPlayer::create(first);
    std::weak_ptr<VideoPlayerItem> firstGone = first;
    // Leaves the player as the only owner, so replacing the item must release it. The weak pointer
    // shows that neither the status token nor the player keeps it alive.
    first.reset();
    auto second = VideoPlayerItem::create(URL::fileURL(movie.string()));
    player->replaceCurrentItem(second);
    EXPECT_TRUE(firstGone.expired()) << "a replaced item the player held alone is released";
    ASSERT_TRUE(waitFor([&] { return second->status() == Status::ReadyToPlay; }));
    // Gives callbacks that are still queued for the released item a chance to run before the count
    // is checked.
    settle();
    EXPECT_EQ(firstHeard, 0) << "a released item's observers never run";
    // Invalidating must be harmless both after the observed item is gone and when repeated.
    firstToken->invalidate();
    firstToken->invalidate();

    // Tokens hold nothing of the player; once it is gone nothing it observed runs, its end included.
    int rates = 0;
    auto token = player->observeRate([&](double) { ++rates; });
    int statuses = 0;
    // The item is already ready and its status doesn't change again, so the count stays 0 to the
    // end of the test: subscribing does not report the present value.
    auto statusToken = second->observeStatus([&](Status) { ++statuses; });
    player->play();
    EXPECT_EQ(rates, 1);
    std::weak_ptr<VideoPlayer> playerGone = player;
    player.reset();
    EXPECT_TRUE(playerGone.expired());
    // Longer than the movie, so a player that lived on would reach its end and the fixture would
    // log it.
    advanceBy(3);
    EXPECT_EQ(rates, 1);
    EXPECT_TRUE(events.empty()) << "a released player posts no end";

    // An invalidated token stops its callback; the others go on.
    auto again = VideoPlayer::create(second);
    int kept = 0;
    int dropped = 0;
    auto keep = again->observeRate([&](double) { ++kept; });
    auto drop = again->observeRate([&](double) { ++dropped; });
    drop->invalidate();
    again->play();
    // The token object outlives play() and is dropped only before pause(), so the silence during
    // play() is due to invalidate() and not to the token's release. The other observer hears both
    // changes, hence 2.
    drop.reset();
    again->pause();
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(statuses, 0);
}

} // namespace
} // namespace platform
