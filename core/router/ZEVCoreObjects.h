#pragma once
// The four extra parameters every opened stage carries, read from (and put into) a parameter map:
// "__Context" (the stage's ZEVContext), "__Name", "__Path" and "__StageId".

#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class ZEVContext;

struct ZEVCoreObjects {
    static constexpr const char* kContextKey = "__Context";
    static constexpr const char* kNameKey = "__Name";
    static constexpr const char* kPathKey = "__Path";
    static constexpr const char* kStageIdKey = "__StageId";

    // The entries of a map; null or nil when the map lacks them or is no map.
    static std::shared_ptr<ZEVContext> objectForContext(const platform::Value& params);
    static platform::Value objectForName(const platform::Value& params) { return params[kNameKey]; }
    static platform::Value objectForPath(const platform::Value& params) { return params[kPathKey]; }
    static platform::Value objectForStageId(const platform::Value& params) { return params[kStageIdKey]; }

    // How a context is kept in a map, so that objectForContext finds it.
    static platform::Value valueForContext(const std::shared_ptr<ZEVContext>& context);
    // A new map of the four extra parameters.
    static platform::Value extraParams(const std::shared_ptr<ZEVContext>& context, const std::string& name,
                                       const std::string& path, const std::string& stageId);
};
