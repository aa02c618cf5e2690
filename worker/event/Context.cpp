/*
 * Looks up a stage parameter without adding an entry for absent keys.
 */
#include "worker/event/Context.h"

namespace worker {

std::string Context::GetParam(const std::string& key) const {
    auto it = Params.find(key);
    return it == Params.end() ? std::string() : it->second;
}

} // namespace worker
