/*
 * Packs a stage's context, name, path and id into one parameter map and reads the context back
 * out; valueForContext and objectForContext must agree on the handle's type.
 */
#include "core/router/ZEVCoreObjects.h"

#include "core/context/ZEVContext.h"

std::shared_ptr<ZEVContext> ZEVCoreObjects::objectForContext(const platform::Value& params) {
    return params[kContextKey].asHandle<ZEVContext>();
}

platform::Value ZEVCoreObjects::valueForContext(const std::shared_ptr<ZEVContext>& context) {
    // A missing context becomes an empty value, so no handle to a null object enters the map.
    if (!context) {
        return platform::Value();
    }
    return platform::Value::handle(context, "ZEVContext");
}

platform::Value ZEVCoreObjects::extraParams(const std::shared_ptr<ZEVContext>& context, const std::string& name,
                                            const std::string& path, const std::string& stageId) {
    return platform::Value::dictionary({{kContextKey, valueForContext(context)},
                                        {kNameKey, platform::Value(name)},
                                        {kPathKey, platform::Value(path)},
                                        {kStageIdKey, platform::Value(stageId)}});
}
