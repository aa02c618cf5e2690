/*
 * Runs a skip countdown whose only progress record is the stroke end of the front ring. A button
 * is built through initWithFrame, which creates the layers that the setters and layout code
 * dereference. startTime then drives a repeating timer that lengthens the stroke tick by tick, and
 * a full ring takes the same route as a tap: touchCountDownButton, which stops and then calls the
 * owner's callback. Application notifications pause and resume that same timer, and a change of
 * bounds rebuilds both rings.
 */
#include "core/widgets/TimerButton.h"

#include "core/extension/NSTimerBlock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transaction.h"

#include <numbers>

std::shared_ptr<TimerButton> TimerButton::initWithFrame(const platform::Rect& frame) {
    auto button = std::make_shared<TimerButton>();
    button->setFrame(frame);
    // Setup runs here and not in a constructor because setUI calls shared_from_this, which needs a
    // shared_ptr that already owns the button.
    button->setUI();
    return button;
}

TimerButton::~TimerButton() {
    if (timer_) {
        timer_->invalidate();
    }
    // setUI registers both observers with this as their owner, so one call drops the two.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void TimerButton::setUI() {
    std::weak_ptr<TimerButton> weakSelf = std::static_pointer_cast<TimerButton>(shared_from_this());
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        platform::Application::kWillResignActiveNotification, platform::Value(),
        [weakSelf](const platform::Notification& note) {
            if (auto self = weakSelf.lock()) {
                self->countdownButtonEnterBcakground(note);
            }
        },
        nullptr, this);
    center.addObserver(
        platform::Application::kDidBecomeActiveNotification, platform::Value(),
        [weakSelf](const platform::Notification& note) {
            if (auto self = weakSelf.lock()) {
                self->countdownButtonEnterForeground(note);
            }
        },
        nullptr, this);

    backGroundLayer_ = platform::ShapeLayer::create();
    backGroundLayer_->setFillColor(std::nullopt);
    frontFillLayer_ = platform::ShapeLayer::create();
    frontFillLayer_->setFillColor(std::nullopt);
    frontFillLayer_->setLineJoin(platform::LineJoin::Round);
    progressColor_ = platform::Color::rgba(52 / 255.0, 168 / 255.0, 158 / 255.0, 1);
    progressTrackColor_ = platform::Color::gray();
    backGroundLayer_->setStrokeColor(progressTrackColor_);
    frontFillLayer_->setStrokeColor(progressColor_);
    setBackgroundColor(platform::Color::gray());
    // Needs both layers to exist already, since the setter writes the width straight to them.
    setProgressWidth(2);
    layer()->setCornerRadius(frame().size.width / 2);
    setClipsToBounds(true);
    setTitle("跳过");
    setTitleColor(platform::Color::white());
    titleLabel()->setFont(platform::Font::systemFont(12));
    addTarget(
        weakSelf,
        [weakSelf](platform::Button&) {
            if (auto self = weakSelf.lock()) {
                self->touchCountDownButton();
            }
        },
        platform::Button::TouchUpInside);
    configProgressLayer();
}

void TimerButton::layoutSubviews() {
    platform::Button::layoutSubviews();
    // Rebuilding empties the ring, and with it the countdown's progress, so layout passes with
    // unchanged bounds must not reach it.
    if (!configuredBounds_ || !(*configuredBounds_ == bounds())) {
        configProgressLayer();
    }
}

void TimerButton::configProgressLayer() {
    const platform::Rect box = bounds();
    configuredBounds_ = box;
    backGroundLayer_->setFrame(box);
    frontFillLayer_->setFrame(box);
    center_ = platform::Point{box.size.width / 2, box.size.height / 2};
    const double radius = box.size.width / 2;
    backGroundBezierPath_ = platform::Path();
    backGroundBezierPath_.addArc(center_, radius, 0, 2 * std::numbers::pi, true);
    frontFillBezierPath_ = platform::Path();
    // Starts at -π/2, the top, and makes one full turn, so a stroke end of 0.25 reaches 3 o'clock.
    frontFillBezierPath_.addArc(center_, radius, -std::numbers::pi / 2, 3 * std::numbers::pi / 2, true);
    backGroundLayer_->setPath(backGroundBezierPath_);
    frontFillLayer_->setPath(frontFillBezierPath_);
    frontFillLayer_->setStrokeStart(0);
    frontFillLayer_->setStrokeEnd(0);
    // Later rebuilds find the layers attached and add nothing. The track goes in first so that the
    // filling ring is drawn over it.
    if (!backGroundLayer_->superlayer()) {
        layer()->addSublayer(backGroundLayer_);
    }
    if (!frontFillLayer_->superlayer()) {
        layer()->addSublayer(frontFillLayer_);
    }
}

void TimerButton::touchCountDownButton() {
    // Stopping comes first so that a callback which calls startTime keeps its new countdown.
    stop();
    if (clickTimerBtn_) {
        // Calls a copy, so the callback may replace clickTimerBtn_ while it runs.
        auto callback = clickTimerBtn_;
        callback();
    }
}

void TimerButton::startTime(double seconds) {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    // Actions are off so that the ring jumps to empty instead of animating back.
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    frontFillLayer_->setStrokeEnd(0);
    platform::Transaction::commit();
    // Share of the ring per tick: 5 seconds give 1 / 50 = 0.02, so 50 ticks fill the ring and the
    // 51st ends the countdown, at about 5.1 s.
    const double step = 1 / (seconds / 0.1);
    // The button owns the timer and the timer holds this closure, so a strong capture would form a
    // cycle and the destructor would not run.
    std::weak_ptr<TimerButton> weakSelf = std::static_pointer_cast<TimerButton>(shared_from_this());
    timer_ = NSTimerBlock::pelk_scheduledTimerWithTimeInterval(
        static_cast<double>(0.1f),
        [weakSelf, step](platform::Timer&) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            // The steps add up to 1 only within rounding; a ring that short of full by less than that is full.
            if (self->frontFillLayer_->strokeEnd() >= 1 - 1e-9) {
                self->touchCountDownButton();
            } else {
                self->frontFillLayer_->setStrokeEnd(self->frontFillLayer_->strokeEnd() + step);
            }
        },
        true);
}

void TimerButton::pause() {
    if (timer_ && timer_->isValid()) {
        timer_->pause();
    }
}

void TimerButton::resume() {
    // Without a running countdown this does nothing, so becoming active before startTime or after
    // stop has no effect.
    if (timer_ && timer_->isValid()) {
        timer_->resumeNow();
    }
}

void TimerButton::stop() {
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    frontFillLayer_->setStrokeEnd(0);
    platform::Transaction::commit();
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void TimerButton::countdownButtonEnterBcakground(const platform::Notification&) {
    pause();
}

void TimerButton::countdownButtonEnterForeground(const platform::Notification&) {
    resume();
}

void TimerButton::setProgressColor(const platform::Color& color) {
    progressColor_ = color;
    frontFillLayer_->setStrokeColor(color);
}

void TimerButton::setProgressTrackColor(const platform::Color& color) {
    progressTrackColor_ = color;
    backGroundLayer_->setStrokeColor(color);
}

void TimerButton::setProgressWidth(double width) {
    progressWidth_ = width;
    backGroundLayer_->setLineWidth(width);
    frontFillLayer_->setLineWidth(width);
}
