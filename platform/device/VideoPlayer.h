#pragma once
// A player of one video item at a time, on the platform clock: its rate (play() 1, pause() 0, or any
// rate), the item's time moving with the media clock times the rate while the item is ready and the rate
// is above 0, seeking, and the frames it shows on the layers attached to it (the latest frame not after
// the current time, delivered on the main thread by a display link that runs only while playing, ticking
// no slower than the frames come, or while a seek, or the first frame, waits to be shown).
//
// Its end: one timer per player, set again at every change of rate, time, item or item status, fires
// when the item's time reaches its duration at a positive rate (a 10 s item at rate 2 ends 5 s after it
// starts). The item then posts VideoPlayerItem::didPlayToEndNotification (object: the item) on the main
// thread, and after that the player's rate becomes 0; a seek made while the notification is delivered
// (back to 0, say) so stays paused.
//
// Rate observers run on the main thread after each change of the rate, with the new rate. Main thread
// only. A player holds its item; the item and the tokens hold nothing of the player.

#include "platform/device/Observation.h"
#include "platform/device/ObserverList.h"
#include "platform/device/VideoPlayerItem.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class DisplayLink;
class Layer;
class Timer;

class VideoPlayer : public std::enable_shared_from_this<VideoPlayer> {
public:
    using RateCallback = std::function<void(double)>;
    // Finished is false when the seek was overtaken by another, or its item went or failed first.
    using SeekCompletion = std::function<void(bool finished)>;

    static std::shared_ptr<VideoPlayer> create(std::shared_ptr<VideoPlayerItem> item = nullptr);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    const std::shared_ptr<VideoPlayerItem>& currentItem() const { return item_; }
    // The new item starts where its own time is (0 for a new one), at the player's rate.
    void replaceCurrentItem(std::shared_ptr<VideoPlayerItem> item);

    double rate() const { return rate_; }
    void setRate(double rate);
    void play() { setRate(1); }
    void pause() { setRate(0); }
    // The current item's time, 0 without one.
    double currentTime() const;
    // Moves the item's time (kept within 0 and the duration) and shows the frame there; the completion
    // runs on the main thread, in a later turn, once that frame shows (or no frame follows).
    void seek(double time, SeekCompletion completion = {});

    std::shared_ptr<Observation> observeRate(RateCallback callback);

    // Brings the layers up to the frame of the current time with what has been decoded so far, and
    // answers whether they show it: false while the item is still opening, or the decoder (which runs on
    // its own, outside the platform clock) has not yet reached that time; true without an item or with a
    // failed one. A picture of the layers taken once it holds shows the same frame however fast the
    // decoding ran.
    bool showsCurrentFrame();

    // Layers that show the player's frames (held weakly); one attached gets the current frame at once.
    void attachLayer(const std::shared_ptr<Layer>& layer);
    void detachLayer(const Layer* layer);

    struct Key {
        explicit Key() = default;
    };
    explicit VideoPlayer(Key) {}

private:
    friend class VideoPlayerItem;

    // The item's news.
    void itemStatusChanged(VideoPlayerItem& item);
    void itemFramesArrived(VideoPlayerItem& item);

    bool isPlaying() const;
    // Sets the end timer again from the current state.
    void scheduleEnd();
    void reachEnd();
    // Starts or stops the display link as playing and waiting frames need it.
    void updateDisplayLink();
    void tick();
    // Shows the frame of the current time and finishes a seek that has found its frame.
    void refreshFrame();
    void showFrame(const std::shared_ptr<const Image>& image);
    void finishSeek(bool finished);

    std::shared_ptr<VideoPlayerItem> item_;
    double rate_ = 0;
    ObserverList<double> rateObservers_;
    std::shared_ptr<Timer> endTimer_;
    std::shared_ptr<DisplayLink> link_;
    SeekCompletion seekCompletion_;
    std::vector<std::weak_ptr<Layer>> layers_;
};

} // namespace platform
