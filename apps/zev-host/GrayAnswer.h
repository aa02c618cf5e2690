// The host's answer to a gray-release prompt: "yes" or "no" for GrayChoice, or none when the
// event's name is not the prompt it should be.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "worker/event/Event.h"

namespace zevhost {

// A prompt that needs no asking ("isAlert" false) is agreed to at once; one that asks for the
// user's consent is declined, as a headless host has nobody to give it. `map` is the event's parsed
// text, {command: prompt}.
std::optional<std::string> grayPromptAnswer(const std::string& command, const platform::Value& map);
// The same for an event whose name is still text.
std::optional<std::string> grayPromptAnswer(const worker::Event& event);

} // namespace zevhost
