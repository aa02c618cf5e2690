#pragma once
// The completion a module or component method receives for a script callback ("@?" in its table): it
// answers with a result and whether the script keeps the callback for further answers.

#include "platform/foundation/Value.h"

#include <functional>

using VLModuleCallback = std::function<void(const platform::Value& result, bool keepAlive)>;
