#pragma once
// The script texts that register and unregister a script service: the service's raw script runs inside a
// function that receives the register/unregister pair as `service` and its options (with its name) as
// `options`.

#include "platform/foundation/Value.h"

#include <string>

class VLServiceFactory {
public:
    // The wrapped script text.
    static std::string registerServiceScript(const std::string& name, const std::string& rawScript,
                                             const platform::Value& options);
    // {"name": name, "options": options, "script": the wrapped text}.
    platform::Value registerServiceScriptRecord(const std::string& name, const std::string& rawScript,
                                                const platform::Value& options) const;
    static std::string registerService(const std::string& name, const std::string& rawScript,
                                       const platform::Value& options);
    // ";global.unregisterService('<name>');" with the name as an escaped single-quoted literal.
    static std::string unregisterServiceScript(const std::string& name);
};
