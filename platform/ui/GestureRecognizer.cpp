/*
 * Runs each recogniser's states and the contest between recognisers. setState() takes a wanted
 * state and decides whether the recogniser may start, has to wait with the state kept in pending_,
 * or fails. commit() then makes the change, fails rivals, cancels the views' touches, sends the
 * actions and, after a failure, lets waiting recognisers try again. The arena is one shared list
 * through which they find each other. A finished recogniser refuses new states until
 * resetToPossible(), which settle() calls once its touches are over.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/Event.h"
#include "platform/ui/GestureArena.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform {

namespace {

// Weak entries, so taking part in a gesture does not keep a recogniser alive.
std::vector<std::weak_ptr<GestureRecognizer>>& arena() {
    static std::vector<std::weak_ptr<GestureRecognizer>> members;
    return members;
}

bool isActive(GestureRecognizer::State state) {
    return state == GestureRecognizer::State::Began || state == GestureRecognizer::State::Changed;
}

bool isFinal(GestureRecognizer::State state) {
    return state == GestureRecognizer::State::Ended || state == GestureRecognizer::State::Cancelled ||
           state == GestureRecognizer::State::Failed;
}

} // namespace

// The arena.

void GestureArena::join(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto& members = arena();
    for (const auto& weak : members) {
        // Joining twice leaves a single entry, so the loops over the members meet each recogniser
        // once.
        if (weak.lock() == recognizer) {
            return;
        }
    }
    members.push_back(recognizer);
}

void GestureArena::leave(const GestureRecognizer* recognizer) {
    auto& members = arena();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [recognizer](const auto& weak) {
                                     auto strong = weak.lock();
                                     // Entries whose recogniser is gone are swept out along the
                                     // way.
                                     return !strong || strong.get() == recognizer;
                                 }),
                  members.end());
}

// Hands out a strong copy, so callers can loop over it while commits and resets change the list
// itself.
std::vector<std::shared_ptr<GestureRecognizer>> GestureArena::members() {
    std::vector<std::shared_ptr<GestureRecognizer>> result;
    for (const auto& weak : arena()) {
        if (auto strong = weak.lock()) {
            result.push_back(std::move(strong));
        }
    }
    return result;
}

void GestureArena::settle() {
    bool changed = true;
    // A failure can let a waiting recogniser start, and that can change others, so the pass
    // repeats until it fails nobody. Waiting ones are passed over, as their outcome hangs on
    // another.
    while (changed) {
        changed = false;
        for (const auto& recognizer : members()) {
            if (recognizer->state_ == GestureRecognizer::State::Possible && !recognizer->isLive() &&
                !recognizer->pending_) {
                recognizer->commit(GestureRecognizer::State::Failed);
                changed = true;
            }
        }
    }
    // Resets come after all failures, because the waiting ones look at the final states and
    // recognized_ of the others. One whose fingers are still down stays finished, so it cannot
    // start again in the same gesture.
    for (const auto& recognizer : members()) {
        if (isFinal(recognizer->state_) && !recognizer->isLive()) {
            recognizer->resetToPossible();
        }
    }
}

// The recogniser.

GestureRecognizer::GestureRecognizer() = default;

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool enabled) {
    assertMainThread();
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    if (!enabled) {
        // An active gesture ends with its actions sent as Cancelled. One that only holds touches
        // fails silently, which frees those waiting for it. enabled_ is already false by then, so
        // an action cannot start the recogniser again.
        if (isActive(state_)) {
            commit(State::Cancelled);
        } else if (state_ == State::Possible && !touches_.empty()) {
            commit(State::Failed);
        }
        resetToPossible();
    }
}

void GestureRecognizer::addTarget(std::weak_ptr<void> target, Action action) {
    // The flag tells a target that has died, whose action is skipped, from an action that never
    // had one and runs each time.
    targets_.push_back({std::move(target), true, std::move(action)});
}

void GestureRecognizer::addAction(Action action) {
    targets_.push_back({{}, false, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target) {
    if (!target) {
        // Null clears the list, actions without a target included; a given target leaves those in
        // place.
        targets_.clear();
        return;
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [target](const Target& t) { return t.hasTarget && t.target.lock().get() == target; }),
                   targets_.end());
}

void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // A recogniser waiting for its own failure would never start.
    if (other && other.get() != this) {
        failureRequirements_.push_back(other);
    }
}

Point GestureRecognizer::locationInView(const View* view) const {
    // Also keeps the mean below from dividing by zero.
    if (touches_.empty()) {
        return Point();
    }
    double x = 0, y = 0;
    for (const auto& touch : touches_) {
        Point p = touch->locationInView(view);
        x += p.x;
        y += p.y;
    }
    // The result is the mean of the touches: (0, 0) and (10, 20) give (5, 10).
    double n = static_cast<double>(touches_.size());
    return Point(x / n, y / n);
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
    if (index >= touches_.size()) {
        return Point();
    }
    return touches_[index]->locationInView(view);
}

// This handler and the three after it do nothing, so the touches alone leave the state as it is.
void GestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void GestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void GestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void GestureRecognizer::ignoreTouch(const std::shared_ptr<Touch>& touch) {
    // The link runs both ways, from touches_ and from the touch's own list, and both ends are cut
    // together. The state is not touched here.
    touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
    auto& list = touch->recognizers_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const auto& weak) {
                                  auto strong = weak.lock();
                                  return !strong || strong.get() == this;
                              }),
               list.end());
}

// Ended touches stay in touches_ until the reset, so holding touches is not the same as being
// live. With no touches the answer is false.
bool GestureRecognizer::isLive() const {
    for (const auto& touch : touches_) {
        if (touch->phase() != Touch::Phase::Ended && touch->phase() != Touch::Phase::Cancelled) {
            return true;
        }
    }
    return false;
}

bool GestureRecognizer::requiresFailureOf(GestureRecognizer& other) {
    // The requirement can come from the fixed list, from this recogniser's delegate or from the
    // other's; one yes is enough. Each delegate gets its own recogniser as the first argument.
    for (const auto& weak : failureRequirements_) {
        if (weak.lock().get() == &other) {
            return true;
        }
    }
    if (auto d = delegate(); d && d->shouldRequireFailureOf(*this, other)) {
        return true;
    }
    if (auto d = other.delegate(); d && d->shouldBeRequiredToFailBy(other, *this)) {
        return true;
    }
    return false;
}

bool GestureRecognizer::simultaneousWith(GestureRecognizer& other) {
    // Either delegate can allow the pair; both must say no, or be absent, to keep them apart.
    if (auto d = delegate(); d && d->shouldRecognizeSimultaneously(*this, other)) {
        return true;
    }
    if (auto d = other.delegate(); d && d->shouldRecognizeSimultaneously(other, *this)) {
        return true;
    }
    return false;
}

void GestureRecognizer::setState(State next) {
    assertMainThread();
    // Changed may follow Changed, since each move has to send the actions again.
    if ((state_ == next && next != State::Changed) || isFinal(state_)) {
        return; // a finished gesture stays as it ended until the recogniser resets
    }
    // Only the step from Possible to Began or Ended is a start and has to pass the checks further
    // down.
    if (state_ != State::Possible || (next != State::Began && next != State::Ended)) {
        if (state_ == State::Possible && next == State::Failed) {
            // Forgets the awaited state, so that another's failure does not bring this one back.
            pending_.reset();
        }
        if (state_ == State::Possible && pending_ && next != State::Failed) {
            // Waiting for another to fail: later moves replace the awaited one.
            pending_ = next;
            return;
        }
        commit(next);
        return;
    }
    if (!enabled_) {
        return;
    }
    std::shared_ptr<GestureRecognizer> self = shared_from_this();
    // The delegate is asked before the rivals are looked at. Its refusal is a failure, so
    // recognisers waiting for this one may go ahead.
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
        commit(State::Failed);
        return;
    }
    std::vector<std::shared_ptr<GestureRecognizer>> others = GestureArena::members();
    for (const auto& other : others) {
        if (other == self) {
            continue;
        }
        // A rival counts while it is under way, and also after it has ended but not yet been
        // reset. A tap asking for Ended while a pan is in Changed fails here, unless one of their
        // delegates allows both.
        if ((isActive(other->state_) || (other->recognized_ && other->state_ == State::Ended)) &&
            !simultaneousWith(*other)) {
            commit(State::Failed);
            return;
        }
    }
    for (const auto& other : others) {
        if (other == self || !requiresFailureOf(*other)) {
            continue;
        }
        // One that still holds touches of this gesture may yet recognise: wait for it.
        if (other->state_ == State::Possible && (!other->touches_.empty() || other->pending_)) {
            pending_ = next;
            return;
        }
        // The one that had to fail has recognised instead, so this one is out.
        if (other->recognized_) {
            commit(State::Failed);
            return;
        }
    }
    pending_.reset();
    commit(next);
}

void GestureRecognizer::commit(State next) {
    // Keeps the recogniser alive while delegates and actions run, as they may drop its last owner.
    std::shared_ptr<GestureRecognizer> self = shared_from_this();
    State previous = state_;
    // Set before anything else is called, so a rival trying to start from inside those calls
    // already sees this one as begun or ended.
    state_ = next;
    if (previous == State::Possible && (next == State::Began || next == State::Ended)) {
        recognized_ = true;
        for (const auto& other : GestureArena::members()) {
            if (other == self || other->state_ != State::Possible) {
                continue;
            }
            // Those waiting for this one to fail fail; the others fail unless both may recognise.
            if ((other->pending_ && other->requiresFailureOf(*this)) || !simultaneousWith(*other)) {
                other->pending_.reset();
                other->commit(State::Failed);
            }
        }
        // The views hear of the cancelled touches before the actions are sent.
        if (cancelsTouchesInView_) {
            cancelTouchesInView();
        }
    }
    // A failure sends no actions.
    if (next == State::Began || next == State::Changed || next == State::Ended || next == State::Cancelled) {
        sendActions();
    }
    if (next == State::Failed) {
        // Recognisers waiting for this one may go ahead now.
        for (const auto& other : GestureArena::members()) {
            if (other != self && other->pending_ && other->state_ == State::Possible) {
                State wanted = *other->pending_;
                other->pending_.reset();
                // Goes through setState() and not commit(), so all checks run again; with a second
                // requirement still open it goes back to waiting.
                other->setState(wanted);
            }
        }
    }
}

void GestureRecognizer::sendActions() {
    // Works on a copy, since an action may add or remove targets.
    std::vector<Target> targets = targets_;
    for (const auto& target : targets) {
        if (target.hasTarget && target.target.expired()) {
            continue;
        }
        target.action(*this);
    }
}

void GestureRecognizer::cancelTouchesInView() {
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> byView;
    for (const auto& touch : touches_) {
        if (touch->cancelledForView_) {
            continue;
        }
        // Marked even when the view never got the touch, so that a second recogniser starting
        // later passes over it.
        touch->cancelledForView_ = true;
        if (!touch->deliveredToView_) {
            continue;
        }
        std::shared_ptr<View> view = touch->view();
        if (!view) {
            continue;
        }
        // Touches are grouped so that a view gets one call: two on one view and one on another
        // make two calls.
        auto it = std::find_if(byView.begin(), byView.end(), [&](const auto& entry) { return entry.first == view; });
        if (it == byView.end()) {
            byView.push_back({view, {touch}});
        } else {
            it->second.push_back(touch);
        }
    }
    // The calls come after the loop over touches_, which a view's handler could change. Each group
    // has at least one touch, so front() is valid.
    for (const auto& [view, touches] : byView) {
        Event event(touches, touches.front()->timestamp());
        view->touchesCancelled(touches, event);
    }
}

void GestureRecognizer::resetToPossible() {
    std::shared_ptr<GestureRecognizer> self = shared_from_this();
    // Taken out first, so the recogniser holds no touches while the links from their side are cut.
    // Nothing is sent to the targets here.
    TouchSet touches = std::move(touches_);
    touches_.clear();
    for (const auto& touch : touches) {
        auto& list = touch->recognizers_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const auto& weak) {
                                      auto strong = weak.lock();
                                      return !strong || strong.get() == this;
                                  }),
                   list.end());
    }
    state_ = State::Possible;
    pending_.reset();
    recognized_ = false;
    GestureArena::leave(this);
    // Comes last, when the state is Possible again and the recogniser has left the arena.
    reset();
}

void GestureRecognizer::detachedFromView() {
    // A gesture under way is cancelled while view_ is still set, so its actions can use the view;
    // only then is the link cut.
    if (isActive(state_)) {
        commit(State::Cancelled);
    }
    if (!touches_.empty() || state_ != State::Possible) {
        resetToPossible();
    }
    view_.reset();
}

} // namespace platform
