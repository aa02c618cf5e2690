/*
 * Turns an app folder's start-up chain into a list of stages with their modules, reading
 * central.json once and then a repo.json for each chain entry. Both reads go through readJson,
 * which reports failure through plan.error, so that is tested after each one. The first failure
 * ends the walk and leaves the stages gathered so far in the plan; an id with unusable parts also
 * sets refused.
 */
#include "apps/zev-host/StagePlan.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace zevhost {

namespace {

nlohmann::json readJson(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return {};
    }
    // With exceptions turned off, broken JSON comes back as a discarded value instead of a throw.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) {
        error = file.string() + " is not JSON";
        return {};
    }
    return doc;
}

// A name that stays one entry of a folder: not empty, not "." or "..", without a separator or a zero.
bool isPathComponent(const std::string& name) {
    // The explicit length 2 keeps the zero byte in the set; built from the bare literal, the
    // string would end after the slash.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

} // namespace

StagePlan readStagePlan(const std::filesystem::path& appFolder) {
    StagePlan plan;
    nlohmann::json central = readJson(appFolder / "central.json", plan.error);
    if (!plan.error.empty()) {
        return plan;
    }
    // Points into central, which therefore has to outlive the loop below.
    const nlohmann::json* chain = nullptr;
    if (central.contains("chains") && central["chains"].is_object() && central["chains"].contains("startup")) {
        chain = &central["chains"]["startup"];
    }
    if (!chain || !chain->is_array()) {
        plan.error = "central.json has no start-up chain";
        return plan;
    }
    for (const nlohmann::json& entry : *chain) {
        std::string id = entry.is_string() ? entry.get<std::string>() : std::string();
        // The first dot splits the id: "shop.main.top" gives repository "shop" and stage
        // "main.top". An entry that is no string or has no dot leaves both parts empty and is
        // refused below.
        size_t dot = id.find('.');
        std::string repo = dot == std::string::npos ? std::string() : id.substr(0, dot);
        std::string stage = dot == std::string::npos ? std::string() : id.substr(dot + 1);
        // Repository and stage names are single path components: the host reads the one and names its
        // picture files after both.
        if (!isPathComponent(repo) || !isPathComponent(stage)) {
            plan.error = "the start-up chain names \"" + id + "\", not <repository>.<stage> of two plain names";
            plan.refused = true;
            return plan;
        }
        nlohmann::json index = readJson(appFolder / "repos" / repo / "repo.json", plan.error);
        if (!plan.error.empty()) {
            return plan;
        }
        // Stays "web" for a stage the table does not list, or lists without a module.
        std::string module = "web";
        if (index.contains("stages") && index["stages"].is_object() && index["stages"].contains(stage) &&
            index["stages"][stage].is_object()) {
            module = index["stages"][stage].value("module", "web");
        }
        plan.stages.push_back({id, module, repo, stage});
    }
    return plan;
}

} // namespace zevhost
