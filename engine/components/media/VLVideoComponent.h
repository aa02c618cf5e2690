#pragma once
// The "video" component: plays the video of "src" in a VLVideoView, with the poster of "poster" over it
// until it plays, the player's controls when "controls" is there (and not "nocontrols"), playing at once
// for "autoPlay" and as the page's "playStatus" ("play" or "pause", in any case) says. It fires "start"
// (rate 1), "pause" (rate 0), "finish" (the end; the video then rests paused at time 0) and "fail" (the
// item cannot be played), with no parameters of their own. No script methods: pages drive it through
// "playStatus".
//
// Threads: created on the component thread; the view, updates and the player on the main thread.

#include "engine/component/base/VLComponent.h"
#include "platform/foundation/URL.h"

#include <memory>
#include <optional>

class VLVideoView;

class VLVideoComponent : public VLComponent {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    // Each attribute only when the update carries it.
    void updateAttributes(const platform::Value& attributes) override;

    bool autoPlay() const { return autoPlay_; }
    bool playStatus() const { return playStatus_; }
    bool showControl() const { return showControl_; }
    std::shared_ptr<VLVideoView> videoView() const { return videoView_.lock(); }
    const std::optional<platform::URL>& videoURL() const { return videoURL_; }
    const std::optional<platform::URL>& posterURL() const { return posterURL_; }

    // The event of a playback state: "start", "pause", "finish", "fail"; none for another number.
    static const char* eventForPlaybackState(int64_t state);

private:
    std::shared_ptr<VLVideoComponent> self();
    // "play" gives true, "pause" false, anything else none (the case of the letters does not matter).
    static std::optional<bool> playStatusOf(const platform::Value& value);
    // Shown for any text but "nocontrols"; a value that is no text (the attribute gone) hides them.
    static bool controlsShownBy(const platform::Value& value);
    static std::optional<platform::URL> urlOf(const platform::Value& value);

    bool autoPlay_ = false;
    bool playStatus_ = false;
    bool showControl_ = false;
    std::weak_ptr<VLVideoView> videoView_;
    std::optional<platform::URL> videoURL_;
    std::optional<platform::URL> posterURL_;
};
