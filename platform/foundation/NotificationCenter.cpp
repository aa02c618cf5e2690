/*
 * Keeps a list of observer tokens behind one mutex and hands each posted notification to the
 * tokens whose name and sender match. Adding and removing edit the list under the lock; posting
 * copies the matching tokens under the lock, then delivers with it released. The removed_ flag
 * links the two sides: removal sets it, and a post already under way reads it before each
 * delivery.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"

#include <algorithm>

namespace platform {

NotificationCenter::Token::Token(Key, const void* owner, std::string name, Value sender,
                                 std::shared_ptr<DispatchQueue> queue, Handler handler)
    : owner_(owner), name_(std::move(name)), sender_(std::move(sender)), queue_(std::move(queue)),
      handler_(std::move(handler)) {}

// A function-local static is initialised once even when several threads make the first call
// together.
NotificationCenter& NotificationCenter::defaultCenter() {
    static Immortal<NotificationCenter> center;
    return center.get();
}

// The centre keeps its own reference to the token, so the registration lasts until it is removed,
// even if the caller drops the result. Adding the same handler twice makes two registrations and
// two deliveries.
std::shared_ptr<NotificationCenter::Token> NotificationCenter::addObserver(const std::string& name, Value sender,
                                                                           Handler handler,
                                                                           std::shared_ptr<DispatchQueue> queue,
                                                                           const void* owner) {
    auto token =
        std::make_shared<Token>(Token::Key(), owner, name, std::move(sender), std::move(queue), std::move(handler));
    std::lock_guard<std::mutex> guard(mutex_);
    observers_.push_back(token);
    return token;
}

void NotificationCenter::removeObserver(const std::shared_ptr<Token>& token) {
    if (!token) {
        return;
    }
    // Declared before the guard, so it is destroyed after the mutex is released. Dropping the last
    // reference to a token destroys its handler and whatever that captured, and such a destructor
    // may call back into the centre, which would deadlock on this non-recursive mutex.
    std::vector<std::shared_ptr<Token>> removed;
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = observers_.begin(); it != observers_.end();) {
        if (*it == token) {
            (*it)->removed_ = true;
            removed.push_back(std::move(*it));
            it = observers_.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::removeObserver(const void* owner) {
    removeObserver(owner, "", Value());
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name, const Value& sender) {
    // Observers added without an owner store null, so a null argument would otherwise match all of
    // them.
    if (!owner) {
        return;
    }
    std::vector<std::shared_ptr<Token>> removed;
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = observers_.begin(); it != observers_.end();) {
        Token& token = **it;
        bool match = token.owner_ == owner && (name.empty() || token.name_ == name) &&
                     (sender.isNil() || token.sender_.isIdentical(sender));
        if (match) {
            token.removed_ = true;
            removed.push_back(std::move(*it));
            it = observers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool NotificationCenter::hasObserverFor(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::any_of(observers_.begin(), observers_.end(),
                       [&](const auto& token) { return token->name_.empty() || token->name_ == name; });
}

void NotificationCenter::post(const std::string& name, Value object, Value userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    // A snapshot: an observer added by a handler during this post does not receive it.
    std::vector<std::shared_ptr<Token>> matching;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& token : observers_) {
            bool nameMatches = token->name_.empty() || token->name_ == notification.name;
            bool senderMatches = token->sender_.isNil() || token->sender_.isIdentical(notification.object);
            if (nameMatches && senderMatches) {
                matching.push_back(token);
            }
        }
    }
    // Handlers run without the lock: they may add or remove observers and post again.
    for (const auto& token : matching) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (token->removed_) {
                continue;
            }
        }
        if (token->queue_) {
            // The lambda holds copies of the token and the notification, so both outlive this
            // call.
            token->queue_->async([token, notification] { token->handler_(notification); });
        } else {
            token->handler_(notification);
        }
    }
}

} // namespace platform
