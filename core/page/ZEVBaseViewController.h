#pragma once
// The base of every stage page: made by the router from its controller parameters, it keeps the
// stage's context, URL and stage id, and takes the stage name as its title. The router finds stages by
// walking these pages.

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class ZEVContext;

class ZEVBaseViewController : public platform::ViewController {
public:
    ZEVBaseViewController() = default;

    // Title from "__Name", `ctx` from "__Context", `url` from "__Path" (none when it is no valid URL),
    // `stageId` from "__StageId".
    virtual void initWithRouterParams(const platform::Value& params);

    // The class name that log lines print.
    virtual std::string className() const { return "ZEVBaseViewController"; }

    const std::shared_ptr<ZEVContext>& ctx() const { return ctx_; }
    void setCtx(std::shared_ptr<ZEVContext> ctx) { ctx_ = std::move(ctx); }
    const std::optional<platform::URL>& url() const { return url_; }
    void setUrl(std::optional<platform::URL> url) { url_ = std::move(url); }
    const std::string& stageId() const { return stageId_; }
    void setStageId(std::string stageId) { stageId_ = std::move(stageId); }

private:
    std::shared_ptr<ZEVContext> ctx_;
    std::optional<platform::URL> url_;
    std::string stageId_;
};
