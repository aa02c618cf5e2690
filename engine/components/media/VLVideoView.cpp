/*
 * The view stacks a poster image over a player view and turns what the player does into playback
 * states for one callback. Each accepted URL gets a new item and player; the old observers are
 * removed first, then new ones watch the rate, the item's status and its end. Posters load
 * asynchronously through the image loader handler and stay hidden until an image arrives; play
 * hides them again. Observers and asynchronous answers hold the view weakly, so they do nothing
 * once it is gone.
 */
#include "engine/components/media/VLVideoView.h"

#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLLoadingLog.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/device/VideoPlayer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/TapGestureRecognizer.h"

std::shared_ptr<VLVideoView> VLVideoView::create() {
    auto view = std::make_shared<VLVideoView>();
    // The player's view is added here and not in the constructor, so a view made without create
    // shows no video.
    view->addSubview(view->playerViewController_->view());
    return view;
}

VLVideoView::VLVideoView() : playerViewController_(platform::VideoPlayerViewController::create()) {}

VLVideoView::~VLVideoView() {
    vellSDKInstance_.reset();
    // The observers are registered with the player, its item and the shared notification center,
    // so they are taken back before the members go.
    stopObserving();
}

void VLVideoView::setFrame(const platform::Rect& frame) {
    View::setFrame(frame);
    // The child's frame is in this view's coordinates, so it starts at 0, 0. A frame at 10, 20 of
    // size 300 by 200 gives the player 0, 0, 300, 200.
    playerViewController_->view()->setFrame(platform::Rect(0, 0, frame.width(), frame.height()));
}

// ---- The video ------------------------------------------------------------------------------------

void VLVideoView::setURL(const std::optional<platform::URL>& url) {
    if (!url) {
        return;
    }
    std::optional<std::string> text = url->absoluteString();
    // The handler may replace the address or answer none. None leaves the current video in place,
    // as does text that does not parse as a URL.
    if (auto rewrite = VLSDKEngine::handlerForProtocol<VLURLRewriteProtocol>()) {
        text = rewrite->rewriteURL(*text, kVideoResourceType, vellSDKInstance());
    }
    if (!text) {
        return;
    }
    std::optional<platform::URL> target = platform::URL::make(*text);
    if (!target) {
        return;
    }
    // The old observers go before the item is replaced; otherwise the old video could still report
    // states as if they came from the new one.
    if (playerViewController_->player() && playerItem_) {
        stopObserving();
    }
    // A page plays files only from the folders the engine lets pages read; another file is a video that
    // cannot be played.
    if (target->isFileURL() && !VLResourceLoader::isAllowedFileURL(*target)) {
        VL_LOG_ERROR("VLVideoView, file URL outside the allowed folders: %@", VLLoadingLog::shortURL(*target));
        // With neither item nor player left, play and pause have nothing to act on until a later
        // URL is accepted.
        playerItem_.reset();
        playerViewController_->setPlayer(nullptr);
        std::weak_ptr<VLVideoView> weak = std::static_pointer_cast<VLVideoView>(shared_from_this());
        // The number marks this refusal. If a second URL is refused before the block runs, the
        // counter reads 2, the first block still holds 1 and stays silent, and only the second
        // reports. An accepted URL in between sets playerItem_, which silences both.
        const uint64_t refused = ++refusedURLs_;
        // Reported on a later turn of the main queue, because the component calls setURL before it
        // sets its state callback; a direct report would reach no one.
        platform::DispatchQueue::main()->async([weak, refused] {
            if (auto self = weak.lock(); self && refused == self->refusedURLs_ && !self->playerItem_) {
                self->report(kPlaybackFail);
            }
        });
        return;
    }
    playerItem_ = platform::VideoPlayerItem::create(*target);
    auto player = platform::VideoPlayer::create(playerItem_);
    playerViewController_->setPlayer(player);

    std::weak_ptr<VLVideoView> weak = std::static_pointer_cast<VLVideoView>(shared_from_this());
    // Only rates 0 and 1 are reported; a rate such as 0.5 or 2 gives no state. The returned
    // observation is kept so that stopObserving can end it.
    rateObservation_ = player->observeRate([weak](double rate) {
        if (auto self = weak.lock()) {
            if (rate == 0) {
                self->report(kPlaybackPause);
            } else if (rate == 1) {
                self->report(kPlaybackStart);
            }
        }
    });
    statusObservation_ = playerItem_->observeStatus([weak](platform::VideoPlayerItem::Status status) {
        if (auto self = weak.lock(); self && status == platform::VideoPlayerItem::Status::Failed) {
            self->report(kPlaybackFail);
        }
    });
    // The notification center is shared by all players, so the item is passed as the sender to
    // watch; the end of another video does not reach this view.
    endObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::VideoPlayerItem::didPlayToEndNotification, platform::Value::handle(playerItem_, "VideoPlayerItem"),
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                self->playFinish();
            }
        });
}

