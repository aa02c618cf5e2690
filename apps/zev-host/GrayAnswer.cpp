#include "apps/zev-host/GrayAnswer.h"

#include "platform/foundation/Json.h"

namespace zevhost {

std::optional<std::string> grayPromptAnswer(const std::string& command, const platform::Value& map) {
    // Anything but {"<command>": prompt} is dropped, as a host drops it.
    platform::Value prompt = map[command];
    if (!prompt.isDictionary()) {
        return std::nullopt;
    }
    platform::Value isAlert = prompt["isAlert"];
    bool ask = !isAlert.isBool() || isAlert.boolValue();
    return ask ? "no" : "yes";
}

std::optional<std::string> grayPromptAnswer(const worker::Event& event) {
    return grayPromptAnswer(event.Command, platform::Json::parse(event.Name));
}

} // namespace zevhost
