#pragma once
// A process-wide seam: the runtime reaches a class of a later subsystem through an abstract interface held
// in a slot. shared() answers the installed object or the default; setShared() installs one (null puts
// the default back); resetForTesting() restores the default. Any thread may read or install.

#include "platform/foundation/Immortal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

template <typename Interface> class VLSlot {
public:
    using Factory = std::function<std::shared_ptr<Interface>()>;

    explicit VLSlot(Factory makeDefault) : makeDefault_(std::move(makeDefault)) {}

    std::shared_ptr<Interface> shared() {
        if (auto current = current_.load()) {
            return current;
        }
        return defaultObject();
    }
    void setShared(std::shared_ptr<Interface> object) { current_.store(std::move(object)); }
    void resetForTesting() { current_.store(nullptr); }

    // The default, made once on first use and kept for the process.
    std::shared_ptr<Interface> defaultObject() {
        std::call_once(defaultOnce_, [this] { default_ = makeDefault_(); });
        return default_;
    }

private:
    Factory makeDefault_;
    std::atomic<std::shared_ptr<Interface>> current_;
    std::once_flag defaultOnce_;
    std::shared_ptr<Interface> default_;
};
