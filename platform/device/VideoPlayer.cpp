/*
 * Drives one item's frames onto the attached layers and stops the player when the item ends. The
 * end timer and the display link are derived from the current state by scheduleEnd and
 * updateDisplayLink, so both must run after a change of item, rate, time or status. Ticks of the
 * link and the item's news lead to refreshFrame, which picks the frame, shows it and completes a
 * waiting seek. Timer and link callbacks hold the player weakly, so neither keeps it alive.
 */
#include "platform/device/VideoPlayer.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<VideoPlayer> VideoPlayer::create(std::shared_ptr<VideoPlayerItem> item) {
    assertMainThread();
    auto player = std::make_shared<VideoPlayer>(Key());
    // Done after make_shared because weak_from_this() yields nothing inside a constructor, and the
    // item needs that link back to its player.
    player->replaceCurrentItem(std::move(item));
    return player;
}

VideoPlayer::~VideoPlayer() {
    if (endTimer_) {
        endTimer_->invalidate();
    }
    if (link_) {
        link_->invalidate();
    }
    if (item_) {
        item_->setTimelineRate(0);
    }
    if (seekCompletion_) {
        // Told in a later turn: nothing of the player is left to call into.
        DispatchQueue::main()->async([completion = std::move(seekCompletion_)] { completion(false); });
    }
}

void VideoPlayer::replaceCurrentItem(std::shared_ptr<VideoPlayerItem> item) {
    assertMainThread();
    if (item == item_) {
        return;
    }
    // A seek waiting on the old item can no longer find its frame, so it is told false before the
    // item changes.
    finishSeek(false);
    if (item_) {
        item_->setTimelineRate(0);
        item_->player_.reset();
    }
    item_ = std::move(item);
    if (item_) {
        // An item belongs to one player: it leaves the one it had.
        if (auto other = item_->player_.lock(); other && other.get() != this) {
            other->replaceCurrentItem(nullptr);
        }
        item_->player_ = weak_from_this();
        item_->setTimelineRate(rate_);
    }
    // Layers switch at once, to no picture if the new item has no frame yet, so the old item's
    // last frame does not linger.
    showFrame(item_ ? item_->currentFrame() : nullptr);
    scheduleEnd();
    updateDisplayLink();
    refreshFrame();
}

void VideoPlayer::setRate(double rate) {
    assertMainThread();
    // An unchanged rate returns early, so observers hear real changes only: play() while already
    // at rate 1 tells them nothing.
    if (!std::isfinite(rate) || rate == rate_) {
        return;
    }
    rate_ = rate;
    if (item_) {
        item_->setTimelineRate(rate);
    }
    scheduleEnd();
    updateDisplayLink();
    // Observers come last, when the timeline, timer and link already follow the new rate, so one
    // that calls setRate or seek works on a settled state.
    rateObservers_.notify(rate);
}

double VideoPlayer::currentTime() const {
    return item_ ? item_->currentTime() : 0;
}

void VideoPlayer::seek(double time, SeekCompletion completion) {
    assertMainThread();
    // The seek still waiting is overtaken: its completion hears false before the new one takes its
    // place.
    finishSeek(false);
    if (!item_ || item_->status() == VideoPlayerItem::Status::Failed || !std::isfinite(time)) {
        if (completion) {
            DispatchQueue::main()->async([completion = std::move(completion)] { completion(false); });
        }
        return;
    }
    seekCompletion_ = std::move(completion);
    item_->seekTo(time);
    scheduleEnd();
    // The frame is looked for from the next turn on (the display link, or the decoder's news), so that
    // the completion never runs inside this call and a seek asked in the same turn overtakes this one.
    updateDisplayLink();
}

std::shared_ptr<Observation> VideoPlayer::observeRate(RateCallback callback) {
    assertMainThread();
    return rateObservers_.add(std::move(callback));
}

void VideoPlayer::attachLayer(const std::shared_ptr<Layer>& layer) {
    assertMainThread();
    if (!layer) {
        return;
    }
    // Removing the layer first keeps a layer attached twice from being listed twice.
    detachLayer(layer.get());
    layers_.push_back(layer);
    layer->setContents(item_ ? item_->currentFrame() : nullptr);
}

void VideoPlayer::detachLayer(const Layer* layer) {
    assertMainThread();
    std::erase_if(layers_, [layer](const std::weak_ptr<Layer>& weak) {
        auto strong = weak.lock();
        // Entries whose layer is gone are dropped along the way.
        return !strong || strong.get() == layer;
    });
}

bool VideoPlayer::isPlaying() const {
    // A positive rate alone is not playing: the item must also be ready, so play() on an item
    // still opening takes effect when its status changes.
    return item_ && item_->status() == VideoPlayerItem::Status::ReadyToPlay && rate_ > 0;
}

void VideoPlayer::itemStatusChanged(VideoPlayerItem& item) {
    // News from an item this player no longer holds is ignored.
    if (&item != item_.get()) {
        return;
    }
    if (item.status() == VideoPlayerItem::Status::Failed) {
        finishSeek(false);
    }
    scheduleEnd();
    updateDisplayLink();
    refreshFrame();
}

