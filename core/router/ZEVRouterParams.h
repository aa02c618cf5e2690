#pragma once
// One match of a URL against the route table: the route's options, the values of its ":name"
// components, and the caller's extra parameters. The page gets them merged as its controller parameters.

#include "core/router/ZEVRouterOptions.h"
#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <string>

class ZEVRouterParams {
public:
    static std::shared_ptr<ZEVRouterParams> initWithRouterOptions(std::shared_ptr<ZEVRouterOptions> options,
                                                                  std::map<std::string, std::string> openParams,
                                                                  platform::Value extraParams);

    const std::shared_ptr<ZEVRouterOptions>& routerOptions() const { return routerOptions_; }
    const std::map<std::string, std::string>& openParams() const { return openParams_; }
    const platform::Value& extraParams() const { return extraParams_; }

    // A new mutable map: the options' default parameters, the extra parameters over them, the open
    // parameters over those (later entries win).
    platform::Value controllerParams() const;
    platform::Value getControllerParams() const { return controllerParams(); }

private:
    std::shared_ptr<ZEVRouterOptions> routerOptions_;
    std::map<std::string, std::string> openParams_;
    platform::Value extraParams_;
};
