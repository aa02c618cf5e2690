// Stage records: a repository's index entry for a stage turned into the launch Event that stage
// navigation pushes and chains hold (page URL on the repository's proxy, host module, stage
// parameters), with the auth stages a failing check puts in front of it.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "worker/base/Error.h"
#include "worker/event/Event.h"
#include "worker/rules/RuleContext.h"
#include "worker/stage/StageRepo.h"

namespace worker {

using StageParams = std::map<std::string, std::string>;

// The launch Event of a stage of repo (stage id whole, query included). When a check of the entry
// fails with an auth stage, or auth stages are already pending, the first pending auth stage's
// Event is returned instead. The error is set only when the repository's proxy never gets an
// address, or, while resolving only, when the index has no such stage.
Result<Event> GetStage(StageRepo& repo, const std::string& stageId);

// The stage parameters of a stage id from the index data, by precedence: launch query, the entry's
// "params" (values as written), then the index's default objects and the built-in defaults.
StageParams GetStageParams(const std::string& indexData, const std::string& stageId, RuleContext& rules);

// While one lives on a thread, stage resolutions on that thread only look stages up: they run no
// auth checks, never touch the auth chain and fail for stages the index lacks. For callers that
// ask about a stage without launching it (stage availability, the debug QR permission check).
class StageResolveOnly {
public:
    StageResolveOnly();
    ~StageResolveOnly();
    StageResolveOnly(const StageResolveOnly&) = delete;
    StageResolveOnly& operator=(const StageResolveOnly&) = delete;
    static bool active();

private:
    bool previous_;
};

// How long GetStage waits for the repository's proxy to get an address (runtime clock).
inline constexpr std::chrono::seconds kStageProxyWait{30};
// Auth stages resolve auth stages of their own; deeper nesting than this is a configuration loop.
inline constexpr int kMaxAuthNesting = 8;

} // namespace worker
