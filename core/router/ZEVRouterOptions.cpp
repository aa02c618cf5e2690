/*
 * Builds route options and edits them in place. The static builders in this unit end in the
 * five-argument form, which fills a new object and takes every default explicitly from its caller.
 * The chaining methods instead write one field of the receiver and answer that same shared object,
 * so a change made through one pointer is seen by whoever else holds the options.
 */
#include "core/router/ZEVRouterOptions.h"

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::routerOptionsWithPresentationStyle(int64_t presentationStyle,
                                                                                       int64_t transitionStyle,
                                                                                       platform::Value defaultParams,
                                                                                       bool isRoot, bool isModal) {
    // The page class and the callback stay empty here; they are filled in later through their
    // setters.
    auto options = std::make_shared<ZEVRouterOptions>();
    options->presentationStyle_ = presentationStyle;
    options->transitionStyle_ = transitionStyle;
    options->defaultParams_ = std::move(defaultParams);
    options->root_ = isRoot;
    options->modal_ = isModal;
    return options;
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::routerOptions() {
    return routerOptionsWithPresentationStyle(kNoPresentationStyle, 0, platform::Value(), false, false);
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::routerOptionsAsModal() {
    return routerOptionsWithPresentationStyle(kNoPresentationStyle, 0, platform::Value(), false, true);
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::routerOptionsWithPresentationStyle(int64_t presentationStyle) {
    return routerOptionsWithPresentationStyle(presentationStyle, 0, platform::Value(), false, false);
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::routerOptionsWithTransitionStyle(int64_t transitionStyle) {
    return routerOptionsWithPresentationStyle(kNoPresentationStyle, transitionStyle, platform::Value(), false, false);
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::routerOptionsForDefaultParams(platform::Value defaultParams) {
    return routerOptionsWithPresentationStyle(kNoPresentationStyle, 0, std::move(defaultParams), false, false);
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::routerOptionsAsRoot() {
    return routerOptionsWithPresentationStyle(kNoPresentationStyle, 0, platform::Value(), true, false);
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::modal() {
    modal_ = true;
    // shared_from_this needs a receiver that a shared_ptr already owns, as the builders'
    // make_shared provides; on a stack object it throws std::bad_weak_ptr.
    return shared_from_this();
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::withPresentationStyle(int64_t style) {
    presentationStyle_ = style;
    return shared_from_this();
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::withTransitionStyle(int64_t style) {
    transitionStyle_ = style;
    return shared_from_this();
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::forDefaultParams(platform::Value params) {
    // Replaces the earlier parameters as a whole; nothing is merged.
    defaultParams_ = std::move(params);
    return shared_from_this();
}

std::shared_ptr<ZEVRouterOptions> ZEVRouterOptions::root() {
    // Leaves modal_ alone: routerOptionsAsModal()->root() has both flags set.
    root_ = true;
    return shared_from_this();
}
