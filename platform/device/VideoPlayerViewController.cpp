/*
 * Shows a player's video with a Play/Pause button along the bottom. The player and the views can
 * arrive in either order: loadView and setPlayer each attach the video layer if the other has
 * already run. A tap only changes the player; the button's title follows through the rate
 * observation, which leads to refreshControls.
 */
#include "platform/device/VideoPlayerViewController.h"

#include "platform/foundation/Screen.h"
#include "platform/ui/Button.h"
#include "platform/ui/MainThread.h"

namespace platform {

namespace {

// The controller's view: the video fills it, the controls lie along its bottom.
class PlayerView : public View {
public:
    // Weak and empty until loadView fills them in; a layout before that moves nothing.
    std::weak_ptr<View> video;
    std::weak_ptr<View> controls;

    void layoutSubviews() override {
        const Rect b = bounds();
        if (auto v = video.lock()) {
            v->setFrame(b);
        }
        if (auto c = controls.lock()) {
            const double h = VideoPlayerViewController::kControlsHeight;
            // Measured up from the bottom edge: if h were 50 and the bounds ended at y = 600, the
            // bar would start at 550.
            c->setFrame(Rect(b.minX(), b.maxY() - h, b.width(), h));
        }
    }
};

} // namespace

std::shared_ptr<VideoPlayerViewController> VideoPlayerViewController::create() {
    return std::make_shared<VideoPlayerViewController>();
}

VideoPlayerViewController::VideoPlayerViewController() = default;

// The player is shared and may outlive this controller, so the layer is taken off it here.
VideoPlayerViewController::~VideoPlayerViewController() {
    if (player_ && videoView_) {
        player_->detachLayer(videoView_->layer().get());
    }
}

void VideoPlayerViewController::loadView() {
    auto view = std::make_shared<PlayerView>();
    view->setBackgroundColor(Color::black());
    videoView_ = View::create();
    videoView_->setUserInteractionEnabled(false);
    videoView_->layer()->setContentsGravity(ContentsGravity::ResizeAspect);
    view->addSubview(videoView_);
    controls_ = View::create();
    controls_->setBackgroundColor(Color::white(0.1, 0.6));
    playButton_ = Button::create(Rect(0, 0, 64, kControlsHeight));
    // The button is held by the controller, so a strong capture in its action would make a cycle.
    std::weak_ptr<VideoPlayerViewController> weak =
        std::static_pointer_cast<VideoPlayerViewController>(shared_from_this());
    playButton_->addAction(
        [weak](Control&) {
            auto controller = weak.lock();
            if (!controller || !controller->player_) {
                return;
            }
            if (controller->player_->rate() > 0) {
                controller->player_->pause();
            } else {
                controller->player_->play();
            }
        },
        Control::TouchUpInside);
    controls_->addSubview(playButton_);
    view->addSubview(controls_);
    view->video = videoView_;
    view->controls = controls_;
    Screen::Size screen = Screen::main().bounds();
    view->setFrame(Rect(0, 0, screen.width, screen.height));
    setView(view);
    // A player set before the views existed could not be given the layer then.
    if (player_) {
        player_->attachLayer(videoView_->layer());
    }
    refreshControls();
}

std::shared_ptr<View> VideoPlayerViewController::videoView() {
    // The result is ignored: the call is for loadView, the one place that sets videoView_.
    view();
    return videoView_;
}

std::shared_ptr<View> VideoPlayerViewController::controlsView() {
    view();
    return controls_;
}

void VideoPlayerViewController::setPlayer(std::shared_ptr<VideoPlayer> player) {
    assertMainThread();
    if (player == player_) {
        return;
    }
    // Must come before player_ is replaced, while the old player can still be reached.
    if (player_ && videoView_) {
        player_->detachLayer(videoView_->layer().get());
    }
    rateObservation_.reset();
    player_ = std::move(player);
    if (player_) {
        if (videoView_) {
            player_->attachLayer(videoView_->layer());
        }
        std::weak_ptr<VideoPlayerViewController> weak =
            std::static_pointer_cast<VideoPlayerViewController>(shared_from_this());
        rateObservation_ = player_->observeRate([weak](double) {
            if (auto controller = weak.lock()) {
                controller->refreshControls();
            }
        });
    } else if (videoView_) {
        // No new player will replace the last picture, so it is cleared here.
        videoView_->layer()->setContents(nullptr);
    }
    refreshControls();
}

void VideoPlayerViewController::setShowsPlaybackControls(bool shows) {
    assertMainThread();
    showsControls_ = shows;
    refreshControls();
}

void VideoPlayerViewController::refreshControls() {
    // Settings made before loading are picked up by loadView's own call.
    if (!controls_) {
        return;
    }
    controls_->setHidden(!showsControls_);
    // The same test as the tap's, so the title names what a tap will do; with no player it reads
    // "Play".
    playButton_->setTitle(player_ && player_->rate() > 0 ? "Pause" : "Play");
}

} // namespace platform
