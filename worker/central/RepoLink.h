// What the central configuration needs of one of its repositories: the launch Event of a stage,
// the repository's local proxy, a prefetch pass and the end of its periodic passes. The
// repository record provides it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "worker/base/Error.h"
#include "worker/event/Event.h"

namespace worker {

class Proxy;

class RepoLink {
public:
    virtual ~RepoLink() = default;
    // The launch Event of a stage of this repository; the id is passed whole, query included.
    virtual Result<Event> GetStage(const std::string& stageId) = 0;
    // The repository's local proxy; null before its index was applied.
    virtual std::shared_ptr<Proxy> proxy() = 0;
    // One prefetch pass (force: regardless of the interval).
    virtual void Prefetch(bool force) = 0;
    // The interval of the periodic passes; 0 ends them after the running cycle (a switch of the
    // central URL).
    virtual void setPrefetchInterval(std::int64_t /*seconds*/) {}
};

} // namespace worker
