/*
 * Keeps a list of texts and a counter behind one mutex; readers get copies, and setString and
 * clear both go through setStrings, the one place that writes.
 */
#include "platform/ui/Pasteboard.h"

#include "platform/foundation/Immortal.h"

namespace platform {

Pasteboard& Pasteboard::general() {
    static Immortal<Pasteboard> instance;
    return instance.get();
}

std::optional<std::string> Pasteboard::string() const {
    std::lock_guard lock(mutex_);
    if (strings_.empty()) {
        return std::nullopt;
    }
    return strings_.front();
}

std::vector<std::string> Pasteboard::strings() const {
    std::lock_guard lock(mutex_);
    return strings_;
}

bool Pasteboard::hasStrings() const {
    std::lock_guard lock(mutex_);
    return !strings_.empty();
}

void Pasteboard::setString(std::string text) {
    // No lock here: setStrings takes the mutex, which is not recursive.
    setStrings({std::move(text)});
}

void Pasteboard::setStrings(std::vector<std::string> texts) {
    std::lock_guard lock(mutex_);
    strings_ = std::move(texts);
    ++changeCount_;
}

int64_t Pasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

void Pasteboard::clear() {
    // Counts as a write even when the list was already empty.
    setStrings({});
}

} // namespace platform
