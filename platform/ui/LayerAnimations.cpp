/*
 * Runs a layer's animations from the moment they are added until they stop. An added animation
 * becomes an entry on the layer's list at once, but draws nothing until the transaction's commit
 * gives it a begin time and timers. Drawing reads the list and writes the values for a given time
 * onto a presentation copy, leaving the layer's own values alone. A property change enters through
 * willChangeValueForKey, which asks actionForKey for an animation and adds it under the property's
 * name. The list is guarded by its own lock, which is let go before delegates are called.
 */
#include "platform/ui/LayerAnimations.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/LayerKeyPath.h"
#include "platform/ui/UILog.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

using Entry = LayerAnimations::Entry;

// The property a key path belongs to ("transform" for "transform.rotation.z").
std::string propertyOf(const std::string& keyPath) {
    const size_t dot = keyPath.find('.');
    return dot == std::string::npos ? keyPath : keyPath.substr(0, dot);
}

// Ends an entry that is no longer on its layer: its timers stop, its delegate hears of the stop, and the
// transactions waiting for it may complete.
void stopEntry(const std::shared_ptr<Entry>& entry, bool finished) {
    // The stop timer and a removal can both reach the same entry. The flag is set before the
    // delegate is called, so a delegate that removes animations in its did-stop does not start a
    // second stop.
    if (entry->stopped) {
        return;
    }
    entry->stopped = true;
    if (entry->startTimer) {
        entry->startTimer->invalidate();
    }
    if (entry->stopTimer) {
        entry->stopTimer->invalidate();
    }
    entry->startTimer.reset();
    entry->stopTimer.reset();
    if (auto delegate = entry->animation->delegate()) {
        delegate->animationDidStop(*entry->animation, finished);
    }
    // The groups leave the entry before they are released, so nothing that runs during the release
    // finds them here again.
    Transaction::Groups groups = std::move(entry->groups);
    entry->groups.clear();
    Transaction::release(groups);
}

// How many CopyScopes are open on this thread. A count lets scopes nest, and being per thread it
// does not affect layers made elsewhere meanwhile.
thread_local int copying = 0;

} // namespace

LayerAnimations::LayerAnimations() {
    if (copying == 0) {
        Transaction::noteLayerCreated();
    }
    // actionForKey compares this number with the current one: while they are equal, the layer's
    // changes get no default animation.
    createdIn_ = Transaction::generation();
}

LayerAnimations::CopyScope::CopyScope() {
    ++copying;
}

LayerAnimations::CopyScope::~CopyScope() {
    --copying;
}

bool LayerAnimations::empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.empty();
}

void LayerAnimations::apply(Layer& copy, double time) const {
    // Copied out under the lock so that the values are worked out, written and displayed without
    // it.
    std::vector<std::pair<std::shared_ptr<Animation>, double>> running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.empty()) {
            return;
        }
        running.reserve(entries_.size());
        for (const auto& entry : entries_) {
            // Before its commit an entry's begin is still the placeholder 0, so it must not be
            // drawn from.
            if (entry->committed) {
                running.emplace_back(entry->animation, entry->begin);
            }
        }
    }
    bool redraw = false;
    for (const auto& [animation, begin] : running) {
        const std::optional<double> progress = animation->progressAt(time, begin);
        if (!progress) {
            continue;
        }
        const std::string keyPath = animation->keyPath();
        // Read from the copy, not the layer, so an animation later in the list starts from what
        // earlier ones wrote to the same property.
        const std::optional<AnimationValue> base = LayerKeyPath::read(copy, keyPath);
        if (!base) {
            continue;
        }
        if (auto value = animation->valueAt(*progress, *base)) {
            LayerKeyPath::write(copy, keyPath, *value);
            // The question is asked of the whole property: "transform.rotation.z" asks about
            // "transform". The answers are gathered so that the copy is displayed once, after
            // every value is in.
            redraw = redraw || copy.needsDisplayForKey(propertyOf(keyPath));
        }
    }
    // A layer that draws from an animated property shows it drawn with the values on screen.
    if (redraw) {
        copy.display();
    }
}

