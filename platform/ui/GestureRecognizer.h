#pragma once
// A gesture recogniser: watches the touches of its view (and of the view's descendants) before the views
// do, and moves through the states possible → began → changed… → ended (continuous gestures) or possible
// → ended (discrete ones), or to failed or cancelled. Targets hear every state from began on. The rules
// between recognisers that share touches:
// - one that recognises makes the others that are still possible fail, and one cannot begin while another
//   is recognising, unless a delegate of either answers shouldRecognizeSimultaneously;
// - one that requires another to fail (requireToFail, or a delegate's answer) waits in the possible state
//   while the other may still recognise, recognises when it fails, and fails when it recognises;
// - shouldBegin (the delegate's) can refuse the move out of possible, which then fails;
// - a recogniser that recognises with cancelsTouchesInView sends touchesCancelled to the view for its
//   touches, and the view hears nothing more of them.
// After its last touch is lifted a recogniser in a final state resets to possible; one still possible then
// fails first (unless it waits for another to fail). Subclasses override the touch phases and set the state.
//
// Main thread only.

#include "platform/graphics/Point.h"
#include "platform/ui/AssociatedValues.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Event;
class GestureRecognizer;
class Touch;

// Optional answers about one recogniser; every default lets the platform's rules stand.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other) {
        (void)recognizer;
        (void)other;
        return false;
    }
    virtual bool shouldRequireFailureOf(GestureRecognizer& recognizer, GestureRecognizer& other) {
        (void)recognizer;
        (void)other;
        return false;
    }
    virtual bool shouldBeRequiredToFailBy(GestureRecognizer& recognizer, GestureRecognizer& other) {
        (void)recognizer;
        (void)other;
        return false;
    }
    // Asked once per touch, at touch-down; a refused touch never reaches the recogniser.
    virtual bool shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) {
        (void)recognizer;
        (void)touch;
        return true;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer>, public AssociatedValues {
public:
    enum class State {
        Possible,
        Began,
        Changed,
        Ended, // also "recognised", for discrete gestures
        Cancelled,
        Failed,
    };
    // What a recogniser is for, when a view makes its own (a scroll view's pan, a text view's tap): later
    // code tells those apart from the page's recognisers by it.
    enum class Role {
        None,
        ScrollViewPan,
        TextViewTap,
    };
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer();
    ~GestureRecognizer() override;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    State state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }

    // A disabled recogniser receives no touches; disabling one that is recognising cancels it.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Targets are held weakly: an action whose target is gone is skipped. addAction has no target.
    void addTarget(std::weak_ptr<void> target, Action action);
    template <typename T> void addTarget(const std::shared_ptr<T>& target, void (T::*method)(GestureRecognizer&)) {
        std::weak_ptr<T> weak = target;
        addTarget(std::weak_ptr<void>(target), [weak, method](GestureRecognizer& recognizer) {
            if (auto strong = weak.lock()) {
                ((*strong).*method)(recognizer);
            }
        });
    }
    void addAction(Action action);
    // Removes the target's actions; null removes every action.
    void removeTarget(const void* target);

    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    // This recogniser waits for `other` to fail before it recognises.
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);

    Role role() const { return role_; }
    void setRole(Role role) { role_ = role; }

    // The centroid of the recogniser's touches in the view's space (none: the window's).
    Point locationInView(const View* view) const;
    Point locationOfTouch(size_t index, const View* view) const;
    // The touches of the current gesture (those lifted in the event being handled included).
    size_t numberOfTouches() const { return touches_.size(); }

    // Touch phases; subclasses override them and set the state. The base class does nothing.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Called when the recogniser returns to possible; subclasses clear what they tracked.
    virtual void reset() {}
    // Stops delivering the touch to this recogniser.
    void ignoreTouch(const std::shared_ptr<Touch>& touch);

    // Sets the state by the rules above (a move out of possible may be refused, deferred or turned into a
    // failure). Subclasses call it from their touch phases and timers.
    void setState(State state);

protected:
    const TouchSet& trackedTouches() const { return touches_; }

private:
    friend class View;
    friend class Window;
    friend class GestureArena;

    struct Target {
        std::weak_ptr<void> target;
        bool hasTarget;
        Action action;
    };

    bool requiresFailureOf(GestureRecognizer& other);
    bool simultaneousWith(GestureRecognizer& other);
    void commit(State state);
    void sendActions();
    void cancelTouchesInView();
    void resetToPossible();
    void detachedFromView();
    bool isLive() const;

    State state_ = State::Possible;
    std::optional<State> pending_; // a move out of possible waiting for another to fail
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool recognized_ = false;
    Role role_ = Role::None;
    std::weak_ptr<View> view_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<Target> targets_;
    std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
    TouchSet touches_;
};

} // namespace platform
