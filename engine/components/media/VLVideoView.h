#pragma once
// The view of the "video" component: a video player controller whose view always fills this view, the
// player and item of the current URL, and a poster image shown over the video until it plays. The view
// reports the playback states (below) to its owner and tells it of taps on the poster.
//
// Each new URL (after the URL-rewrite handler, as a video resource) replaces the item and the player; the
// observations of the previous ones (rate, status, the end of this item) are removed first, so a replaced
// player is never heard again. At its end the video reports "finished" and rests at time 0, paused. A
// file URL outside the folders the engine lets pages read is not played: it reports "failed".
//
// Main thread only. The view holds its page instance weakly.

#include "engine/component/image/VLImageOperationProtocol.h"
#include "engine/component/image/VLImgLoaderProtocol.h"
#include "platform/device/Observation.h"
#include "platform/device/VideoPlayerItem.h"
#include "platform/device/VideoPlayerViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class VLSDKInstance;

class VLVideoView : public platform::View {
public:
    // The states given to playbackStateChanged.
    enum PlaybackState : int64_t {
        kPlaybackStart = 0,  // the rate became exactly 1
        kPlaybackPause = 1,  // the rate became exactly 0
        kPlaybackFinish = 2, // the item played to its end
        kPlaybackFail = 3,   // the item failed
    };
    // The URL-rewrite handler's resource type of videos.
    static constexpr unsigned kVideoResourceType = 4;

    using PlaybackStateChanged = std::function<void(int64_t state)>;
    using PosterClickHandle = std::function<void()>;

    // The view with its player controller's view as a subview.
    static std::shared_ptr<VLVideoView> create();
    VLVideoView();
    // Clears the page instance and removes every observation, the end observer included.
    ~VLVideoView() override;

    // The controller's view fills the new bounds.
    void setFrame(const platform::Rect& frame) override;

    // A new item and player for the URL (none, or a rewrite answering none, changes nothing).
    void setURL(const std::optional<platform::URL>& url);
    // Loads the poster through the engine's image loader (nothing for none); shown once it arrives.
    void setPosterURL(const std::optional<platform::URL>& url);
    void setControlShow(bool show);
    // Hides the poster, then plays.
    void play();
    void pause();
    // The end of the current item: "finished", then back to time 0 (not restarted).
    void playFinish();
    void posterTapHandler();
    // Made on first use: the view's bounds, taps go to posterTapHandler, hidden, in front of the video.
    std::shared_ptr<platform::ImageView> posterImageView();
    // The handler registered for VLImgLoaderProtocol, kept for the whole process once found.
    static std::shared_ptr<VLImgLoaderProtocol> imageLoader();
    // Cancels and forgets the poster load in progress.
    void cancelImage();

    const PlaybackStateChanged& playbackStateChanged() const { return playbackStateChanged_; }
    void setPlaybackStateChanged(PlaybackStateChanged block) { playbackStateChanged_ = std::move(block); }
    const PosterClickHandle& posterClickHandle() const { return posterClickHandle_; }
    void setPosterClickHandle(PosterClickHandle block) { posterClickHandle_ = std::move(block); }
    const std::shared_ptr<platform::VideoPlayerViewController>& playerViewController() const {
        return playerViewController_;
    }
    const std::shared_ptr<platform::VideoPlayerItem>& playerItem() const { return playerItem_; }
    std::shared_ptr<VLSDKInstance> vellSDKInstance() const { return vellSDKInstance_.lock(); }
    void setVellSDKInstance(const std::shared_ptr<VLSDKInstance>& instance) { vellSDKInstance_ = instance; }
    const std::shared_ptr<VLImageOperationProtocol>& imageOperation() const { return imageOperation_; }

private:
    void report(int64_t state);
    void stopObserving();

    PlaybackStateChanged playbackStateChanged_;
    PosterClickHandle posterClickHandle_;
    std::shared_ptr<platform::VideoPlayerViewController> playerViewController_;
    std::shared_ptr<platform::VideoPlayerItem> playerItem_;
    // Weak: the page owns the view's component, which owns the view.
    std::weak_ptr<VLSDKInstance> vellSDKInstance_;
    std::shared_ptr<platform::ImageView> posterImageView_;
    std::shared_ptr<VLImageOperationProtocol> imageOperation_;
    // Counts the refused file URLs, so that only the latest one, not replaced since, reports its failure.
    uint64_t refusedURLs_ = 0;
    // Counts the poster loads, so that a load answering after a newer one began is not shown.
    uint64_t posterLoad_ = 0;

    std::shared_ptr<platform::Observation> rateObservation_;
    std::shared_ptr<platform::Observation> statusObservation_;
    std::shared_ptr<platform::NotificationCenter::Token> endObserver_;
};
