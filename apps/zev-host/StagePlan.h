// The stages a run walks: the start-up chain of the plain app folder the host packed ("chains" "startup"
// of central.json), each with its module from its repository's stage table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zevhost {

struct PlannedStage {
    // "<repository>.<stage>", as the chain names it and as the stage's page knows it.
    std::string id;
    // "vell" or "web".
    std::string module;
    // The id's two parts, each checked to be a single path component: the files the host writes for
    // the stage are named from these.
    std::string repository;
    std::string stage;
};

struct StagePlan {
    std::vector<PlannedStage> stages;
    // Empty when the plan was read.
    std::string error;
    // The chain names an id that cannot name a stage (its parts are not single path components): the
    // worker would never show it, so the run stops at once.
    bool refused = false;
};

StagePlan readStagePlan(const std::filesystem::path& appFolder);

} // namespace zevhost
