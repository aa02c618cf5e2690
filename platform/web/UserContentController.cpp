/*
 * Holds the scripts and named handlers for a view's pages and tells observers after a change,
 * inside the call that made it. Clearing scripts notifies even when the list was empty, while the
 * handler calls notify only when something was added or removed.
 */
#include "platform/web/UserContentController.h"

namespace platform {

void UserContentController::addUserScript(UserScript script) {
    scripts_.push_back(std::move(script));
    changed();
}

void UserContentController::removeAllUserScripts() {
    scripts_.clear();
    changed();
}

bool UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name) {
    if (!handler || name.empty() || handlers_.count(name)) {
        return false;
    }
    handlers_[name] = std::move(handler);
    changed();
    return true;
}

void UserContentController::removeScriptMessageHandler(const std::string& name) {
    if (handlers_.erase(name)) {
        changed();
    }
}

void UserContentController::removeAllScriptMessageHandlers() {
    if (!handlers_.empty()) {
        handlers_.clear();
        changed();
    }
}

std::shared_ptr<ScriptMessageHandler> UserContentController::handler(const std::string& name) const {
    auto found = handlers_.find(name);
    return found == handlers_.end() ? nullptr : found->second;
}

std::vector<std::string> UserContentController::handlerNames() const {
    // The map keeps its keys sorted, so names come in that order and not in the order added.
    std::vector<std::string> names;
    for (const auto& entry : handlers_) {
        names.push_back(entry.first);
    }
    return names;
}

int UserContentController::addChangeObserver(std::function<void()> observer) {
    int token = nextToken_++;
    observers_[token] = std::move(observer);
    return token;
}

void UserContentController::removeChangeObserver(int token) {
    observers_.erase(token);
}

void UserContentController::changed() {
    // A copy: an observer may remove itself or another.
    auto observers = observers_;
    // An observer removed during this round is still called if its turn has not come; one added
    // during it waits for the next change.
    for (auto& entry : observers) {
        entry.second();
    }
}

} // namespace platform
