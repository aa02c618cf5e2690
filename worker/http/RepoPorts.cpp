/*
 * Maps port text to a repository id under a reader-writer lock; get returns a copy made under it,
 * empty for an unknown port.
 */
#include "worker/http/RepoPorts.h"

#include <mutex>

namespace worker {

std::string repoPorts::get(const std::string& port) const {
    std::shared_lock lock(mutex_);
    auto it = ports_.find(port);
    return it == ports_.end() ? std::string() : it->second;
}

void repoPorts::set(const std::string& port, const std::string& repoId) {
    std::unique_lock lock(mutex_);
    ports_[port] = repoId;
}

repoPorts& repoPort() {
    static repoPorts table;
    return table;
}

} // namespace worker
