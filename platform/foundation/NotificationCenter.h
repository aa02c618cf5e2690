#pragma once
// Notifications by name with a sender object and user info. Posting delivers synchronously, on the posting
// thread, to every matching observer in the order they were added (or onto an observer's queue when it
// named one). An observer can be limited to one sender; removing an observer stops deliveries to it, even
// in the middle of a post.

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class DispatchQueue;

struct Notification {
    std::string name;
    Value object;   // the sender, or nil
    Value userInfo; // a dictionary, or nil
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Identifies one registration; hand it back to removeObserver.
    class Token {
    public:
        struct Key {
            explicit Key() = default;
        };
        Token(Key, const void* owner, std::string name, Value sender, std::shared_ptr<DispatchQueue> queue,
              Handler handler);

    private:
        friend class NotificationCenter;
        const void* owner_;
        std::string name_; // "" for every name
        Value sender_;     // nil for every sender
        std::shared_ptr<DispatchQueue> queue_;
        Handler handler_;
        bool removed_ = false; // guarded by the centre's mutex
    };

    static NotificationCenter& defaultCenter();

    // Adds an observer of notifications named `name` ("" for all) sent by `sender` (nil for any sender;
    // a sender matches when it is the same object, or an equal scalar). With a queue, each delivery is
    // queued there; without, it happens inside post(). `owner` is any address used to remove all of an
    // owner's observers at once (null when not needed).
    std::shared_ptr<Token> addObserver(const std::string& name, Value sender, Handler handler,
                                       std::shared_ptr<DispatchQueue> queue = nullptr, const void* owner = nullptr);

    void removeObserver(const std::shared_ptr<Token>& token);
    // Every observer of the owner; or only those with this name and sender (an empty name or nil sender
    // matches all of that owner's).
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name, const Value& sender);

    // Whether a post of this name would reach an observer now (one of this name or of every name, for
    // some sender): a poster whose notification is costly to build asks first.
    bool hasObserverFor(const std::string& name);
    void post(const Notification& notification);
    void post(const std::string& name, Value object = Value(), Value userInfo = Value());

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Token>> observers_;
};

} // namespace platform
