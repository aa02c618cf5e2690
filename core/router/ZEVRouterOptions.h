#pragma once
// How a route opens: as a pushed page, as the new root, or as a child page over the current top page;
// the modal styles given to the page, the parameters every opening gets, and the page class or the
// callback the route stands for. Builders make options; the chaining forms set one field on the
// receiver and answer it.

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ZEVRouterOptions : public std::enable_shared_from_this<ZEVRouterOptions> {
public:
    using Callback = std::function<void(const platform::Value& params)>;

    // No presentation style.
    static constexpr int64_t kNoPresentationStyle = -1;

    // Every field given.
    static std::shared_ptr<ZEVRouterOptions> routerOptionsWithPresentationStyle(int64_t presentationStyle,
                                                                                int64_t transitionStyle,
                                                                                platform::Value defaultParams,
                                                                                bool isRoot, bool isModal);
    // Style -1, transition 0, no default parameters, neither root nor modal.
    static std::shared_ptr<ZEVRouterOptions> routerOptions();
    static std::shared_ptr<ZEVRouterOptions> routerOptionsAsModal();
    static std::shared_ptr<ZEVRouterOptions> routerOptionsWithPresentationStyle(int64_t presentationStyle);
    static std::shared_ptr<ZEVRouterOptions> routerOptionsWithTransitionStyle(int64_t transitionStyle);
    static std::shared_ptr<ZEVRouterOptions> routerOptionsForDefaultParams(platform::Value defaultParams);
    static std::shared_ptr<ZEVRouterOptions> routerOptionsAsRoot();

    // The class's short forms (`modal`, `withPresentationStyle:`…), each the matching long form. They
    // carry "make" because the chaining forms below have their names.
    static std::shared_ptr<ZEVRouterOptions> makeModal() { return routerOptionsAsModal(); }
    static std::shared_ptr<ZEVRouterOptions> makeWithPresentationStyle(int64_t style) {
        return routerOptionsWithPresentationStyle(style);
    }
    static std::shared_ptr<ZEVRouterOptions> makeWithTransitionStyle(int64_t style) {
        return routerOptionsWithTransitionStyle(style);
    }
    static std::shared_ptr<ZEVRouterOptions> makeForDefaultParams(platform::Value params) {
        return routerOptionsForDefaultParams(std::move(params));
    }
    static std::shared_ptr<ZEVRouterOptions> makeRoot() { return routerOptionsAsRoot(); }

    // Chaining forms.
    std::shared_ptr<ZEVRouterOptions> modal();
    std::shared_ptr<ZEVRouterOptions> withPresentationStyle(int64_t style);
    std::shared_ptr<ZEVRouterOptions> withTransitionStyle(int64_t style);
    std::shared_ptr<ZEVRouterOptions> forDefaultParams(platform::Value params);
    std::shared_ptr<ZEVRouterOptions> root();

    bool isModal() const { return modal_; }
    void setModal(bool modal) { modal_ = modal; }
    bool shouldOpenAsRootViewController() const { return root_; }
    void setShouldOpenAsRootViewController(bool root) { root_ = root; }
    int64_t presentationStyle() const { return presentationStyle_; }
    void setPresentationStyle(int64_t style) { presentationStyle_ = style; }
    int64_t transitionStyle() const { return transitionStyle_; }
    void setTransitionStyle(int64_t style) { transitionStyle_ = style; }
    const platform::Value& defaultParams() const { return defaultParams_; }
    void setDefaultParams(platform::Value params) { defaultParams_ = std::move(params); }
    // The name of the page class a controller route opens (looked up in ZEVPageClass's registry).
    const std::string& openClass() const { return openClass_; }
    void setOpenClass(std::string className) { openClass_ = std::move(className); }
    const Callback& callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }

private:
    bool modal_ = false;
    bool root_ = false;
    int64_t presentationStyle_ = kNoPresentationStyle;
    int64_t transitionStyle_ = 0;
    platform::Value defaultParams_;
    std::string openClass_;
    Callback callback_;
};