void VLVideoView::stopObserving() {
    // Each observer is checked and then cleared, so calling this twice, or before any URL was set,
    // does nothing.
    if (rateObservation_) {
        rateObservation_->invalidate();
        rateObservation_.reset();
    }
    if (statusObservation_) {
        statusObservation_->invalidate();
        statusObservation_.reset();
    }
    if (endObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(endObserver_);
        endObserver_.reset();
    }
}

void VLVideoView::report(int64_t state) {
    if (playbackStateChanged_) {
        playbackStateChanged_(state);
    }
}

void VLVideoView::setControlShow(bool show) {
    playerViewController_->setShowsPlaybackControls(show);
}

void VLVideoView::play() {
    // posterImageView creates the image view on first use, so play works before a poster was ever
    // set. The poster is hidden even when there is no player yet.
    posterImageView()->setHidden(true);
    if (const auto& player = playerViewController_->player()) {
        player->play();
    }
}

void VLVideoView::pause() {
    if (const auto& player = playerViewController_->player()) {
        player->pause();
    }
}

void VLVideoView::playFinish() {
    // The end is reported before the seek, so the page's handler is called while the player still
    // stands at the end.
    report(kPlaybackFinish);
    if (const auto& player = playerViewController_->player()) {
        // Back to the start; the player pauses itself after the end.
        player->seek(player->currentTime() * 0);
    }
}

// ---- The poster -----------------------------------------------------------------------------------

std::shared_ptr<VLImgLoaderProtocol> VLVideoView::imageLoader() {
    // Main thread only, like the views that ask.
    static std::shared_ptr<VLImgLoaderProtocol> loader;
    // The lookup is repeated until a handler is found. From then on every view uses that same
    // loader, even if another is registered later.
    if (!loader) {
        loader = VLHandlerFactory::handlerForProtocol<VLImgLoaderProtocol>();
    }
    return loader;
}

void VLVideoView::cancelImage() {
    // Clearing the operation makes a second call harmless.
    if (imageOperation_) {
        imageOperation_->cancel();
        imageOperation_.reset();
    }
}

void VLVideoView::setPosterURL(const std::optional<platform::URL>& url) {
    if (!url) {
        return;
    }
    // The previous download is cancelled first, so two posters do not load side by side when the
    // loader supports cancelling.
    cancelImage();
    auto loader = imageLoader();
    if (!loader) {
        return;
    }
    platform::Value userInfo = platform::Value::dictionary();
    if (auto instance = vellSDKInstance()) {
        userInfo = platform::Value::dictionary({{"instanceId", instance->instanceId()}});
    }
    // A loader that cannot cancel still answers; only the latest poster is shown.
    const uint64_t load = ++posterLoad_;
    std::weak_ptr<VLVideoView> weak = std::static_pointer_cast<VLVideoView>(shared_from_this());
    imageOperation_ = loader->downloadImageWithURL(
        url->absoluteString(), posterImageView()->frame(), userInfo,
        [weak, load](std::shared_ptr<const platform::Image> image, const platform::Error& error, bool) {
            // A failed download changes nothing: a poster already set stays, and otherwise the
            // image view remains hidden.
            if (error || !image) {
                return;
            }
            // The loader may answer on another thread, while posterLoad_ and the image view belong
            // to the main thread.
            platform::DispatchQueue::main()->async([weak, load, image] {
                auto self = weak.lock();
                // If poster 1 arrives after poster 2 was requested, load is 1 and posterLoad_ is
                // 2, so the late image is dropped.
                if (!self || load != self->posterLoad_) {
                    return;
                }
                auto poster = self->posterImageView();
                poster->setImage(image);
                poster->setHidden(false);
            });
        });
}

std::shared_ptr<platform::ImageView> VLVideoView::posterImageView() {
    if (!posterImageView_) {
        posterImageView_ = platform::ImageView::create();
        posterImageView_->setFrame(bounds());
        posterImageView_->setUserInteractionEnabled(true);
        auto tap = std::make_shared<platform::TapGestureRecognizer>();
        // The image view keeps the recognizer and this view keeps the image view; a strong capture
        // would close the circle and none of them would be freed.
        std::weak_ptr<VLVideoView> weak = std::static_pointer_cast<VLVideoView>(shared_from_this());
        tap->addTarget(weak, [weak](platform::GestureRecognizer&) {
            if (auto self = weak.lock()) {
                self->posterTapHandler();
            }
        });
        posterImageView_->addGestureRecognizer(tap);
        // Hidden until setPosterURL has an image, so an empty view does not cover the player or
        // take its touches.
        posterImageView_->setHidden(true);
        addSubview(posterImageView_);
        // The poster must lie above the player's view, which create added earlier, to cover the
        // video and receive the tap.
        bringSubviewToFront(posterImageView_);
    }
    return posterImageView_;
}

void VLVideoView::posterTapHandler() {
    // The component's handler calls play, which hides the poster. Without a handler a tap does
    // nothing.
    if (posterClickHandle_) {
        posterClickHandle_();
    }
}
