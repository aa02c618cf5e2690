#include "engine/runtime/view/VLRootView.h"

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLPageEventNotifyEventProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"

std::shared_ptr<VLRootView> VLRootView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLRootView>();
    view->View::setFrame(frame);
    return view;
}

void VLRootView::setFrame(const platform::Rect& frame) {
    auto page = instance();
    auto onLayoutChange = page ? page->onLayoutChange() : VLSDKInstance::ViewBlock();
    if (!onLayoutChange) {
        View::setFrame(frame);
        return;
    }
    platform::Rect previous = this->frame();
    View::setFrame(frame);
    if (this->frame() != previous) {
        onLayoutChange(shared_from_this());
    }
}

std::shared_ptr<platform::View> VLRootView::hitTest(platform::Point point, const platform::Event* event) {
    mHasEvent_ = true;
    auto handler = VLHandlerFactory::handlerForProtocol<VLPageEventNotifyEventProtocol>();
    if (handler && handler->answers(VLPageEventNotifyEventProtocol::Operation::HitTest)) {
        handler->hitTest(point, event, shared_from_this());
    }
    return View::hitTest(point, event);
}