// ---- The layer's animation operations ----

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation) {
        return;
    }
    if (!Thread::isMainThread()) {
        // Animations are main-thread work: the copy is taken now, the adding happens there.
        std::shared_ptr<Animation> copy = animation->copy();
        // A waiting addition does not keep the layer alive; if the layer is gone by then, the
        // animation is dropped and its delegate hears nothing.
        std::weak_ptr<Layer> weak = weak_from_this();
        performOnMainThread([weak, copy, key] {
            if (auto layer = weak.lock()) {
                layer->addAnimation(copy, key);
            }
        });
        return;
    }
    const std::string keyPath = animation->keyPath();
    if (!LayerKeyPath::read(*this, keyPath)) {
        UILog::write("animation refused: the layer has no animatable property \"" + keyPath + "\"");
        return;
    }
    auto entry = std::make_shared<Entry>();
    entry->key = key;
    entry->animation = animation->copy();
    // A duration of zero or less takes the transaction's, read now and not at the commit. It is
    // set on the entry's copy, so the caller's animation stays as it was.
    if (entry->animation->duration() <= 0) {
        entry->animation->setDuration(Transaction::animationDuration());
    }
    std::vector<std::shared_ptr<Entry>> replaced;
    {
        std::lock_guard<std::mutex> lock(animations_.mutex_);
        auto& list = animations_.entries_;
        // Animations with an empty key replace nothing and run side by side.
        if (!key.empty()) {
            for (auto it = list.begin(); it != list.end();) {
                if ((*it)->key == key) {
                    replaced.push_back(*it);
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        list.push_back(entry);
    }
    // Stopped after the lock is dropped, because a delegate may call back into methods that take
    // this non-recursive lock. It then finds the new animation already under the key.
    for (const auto& old : replaced) {
        stopEntry(old, false);
    }
    std::weak_ptr<Layer> weakLayer = weak_from_this();
    Transaction::enlist([weakLayer, entry](double commitTime, Transaction::Groups groups) {
        if (entry->stopped) {
            // Removed before its commit: it never runs.
            Transaction::release(groups);
            return;
        }
        entry->groups = std::move(groups);
        const Animation& animation = *entry->animation;
        // A begin time of zero or less counts as unset. With a commit at 12, a begin time of 0
        // gives 12 and one of 15 gives 15.
        const double begin = animation.beginTime() > 0 ? animation.beginTime() : commitTime;
        if (std::shared_ptr<Layer> layer = weakLayer.lock()) {
            // Both fields change under one hold of the lock, so apply on another thread cannot see
            // a committed entry with its begin still 0.
            std::lock_guard<std::mutex> lock(layer->animations_.mutex_);
            entry->begin = begin;
            entry->committed = true;
        } else {
            entry->begin = begin;
            entry->committed = true;
        }
        auto loop = RunLoop::main();
        const double now = Clock::current()->mediaTime();
        // Timers in the common modes: animations run on while a finger is down.
        const std::vector<RunLoop::Mode> modes{RunLoop::kCommonModes};
        // This timer only tells the delegate; what is drawn follows from the begin time. A begin
        // already past gives a delay of 0.
        entry->startTimer = loop->performAfter(
            std::max(0.0, begin - now),
            [entry] {
                entry->startTimer.reset();
                if (auto delegate = entry->animation->delegate(); delegate && !entry->stopped) {
                    delegate->animationDidStart(*entry->animation);
                }
            },
            modes);
        const double end = begin + animation.activeDuration();
        // An endless animation gets no stop timer and stays until it is removed or replaced.
        // Otherwise the delay counts from now: begin 12, active duration 0.5 and now 12.1 give
        // 0.4.
        if (std::isfinite(end)) {
            entry->stopTimer = loop->performAfter(
                std::max(0.0, end - now),
                [weakLayer, entry] {
                    entry->stopTimer.reset();
                    // An animation kept on completion stays in the list and apply goes on asking
                    // it for values, though its delegate hears of the stop and its groups are
                    // released. Removing it later is silent, as it is already stopped.
                    if (entry->animation->isRemovedOnCompletion()) {
                        if (auto layer = weakLayer.lock()) {
                            std::lock_guard<std::mutex> lock(layer->animations_.mutex_);
                            auto& list = layer->animations_.entries_;
                            // Erased by identity, since the key may be empty and shared with other
                            // entries.
                            list.erase(std::remove(list.begin(), list.end(), entry), list.end());
                        }
                    }
                    stopEntry(entry, true);
                },
                modes);
        }
    });
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(animations_.mutex_);
    for (const auto& entry : animations_.entries_) {
        // Entries still waiting for their commit are found too.
        if (entry->key == key) {
            return entry->animation;
        }
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::lock_guard<std::mutex> lock(animations_.mutex_);
    std::vector<std::string> keys;
    for (const auto& entry : animations_.entries_) {
        if (!entry->key.empty()) {
            keys.push_back(entry->key);
        }
    }
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    std::vector<std::shared_ptr<Entry>> removed;
    {
        std::lock_guard<std::mutex> lock(animations_.mutex_);
        auto& list = animations_.entries_;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->key == key) {
                removed.push_back(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& entry : removed) {
        stopEntry(entry, false);
    }
}

void Layer::removeAllAnimations() {
    std::vector<std::shared_ptr<Entry>> removed;
    {
        std::lock_guard<std::mutex> lock(animations_.mutex_);
        removed.swap(animations_.entries_);
    }
    for (const auto& entry : removed) {
        stopEntry(entry, false);
    }
}

std::shared_ptr<Animation> Layer::actionForKey(const std::string& key) {
    if (auto d = delegate()) {
        // Two kinds of nothing: an empty optional leaves the choice to the defaults below, while
        // an optional holding null means no action and ends the search.
        if (std::optional<std::shared_ptr<Animation>> answer = d->actionForLayer(*this, key)) {
            return *answer;
        }
    }
    if (!LayerKeyPath::isImplicitlyAnimatable(*this, key) || Transaction::animationDuration() <= 0) {
        return nullptr;
    }
    // A layer made in the transaction still open has never been on screen: it takes its values at once.
    if (animations_.createdIn_ == Transaction::generation()) {
        return nullptr;
    }
    // The change animates from what is on screen, which is the model value unless an animation runs.
    std::optional<AnimationValue> from = LayerKeyPath::read(*presentation(), key);
    if (!from) {
        return nullptr;
    }
    // Only the from value is set, as the new value is not stored yet; apply later passes it in as
    // the base. If opacity shows 0.4 on its way to 0 and is set to 1, the new animation starts at
    // 0.4.
    auto animation = BasicAnimation::create(key);
    animation->setFromValue(std::move(from));
    animation->setDuration(Transaction::animationDuration());
    animation->setTimingFunction(Transaction::animationTimingFunction());
    return animation;
}

// True lets the setter skip the action step; false merely runs it in full. A test changed in
// willChangeValueForKey or actionForKey must be changed here too, or sets to an equal value would
// behave differently.
bool Layer::unchangedValueMakesNoAction(const std::string& key, const UnchangedSetOwner& owner) {
    // The same tests, in the same order, as the action step below and the default actionForKey.
    if (!Thread::isMainThread() || Transaction::disableActions()) {
        return true;
    }
    // This must come before the owner is looked at: the setter fills the owner in only for default
    // actions, so for other layers its fields say nothing.
    if (!defaultActions_) {
        return false;
    }
    if (owner.presentationCopy) {
        return true;
    }
    if (owner.delegate) {
        return owner.delegate->answersNoActionFor(key);
    }
    return !LayerKeyPath::isImplicitlyAnimatable(*this, key) || Transaction::animationDuration() <= 0 ||
           animations_.createdIn_ == Transaction::generation();
}

void Layer::willChangeValueForKey(const std::string& key) {
    // Actions are main-thread work; presentation copies never run them.
    if (!Thread::isMainThread() || Transaction::disableActions()) {
        return;
    }
    {
        // The lock covers only this check and is released before the delegate can be asked for an
        // action.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!model_.expired()) {
            return;
        }
    }
    // Only animatable properties have actions, and a keyed property set for the first time has no value
    // to animate from.
    if (!LayerKeyPath::read(*this, key)) {
        return;
    }
    // The property's name is the animation's key, so a second change of the same property replaces
    // the animation of the first.
    if (std::shared_ptr<Animation> action = actionForKey(key)) {
        addAnimation(action, key);
    }
}

} // namespace platform
