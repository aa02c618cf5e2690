/*
 * Connects a page's root view to its VLSDKInstance, which it holds weakly, so each use first
 * checks that the page still exists. Changes of frame and safe area flow out to VLPageSafeArea,
 * and frame changes also to the page's layout block. A switch between light and dark goes through
 * a short delay or straight to applyStyle, which brings the script environment up to date and then
 * sets the page's scheme name.
 */
#include "engine/runtime/view/VLRootView.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLPageEventNotifyEventProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLPageSafeArea.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"

#include <cstdlib>

namespace {

constexpr double kAppearanceDebounceSeconds = 0.2;

bool atLeastSystem13() {
    // atoi stops at the first dot, so "13.4.1" gives 13.
    return std::atoi(platform::Device::current().systemVersion().c_str()) >= 13;
}

// Style 2 is dark; every other style counts as light.
bool isDark(platform::Device::InterfaceStyle style) {
    return style == platform::Device::InterfaceStyle::Dark;
}

} // namespace

std::shared_ptr<VLRootView> VLRootView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLRootView>();
    // Calls the base class directly, so creating the view does not run the override's publishing
    // and layout steps.
    view->View::setFrame(frame);
    return view;
}

void VLRootView::setFrame(const platform::Rect& frame) {
    auto page = instance();
    auto onLayoutChange = page ? page->onLayoutChange() : VLSDKInstance::ViewBlock();
    platform::Rect previous = this->frame();
    View::setFrame(frame);
    // Compares the frame the view really has now, not the argument. Insets are published before
    // the layout block runs, so a block that reads them gets the new ones.
    if (this->frame() != previous) {
        publishSafeArea();
    }
    if (onLayoutChange && this->frame() != previous) {
        onLayoutChange(shared_from_this());
    }
}

void VLRootView::safeAreaInsetsDidChange() {
    View::safeAreaInsetsDidChange();
    publishSafeArea();
}

void VLRootView::publishSafeArea() {
    if (auto page = instance()) {
        VLPageSafeArea::publish(page->instanceId(), safeAreaInsets());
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

void VLRootView::traitCollectionDidChange(const platform::TraitCollection& previous) {
    View::traitCollectionDidChange(previous);
    if (!atLeastSystem13()) {
        return;
    }
    const platform::Device::InterfaceStyle style = traitCollection().userInterfaceStyle;
    // Trait changes that leave light or dark as it was stop here and do not use up the delayed
    // first change.
    if (isDark(style) == isDark(previous.userInterfaceStyle)) {
        return;
    }
    if (!hasFirstTraitCollectionChange_) {
        hasFirstTraitCollectionChange_ = true;
        // The permit is shared by the view and the delayed block. For a change at 0 s and another
        // at 0.1 s, the second sets it to false and applies its own style; at 0.2 s the block
        // applies nothing and only clears the state.
        auto allowed = std::make_shared<bool>(true);
        allowFirstTraitCollectionChange_ = allowed;
        // Held weakly so that the pending block does not keep a closed page's view alive.
        std::weak_ptr<platform::View> weak = shared_from_this();
        platform::DispatchQueue::main()->after(kAppearanceDebounceSeconds, [weak, allowed, style] {
            auto view = std::static_pointer_cast<VLRootView>(weak.lock());
            if (!view) {
                return;
            }
            if (*allowed && view->instance()) {
                view->applyStyle(style);
            }
            // Clears the state only if it still belongs to this block's own permit. The next
            // change then counts as a first one again.
            if (view->allowFirstTraitCollectionChange_ == allowed) {
                view->hasFirstTraitCollectionChange_ = false;
                view->allowFirstTraitCollectionChange_.reset();
            }
        });
        return;
    }
    if (allowFirstTraitCollectionChange_) {
        *allowFirstTraitCollectionChange_ = false;
    }
    applyStyle(style);
}

void VLRootView::applyStyle(platform::Device::InterfaceStyle style) {
    // The environment is updated before the page learns its new scheme name.
    checkUpdateEnvironment(style);
    if (auto page = instance()) {
        page->setCurrentSchemeName(std::string(isDark(style) ? "dark" : "light"));
    }
}

void VLRootView::checkUpdateEnvironment(platform::Device::InterfaceStyle style) {
    if (!atLeastSystem13()) {
        return;
    }
    const bool builtDark = VLUtility::isEnvironmentUsingDarkScheme();
    const bool light = style == platform::Device::InterfaceStyle::Light;
    // Rebuilds only on a real mismatch. A style that is neither Light nor Dark meets neither
    // condition, although applyStyle names it "light".
    if ((light && builtDark) || (isDark(style) && !builtDark)) {
        // Called for its effect on the engine's record; the result is not used. It comes before
        // the reset so that the scripts are given the new record.
        VLUtility::getEnvironmentForJSContext();
        VLBridgeManagerInterface::shared()->resetEnvironment();
    }
}
