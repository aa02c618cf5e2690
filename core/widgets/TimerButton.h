#pragma once
// The round "skip" button of splash views: a track ring and a filling ring that fills from the top,
// clockwise, as the countdown runs in 0.1 s ticks; a tap and the end of the countdown both stop it and
// run the click callback. The countdown pauses while the application is inactive.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Path.h"
#include "platform/ui/Button.h"
#include "platform/ui/ShapeLayer.h"

#include <functional>
#include <memory>

class TimerButton : public platform::Button {
public:
    static std::shared_ptr<TimerButton> initWithFrame(const platform::Rect& frame);
    ~TimerButton() override;

    void touchCountDownButton();
    // Starts the countdown of `seconds` from an empty ring; a running countdown is dropped first.
    void startTime(double seconds);
    void pause();
    void resume();
    // Ring back to empty, the timer invalidated and dropped.
    void stop();
    void countdownButtonEnterBcakground(const platform::Notification& notification);
    void countdownButtonEnterForeground(const platform::Notification& notification);

    void setProgressColor(const platform::Color& color);
    void setProgressTrackColor(const platform::Color& color);
    void setProgressWidth(double width);
    const platform::Color& progressColor() const { return progressColor_; }
    const platform::Color& progressTrackColor() const { return progressTrackColor_; }
    double progressWidth() const { return progressWidth_; }
    platform::Point center() const { return center_; }

    const std::shared_ptr<platform::ShapeLayer>& backGroundLayer() const { return backGroundLayer_; }
    const std::shared_ptr<platform::ShapeLayer>& frontFillLayer() const { return frontFillLayer_; }
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    void setClickTimerBtn(std::function<void()> callback) { clickTimerBtn_ = std::move(callback); }

    void layoutSubviews() override;

private:
    void setUI();
    // The rings take the button's bounds and their circles; run when the bounds change (the drawing pass
    // of the platform's button), so a running countdown keeps its ring.
    void configProgressLayer();

    platform::Point center_;
    platform::Color progressColor_;
    platform::Color progressTrackColor_;
    double progressWidth_ = 2;
    std::shared_ptr<platform::ShapeLayer> backGroundLayer_;
    std::shared_ptr<platform::ShapeLayer> frontFillLayer_;
    platform::Path backGroundBezierPath_;
    platform::Path frontFillBezierPath_;
    std::shared_ptr<platform::Timer> timer_;
    std::function<void()> clickTimerBtn_;
    std::optional<platform::Rect> configuredBounds_;
};
