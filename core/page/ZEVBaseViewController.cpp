#include "core/page/ZEVBaseViewController.h"

#include "core/context/ZEVContext.h"
#include "core/router/ZEVCoreObjects.h"

void ZEVBaseViewController::initWithRouterParams(const platform::Value& params) {
    platform::Value name = ZEVCoreObjects::objectForName(params);
    if (name.isString()) {
        setTitle(name.string());
    }
    ctx_ = ZEVCoreObjects::objectForContext(params);
    platform::Value path = ZEVCoreObjects::objectForPath(params);
    url_ = path.isString() ? platform::URL::make(path.string()) : std::nullopt;
    platform::Value stageId = ZEVCoreObjects::objectForStageId(params);
    stageId_ = stageId.isString() ? stageId.string() : std::string();
}
