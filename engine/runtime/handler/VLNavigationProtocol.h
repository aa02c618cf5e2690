#pragma once
// The navigation handler: every operation gets the calling page's view controller as its container and
// runs on the main thread. Completions take a result code ("VL_SUCCESS", "VL_PARAM_ERR", "VL_FAILED") and
// a response dictionary.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <string>

class VLNavigationProtocol {
public:
    static constexpr const char* kProtocolName = "VLNavigationProtocol";
    enum class Operation { Open, Close };
    using Completion = std::function<void(const std::string& code, const platform::Value& response)>;
    using Callback = std::function<void(const platform::Value& result)>;
    using Container = std::shared_ptr<platform::ViewController>;

    virtual ~VLNavigationProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    virtual std::shared_ptr<platform::NavigationController> navigationControllerOfContainer(const Container&) = 0;
    virtual void setNavigationBarHidden(bool hidden, bool animated, const Container& container) = 0;
    // `color` is a colour handle.
    virtual void setNavigationBackgroundColor(const platform::Value& color, const Container& container) = 0;
    // Positions: 0 centre, 1 right, 2 left, 3 more.
    virtual void setNavigationItemWithParam(const platform::Value& param, int64_t position, Completion completion,
                                            const Container& container) = 0;
    virtual void clearNavigationItemWithParam(const platform::Value& param, int64_t position, Completion completion,
                                              const Container& container) = 0;
    // The parameter dictionary carries "url", the URL text to open.
    virtual void pushViewControllerWithParam(const platform::Value& param, Completion completion,
                                             const Container& container) = 0;
    virtual void popViewControllerWithParam(const platform::Value& param, Completion completion,
                                            const Container& container) = 0;
    // Optional.
    virtual void open(const platform::Value& options, Callback success, Callback failure, const Container& container) {
        (void)options, (void)success, (void)failure, (void)container;
    }
    // Optional.
    virtual void close(const platform::Value& options, Callback success, Callback failure, const Container& container) {
        (void)options, (void)success, (void)failure, (void)container;
    }
};
