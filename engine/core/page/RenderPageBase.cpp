/*
 * Supplies the defaults a page falls back on: building a tree from maps is refused, a ref lookup
 * finds nothing, and module and component calls go to the platform side under the page's id.
 * Render actions run synchronously, and both the create-finish and the render-success signal pass
 * through the virtual PostRenderAction, so an override of it receives them too.
 */
#include "engine/core/page/RenderPageBase.h"

#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/page/RenderActions.h"

namespace VellCore {

// Members are initialised in declaration order, so the comparison reads renderType before the last
// initialiser that needs it moves the text away. Declaring render_type_ ahead of is_platform_page_
// in the class would make the comparison read a moved-from string.
RenderPageBase::RenderPageBase(std::string pageId, std::string renderType)
    : is_platform_page_(renderType == "platform"), page_id_(std::move(pageId)), render_type_(std::move(renderType)),
      performance_(std::make_unique<RenderPerformance>()) {}

RenderPageBase::~RenderPageBase() = default;

bool RenderPageBase::CreateBody(const std::string&, const std::string&, std::unique_ptr<StyleMap>,
                                std::unique_ptr<StyleMap>, std::unique_ptr<EventSet>) {
    return false;
}

bool RenderPageBase::AddRenderObject(const std::string&, const std::string&, const std::string&, int,
                                     std::unique_ptr<StyleMap>, std::unique_ptr<StyleMap>, std::unique_ptr<EventSet>) {
    return false;
}

std::unique_ptr<ValueWithType> RenderPageBase::CallNativeModule(const std::string& module, const std::string& method,
                                                                const char* arguments, int argumentsLength,
                                                                const char* options, int optionsLength) {
    PlatformSide* side = VellCoreManager::Instance().platformSide();
    // With no platform side the result is null, so callers must be ready for an empty pointer; the
    // component call below has no result and is simply dropped.
    if (side == nullptr) {
        return nullptr;
    }
    return side->CallNativeModule(page_id_.c_str(), module.c_str(), method.c_str(), arguments, argumentsLength, options,
                                  optionsLength);
}

void RenderPageBase::CallNativeComponent(const std::string& ref, const std::string& method, const char* arguments,
                                         int argumentsLength, const char* options, int optionsLength) {
    if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
        side->CallNativeComponent(page_id_.c_str(), ref.c_str(), method.c_str(), arguments, argumentsLength, options,
                                  optionsLength);
    }
}

RenderObject* RenderPageBase::GetRenderObject(const std::string&) {
    return nullptr;
}

void RenderPageBase::SetDefaultHeightAndWidthIntoRootRender(float, float, bool, bool) {}

void RenderPageBase::SendCreateFinishAction() {
    PostRenderAction(std::make_unique<RenderActionCreateFinish>(page_id_));
}

void RenderPageBase::SendRenderSuccessAction() {
    PostRenderAction(std::make_unique<RenderActionRenderSuccess>(page_id_));
}

void RenderPageBase::PostRenderAction(std::unique_ptr<RenderAction> action) {
    if (action) {
        action->ExecuteAction();
    }
}

std::vector<int64_t> RenderPageBase::PrintFirstScreenLog() {
    // The constructor always creates the record; the check covers a derived class that gives up
    // the protected member, and yields an empty list then.
    return performance_ ? performance_->PrintPerformanceLog(PerformanceStage::FirstScreen) : std::vector<int64_t>{};
}

std::vector<int64_t> RenderPageBase::PrintRenderSuccessLog() {
    return performance_ ? performance_->PrintPerformanceLog(PerformanceStage::RenderSuccess) : std::vector<int64_t>{};
}

} // namespace VellCore
