/*
 * Turns a tap on a link component into a page push. The href text is read at creation and on
 * attribute updates, and viewDidLoad connects the recogniser made in initWithRef, so that order
 * must hold. A tap that ends goes to openURL, which resolves an empty link, lets the rewrite
 * handler change it and hands the result to the navigation handler with the page's view
 * controller.
 */
#include "engine/modules/navigator/VLAComponent.h"

#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLNavigationProtocol.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

namespace {

// A link rewritten as the page's links are.
constexpr unsigned kLinkResourceType = 5;

// None means there is no usable href, while empty text is kept, because openURL gives the two
// different meanings.
std::optional<std::string> hrefOf(const platform::Value& value) {
    if (value.isString()) {
        return value.string();
    }
    return std::nullopt;
}

} // namespace

VLAComponent::~VLAComponent() {
    if (tap_) {
        tap_->setDelegate(std::weak_ptr<platform::GestureRecognizerDelegate>());
    }
}

void VLAComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                               const platform::Value& attributes, const platform::Value& events,
                               const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    tap_ = std::make_shared<platform::TapGestureRecognizer>();
    href_ = hrefOf(attributes["href"]);
}

void VLAComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    auto self = std::dynamic_pointer_cast<VLAComponent>(shared_from_this());
    // The component owns the recogniser and the recogniser holds this handler, so a strong capture
    // would keep both alive for ever.
    std::weak_ptr<VLAComponent> weak = self;
    tap_->addTarget(std::weak_ptr<void>(self), [weak](platform::GestureRecognizer& recognizer) {
        auto link = weak.lock();
        if (link && recognizer.state() == platform::GestureRecognizer::State::Ended) {
            link->openURL();
        }
    });
    tap_->setDelegate(std::weak_ptr<platform::GestureRecognizerDelegate>(
        std::static_pointer_cast<platform::GestureRecognizerDelegate>(std::static_pointer_cast<VLComponent>(self))));
    view()->addGestureRecognizer(tap_);
}

void VLAComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    // An update without a text href keeps the current link.
    if (auto given = hrefOf(attributes["href"])) {
        href_ = given;
    }
}

void VLAComponent::openURL() {
    if (!href_) {
        return;
    }
    auto instance = vellInstance();
    if (href_->empty()) {
        // An empty link opens the page itself again.
        if (instance && instance->scriptURL()) {
            // The resolved URL is stored in href_, so later taps take it as an ordinary link.
            href_ = instance->scriptURL()->absoluteString();
        }
        // Still empty when the instance is gone or has no script URL.
        if (href_->empty()) {
            return;
        }
    }
    std::optional<std::string> link = *href_;
    if (auto rewrite = VLHandlerFactory::handlerForProtocol<VLURLRewriteProtocol>()) {
        link = rewrite->rewriteURL(*link, kLinkResourceType, instance);
    }
    // The rewriter may answer none or empty text, and then nothing is pushed.
    if (!link || link->empty()) {
        return;
    }
    auto navigation = VLHandlerFactory::handlerForProtocol<VLNavigationProtocol>();
    if (!navigation) {
        VL_LOG_ERROR("Event handler of class %@ does not respond to pushViewControllerWithParam", "nil");
        return;
    }
    const std::string shown = *href_;
    // Without an instance the controller is null, which VLNavigationDefaultImpl answers with a
    // parameter error.
    navigation->pushViewControllerWithParam(
        platform::Value::dictionary({{"url", *link}}),
        [shown](const std::string&, const platform::Value&) { VL_LOG_DEBUG("Push success -> %@", shown); },
        instance ? instance->viewController() : nullptr);
}

bool VLAComponent::shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                                 platform::GestureRecognizer& other) {
    // A tap paired with a pan or a long press answers false.
    return dynamic_cast<platform::TapGestureRecognizer*>(&recognizer) != nullptr &&
           dynamic_cast<platform::TapGestureRecognizer*>(&other) != nullptr;
}
