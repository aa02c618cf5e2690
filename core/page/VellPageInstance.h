#pragma once
// What the page-engine container asks of a page instance, and where its instances come from. The
// default factory makes the engine's own `VLSDKInstance`; tests hand in their own.

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>

class VellPageInstance {
public:
    using ViewBlock = std::function<void(const std::shared_ptr<platform::View>& rootView)>;
    using FailedBlock = std::function<void(const platform::Error& error)>;
    // The exception record's text.
    using ExceptionBlock = std::function<void(const std::string& exception)>;
    using DownloadedBlock = std::function<void()>;

    virtual ~VellPageInstance() = default;

    virtual std::string instanceId() const = 0;
    virtual void destroyInstance() = 0;
    virtual void setViewController(const std::shared_ptr<platform::ViewController>& controller) = 0;
    virtual void setFrame(const platform::Rect& frame) = 0;
    virtual platform::Rect frame() const = 0;
    virtual void setIsRootViewFrozen(bool frozen) = 0;
    virtual bool isRootViewFrozen() const = 0;
    virtual int64_t state() const = 0;
    virtual void setState(int64_t state) = 0;

    virtual void setOnJSDownloadedFinish(DownloadedBlock block) = 0;
    virtual void setOnCreate(ViewBlock block) = 0;
    virtual void setOnFailed(FailedBlock block) = 0;
    virtual void setRenderFinish(ViewBlock block) = 0;
    virtual void setUpdateFinish(ViewBlock block) = 0;
    virtual void setOnJSRuntimeException(ExceptionBlock block) = 0;

    virtual void renderWithURL(const platform::URL& url, const platform::Value& options) = 0;
    // An event on the page's element `ref` through the bridge manager, without parameters or DOM changes.
    virtual void fireEvent(const std::string& ref, const std::string& type) = 0;
    virtual void fireGlobalEvent(const std::string& name, const platform::Value& params) = 0;
};

class VellInstanceFactory {
public:
    virtual ~VellInstanceFactory() = default;
    virtual std::shared_ptr<VellPageInstance> makeInstance() = 0;
    // Whether a page was rendered ahead of time for the URL, and that page.
    virtual bool isTaskExist(const std::string& url) = 0;
    virtual std::shared_ptr<VellPageInstance> instanceFromUrl(const std::string& url) = 0;

    // The factory containers use; null restores the engine's.
    static std::shared_ptr<VellInstanceFactory> shared();
    static void setShared(std::shared_ptr<VellInstanceFactory> factory);
};
