/*
 * Keeps the host's settings in a map under a reader-writer lock and falls back to the host for the
 * device identifiers.
 */
#include "worker/env/Environ.h"

#include <mutex>

#include "worker/runtime/Runtime.h"

namespace worker {

Environ::Environ(std::shared_ptr<EnvOption> option) : option_(std::move(option)) {}

std::shared_ptr<Environ> NewEnviron(std::shared_ptr<EnvOption> option) {
    return std::make_shared<Environ>(std::move(option));
}

bool ParseBoolWord(const std::string& value) {
    return value == "1" || value == "t" || value == "T" || value == "TRUE" || value == "true" || value == "True";
}

void Environ::SetEnv(const std::string& key, std::string value) {
    // "/data/cache" becomes "/data/cache/" and an empty folder becomes "/".
    if (key.size() >= 3 && key.compare(key.size() - 3, 3, "Dir") == 0 && (value.empty() || value.back() != '/')) {
        value += '/';
    }
    if (key == "ApplicationID") {
        Runtime::Get().setAppID(value);
    }
    if (key == "OpenLog") {
        Runtime::Get().setOpenLog(ParseBoolWord(value));
    }
    std::unique_lock lock(mutex_);
    environ_[key] = std::move(value);
}

std::string Environ::GetEnv(const std::string& key) {
    {
        std::shared_lock lock(mutex_);
        auto it = environ_.find(key);
        // A key stored with an empty value counts as present, so the host is not asked for it.
        if (it != environ_.end()) {
            return it->second;
        }
    }
    if (key != "DeviceID" && key != "IDFA" && key != "UniqueID") {
        return {};
    }
    if (!option_) {
        return {};
    }
    // The host is asked without the lock held: it may block (a permission dialogue) or read back.
    std::string answer = option_->Get(key);
    // Two threads may both find the key absent and both ask; the later SetEnv then replaces the
    // earlier value.
    if (!answer.empty()) {
        SetEnv(key, answer);
    }
    return answer;
}

} // namespace worker