void VideoPlayer::itemFramesArrived(VideoPlayerItem& item) {
    if (&item == item_.get()) {
        refreshFrame();
    }
}

void VideoPlayer::scheduleEnd() {
    if (endTimer_) {
        endTimer_->invalidate();
        endTimer_.reset();
    }
    // Without a finite duration no end can be worked out, so no timer is set.
    if (!isPlaying() || !std::isfinite(item_->duration())) {
        return;
    }
    // Item time left divided by the rate gives clock seconds: a 10 s item at 4 s with rate 2 ends
    // in 3 s. An item already at or past its end gets 0, not a negative delay. isPlaying() has
    // ruled out a rate of 0.
    const double delay = std::max(0.0, (item_->duration() - item_->currentTime()) / rate_);
    std::weak_ptr<VideoPlayer> weak = weak_from_this();
    endTimer_ = Timer::create(delay, false, [weak](Timer&) {
        if (auto player = weak.lock()) {
            player->reachEnd();
        }
    });
    RunLoop::main()->addTimer(endTimer_);
}

void VideoPlayer::reachEnd() {
    endTimer_.reset();
    if (!isPlaying()) {
        return;
    }
    // The item rests at its end (the last frame shown), tells of it, and then the player pauses.
    std::shared_ptr<VideoPlayerItem> item = item_;
    item->setTime(item->duration());
    refreshFrame();
    NotificationCenter::defaultCenter().post(VideoPlayerItem::didPlayToEndNotification,
                                             Value::handle(item, "VideoPlayerItem"));
    // Through scheduleEnd this also cancels an end timer that a seek made during the notification
    // may have set.
    setRate(0);
}

void VideoPlayer::updateDisplayLink() {
    // A paused player keeps the link while a frame is awaited; otherwise a seek made at rate 0
    // would get no ticks to look for its frame.
    const bool needed =
        isPlaying() || (item_ && item_->status() == VideoPlayerItem::Status::ReadyToPlay && item_->awaitingFrame());
    if (needed && !link_) {
        std::weak_ptr<VideoPlayer> weak = weak_from_this();
        link_ = DisplayLink::create([weak](DisplayLink&) {
            if (auto player = weak.lock()) {
                player->tick();
            }
        });
        link_->addToRunLoop(RunLoop::main());
    } else if (!needed && link_) {
        link_->invalidate();
        link_.reset();
    }
    if (link_) {
        // While playing, ticks need come no faster than the frames do (a 2 frames-a-second video at rate 1
        // wakes the main thread twice a second, not 60 times); a seek's frame is looked for at every tick.
        int interval = 1;
        const double framesPerSecond = item_->frameRate_ * rate_;
        if (isPlaying() && !item_->awaitingFrame() && framesPerSecond > 0) {
            // The division is cut to a whole number, so ticks err towards too many: with 60 a
            // second, 24 frames a second gives 2.5 and thus every 2nd tick. Above 60 it gives 0,
            // which max raises to 1.
            interval = std::max(1, static_cast<int>(DisplayLink::kFramesPerSecond / framesPerSecond));
        }
        if (link_->frameInterval() != interval) {
            link_->setFrameInterval(interval);
        }
    }
}

void VideoPlayer::tick() {
    refreshFrame();
    // The refresh may have found the awaited frame, so the link is stopped or slowed here.
    updateDisplayLink();
}

void VideoPlayer::refreshFrame() {
    if (!item_) {
        return;
    }
    // Read before updateFrame, which may end the wait; a seek finishes only on that change from
    // waiting to not waiting.
    const bool awaiting = item_->awaitingFrame();
    // updateFrame stands first in the condition so that it runs even with no layers, letting a
    // seek finish when nothing displays it.
    if (item_->updateFrame(item_->currentTime()) && !layers_.empty()) {
        showFrame(item_->currentFrame());
    }
    if (awaiting && !item_->awaitingFrame()) {
        finishSeek(true);
    }
}

bool VideoPlayer::showsCurrentFrame() {
    assertMainThread();
    // Nothing more will come in these cases, so a caller polling for true does not wait forever.
    if (!item_ || item_->status() == VideoPlayerItem::Status::Failed) {
        return true;
    }
    if (item_->status() != VideoPlayerItem::Status::ReadyToPlay) {
        return false;
    }
    refreshFrame();
    return item_->reachedTime(item_->currentTime());
}

void VideoPlayer::showFrame(const std::shared_ptr<const Image>& image) {
    // One pass both sets the picture and removes layers that no longer exist.
    std::erase_if(layers_, [&image](const std::weak_ptr<Layer>& weak) {
        auto layer = weak.lock();
        if (layer) {
            layer->setContents(image);
        }
        return !layer;
    });
}

void VideoPlayer::finishSeek(bool finished) {
    if (seekCompletion_) {
        // Moved out and cleared before the call, so a completion that starts another seek can
        // store its own without being overwritten or called twice.
        SeekCompletion completion = std::move(seekCompletion_);
        seekCompletion_ = nullptr;
        completion(finished);
    }
}

} // namespace platform
