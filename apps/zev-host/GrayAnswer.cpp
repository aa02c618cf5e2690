#include "apps/zev-host/GrayAnswer.h"

#include <nlohmann/json.hpp>

namespace zevhost {

std::optional<std::string> grayPromptAnswer(const worker::Event& event) {
    // The event's name is {"<command>": prompt}; anything else is dropped, as a host drops it.
    nlohmann::json name = nlohmann::json::parse(event.Name, nullptr, false);
    if (!name.is_object() || !name.contains(event.Command) || !name[event.Command].is_object()) {
        return std::nullopt;
    }
    const nlohmann::json& prompt = name[event.Command];
    bool ask = !prompt.contains("isAlert") || !prompt["isAlert"].is_boolean() || prompt["isAlert"].get<bool>();
    return ask ? "no" : "yes";
}

} // namespace zevhost
