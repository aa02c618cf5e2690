#pragma once
// The controller that shows a video player: its view fills its frame with the player's current frame
// (the whole frame inside the view, aspect kept, on black) and, while showsPlaybackControls is on (the
// default), a controls bar along the bottom with a play/pause button for the player. The controller
// holds its player.
//
// Main thread only.

#include "platform/device/VideoPlayer.h"
#include "platform/ui/ViewController.h"

#include <memory>

namespace platform {

class Button;

class VideoPlayerViewController : public ViewController {
public:
    static constexpr double kControlsHeight = 44;

    static std::shared_ptr<VideoPlayerViewController> create();
    VideoPlayerViewController();
    ~VideoPlayerViewController() override;

    const std::shared_ptr<VideoPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<VideoPlayer> player);
    bool showsPlaybackControls() const { return showsControls_; }
    void setShowsPlaybackControls(bool shows);

    // The view the frames show in, and the controls bar (hidden while the controls are off).
    std::shared_ptr<View> videoView();
    std::shared_ptr<View> controlsView();

    void loadView() override;

private:
    void refreshControls();

    std::shared_ptr<VideoPlayer> player_;
    std::shared_ptr<Observation> rateObservation_;
    bool showsControls_ = true;
    std::shared_ptr<View> videoView_;
    std::shared_ptr<View> controls_;
    std::shared_ptr<Button> playButton_;
};

} // namespace platform
