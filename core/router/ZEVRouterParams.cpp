/*
 * Keeps the three parameter sources of one match apart and merges them only on request, so a
 * receiver may add or replace entries in the result without changing the match.
 */
#include "core/router/ZEVRouterParams.h"

namespace {

void mergeInto(platform::Dictionary& into, const platform::Value& from) {
    // A value that holds no dictionary, such as the default empty one, adds nothing.
    std::shared_ptr<platform::Dictionary> entries = from.asDictionary();
    if (!entries) {
        return;
    }
    for (const auto& [key, value] : entries->allEntries()) {
        into.setObject(value, key);
    }
}

} // namespace

std::shared_ptr<ZEVRouterParams> ZEVRouterParams::initWithRouterOptions(std::shared_ptr<ZEVRouterOptions> options,
                                                                        std::map<std::string, std::string> openParams,
                                                                        platform::Value extraParams) {
    auto params = std::make_shared<ZEVRouterParams>();
    params->routerOptions_ = std::move(options);
    params->openParams_ = std::move(openParams);
    params->extraParams_ = std::move(extraParams);
    return params;
}

platform::Value ZEVRouterParams::controllerParams() const {
    platform::Value merged = platform::Value::dictionary();
    std::shared_ptr<platform::Dictionary> into = merged.asDictionary();
    if (routerOptions_) {
        mergeInto(*into, routerOptions_->defaultParams());
    }
    mergeInto(*into, extraParams_);
    // With defaults {id: 1, tab: a}, extra parameters {id: 2} and an open parameter id of "3", the
    // result is {id: "3", tab: a}; open values go in as strings.
    for (const auto& [key, value] : openParams_) {
        into->setObject(platform::Value(value), key);
    }
    return merged;
}
