// The stage records of a repository record: its id, its index (as loaded for serving) and its
// local proxy, with the worker that owns the proxy for the stage checks and the auth chain.
#pragma once

#include <string>

#include "worker/base/Error.h"
#include "worker/event/Event.h"

namespace worker {

class Repo;

// Repo.GetStage: the launch Event of a stage of repo (stage id whole, query included).
Result<Event> GetRepoStage(Repo& repo, const std::string& stageId);

} // namespace worker
