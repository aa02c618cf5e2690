#pragma once
// A video to play, from a file or http(s) URL, decoded by GStreamer: `uridecodebin ! videoconvert !
// appsink` into BGRA frames (audio is dropped). GStreamer only decodes, as fast as it can into a small
// bounded queue, without a clock; which frame shows is chosen by the item's player from its own time (on
// platform::Clock): the latest frame whose time is not after the current time. So virtual time drives
// playback in tests, however fast the decoding runs.
//
// The status is unknown until the media has been opened and its first frame decoded (then ready to
// play, with the duration), or failed, with an Error carrying GStreamer's message, when the URL cannot be
// read or decoded (including media that needs a decoder the machine lacks). Status observers run on the
// main thread after the change, with the new status.
//
// At its end (the duration, played at a positive rate) the item posts didPlayToEndNotification with
// itself as the object; its player then pauses (VideoPlayer.h). A released item stops its decoding.
//
// Main thread only. Every URL given to an item is recorded.

#include "platform/device/Observation.h"
#include "platform/device/ObserverList.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class VideoPlayer;

class VideoPlayerItem : public std::enable_shared_from_this<VideoPlayerItem> {
public:
    // The platform's numbers.
    enum class Status {
        Unknown = 0,
        ReadyToPlay = 1,
        Failed = 2,
    };
    static constexpr const char* didPlayToEndNotification = "AVPlayerItemDidPlayToEndTimeNotification";
    static constexpr const char* kErrorDomain = "platform.video";
    enum ErrorCode {
        kUnsupportedURL = 1, // not a file or http(s) URL
        kUnreadable = 2,     // the media could not be read (missing file, network failure)
        kUndecodable = 3,    // not media, damaged, or needing a decoder the machine lacks
        kUnavailable = 4,    // GStreamer itself could not start
    };
    using StatusCallback = std::function<void(Status)>;

    static std::shared_ptr<VideoPlayerItem> create(const URL& url);
    ~VideoPlayerItem();
    VideoPlayerItem(const VideoPlayerItem&) = delete;
    VideoPlayerItem& operator=(const VideoPlayerItem&) = delete;

    const URL& url() const { return url_; }
    Status status() const { return status_; }
    // The failure, once failed.
    const Error& error() const { return error_; }
    // Seconds; NaN until known.
    double duration() const { return duration_; }
    // Seconds from the start: moves with the clock times the player's rate while ready and the rate is
    // above 0, up to the duration.
    double currentTime() const;
    // The frame shown now, none before the first.
    std::shared_ptr<const Image> currentFrame() const;

    std::shared_ptr<Observation> observeStatus(StatusCallback callback);

    // Starts GStreamer (once; any thread) and loads the elements every item's pipeline is made of, so
    // that the first item made does not wait for them. Items behave the same either way.
    static void startFramework();

    static std::vector<std::string> recordedURLs();
    static void clearRecords();

    struct Bridge;
    struct Key {
        explicit Key() = default;
    };
    VideoPlayerItem(Key, URL url);

private:
    friend class VideoPlayer;
    struct Pipeline;
    struct Sample;

    void start();
    // GStreamer's news, on the main thread.
    void prerolled();
    void durationChanged();
    void readFrameRate();
    void failed(int64_t code, const std::string& message);
    void samplesArrived();
    void setStatus(Status status);
    // Tells the player, then the observers, of the status now.
    void announceStatus();

    // For the player.
    void setTimelineRate(double rate);
    void setTime(double time);
    // Asks GStreamer for the frames from `time` on (a flushing seek, off the main thread); kept for the
    // moment the item is ready.
    void seekTo(double time);
    // Pulls decoded frames up to `time` and shows the latest not after it; true when the shown frame
    // changed.
    bool updateFrame(double time);
    // A seek (or the first frame) has not shown its frame yet.
    bool awaitingFrame() const { return awaitingFrame_; }
    // The frame shown is the latest at `time`: the next decoded one lies after it, or none follows.
    bool reachedTime(double time) const;
    void flushFrames();

    const URL url_;
    Status status_ = Status::Unknown;
    Error error_;
    double duration_;
    // Frames a second, 0 when the media does not say.
    double frameRate_ = 0;
    std::unique_ptr<Pipeline> pipeline_;
    std::shared_ptr<Bridge> bridge_;
    ObserverList<Status> statusObservers_;
    std::weak_ptr<VideoPlayer> player_;

    // The timeline: the time at the anchor's media time, and the rate it moves at from there.
    double anchorTime_ = 0;
    double anchorMedia_ = 0;
    double rate_ = 0;

    std::optional<double> pendingSeek_;
    // The seeks asked of GStreamer so far.
    uint64_t seekNumber_ = 0;
    bool awaitingFrame_ = true;
    std::unique_ptr<Sample> next_;
    // The frame shown: its decoded sample until it is first asked for as a picture.
    mutable std::unique_ptr<Sample> shown_;
    mutable std::shared_ptr<const Image> shownImage_;
};

} // namespace platform
