#pragma once
// The component's own recogniser behind "touchstart", "touchmove", "touchend", "touchcancel", the
// "active" pseudo class and stop propagation. It never takes touches from anyone (it does not cancel touches
// in the view and recognises together with every other recogniser): it reports each touch phase to its
// component in page units, counts the touches down on it and ends once the last one leaves. Main thread.

#include "platform/ui/GestureRecognizer.h"

#include <cstdint>
#include <memory>

class VLComponent;

class VLTouchGestureRecognizer : public platform::GestureRecognizer {
public:
    // A recogniser with no component; the target and action are ignored.
    VLTouchGestureRecognizer(std::weak_ptr<void> target, Action action);
    explicit VLTouchGestureRecognizer(std::weak_ptr<VLComponent> component);
    static std::shared_ptr<VLTouchGestureRecognizer> initWithComponent(const std::shared_ptr<VLComponent>& component);

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

    // Fires the event on the component with {"changedTouches": a description with "force" per touch};
    // touches without an identifier get the next one of this recogniser.
    void fireTouchEvent(const std::string& name, const platform::TouchSet& touches);
    void recoveryPseudoStyles(const platform::Value& styles);
    // Its own (empty) action.
    void touchResponse(platform::GestureRecognizer& recognizer);

    std::shared_ptr<VLComponent> component() const { return component_.lock(); }
    bool listenTouchStart() const { return listenTouchStart_; }
    void setListenTouchStart(bool listen) { listenTouchStart_ = listen; }
    bool listenTouchMove() const { return listenTouchMove_; }
    void setListenTouchMove(bool listen) { listenTouchMove_ = listen; }
    bool listenTouchEnd() const { return listenTouchEnd_; }
    void setListenTouchEnd(bool listen) { listenTouchEnd_ = listen; }
    bool listenTouchCancel() const { return listenTouchCancel_; }
    void setListenTouchCancel(bool listen) { listenTouchCancel_ = listen; }
    bool listenPseudoTouch() const { return listenPseudoTouch_; }
    void setListenPseudoTouch(bool listen) { listenPseudoTouch_ = listen; }
    int64_t activeTouches() const { return activeTouches_; }
    void setActiveTouches(int64_t count) { activeTouches_ = count; }

private:
    void touchesLeft(const platform::TouchSet& touches, const char* eventName, bool listening);

    std::weak_ptr<VLComponent> component_;
    uint64_t touchIdentifier_ = 0;
    bool listenTouchStart_ = false;
    bool listenTouchMove_ = false;
    bool listenTouchEnd_ = false;
    bool listenTouchCancel_ = false;
    bool listenPseudoTouch_ = false;
    int64_t activeTouches_ = 0;
};
