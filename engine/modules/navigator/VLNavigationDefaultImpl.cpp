/*
 * Carries out the navigation requests of pages on the platform's navigation controller: pushing
 * and popping pages, and setting or clearing the bar's title and its buttons. Each request finds
 * the navigation controller or item through the container, and requests that take a completion
 * answer it with a code through callback. A push must first pass isAllowedPushURL, which weighs
 * the target against the pushing page's own URL and a process-wide host list. Bar buttons carry
 * the instance and node they belong to, so a later tap can be sent to the page script as an event.
 */
#include "engine/modules/navigator/VLNavigationDefaultImpl.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/image/VLImgLoaderProtocol.h"
#include "engine/modules/navigator/VLBarButton.h"
#include "engine/modules/navigator/VLBaseViewController.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/view/VLRootViewController.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

// Guards the host set. allowedHosts does not lock by itself, so callers take this mutex first and
// hold it while they use the reference.
std::mutex gHostsMutex;
std::set<std::string>& allowedHosts() {
    static std::set<std::string> hosts;
    return hosts;
}

// A value that is not a dictionary counts as empty too.
bool isEmptyParam(const platform::Value& param) {
    auto dictionary = param.asDictionary();
    return !dictionary || dictionary->count() == 0;
}

// The URL without its query and fragment, for logs.
std::string withoutQuery(const std::string& text) {
    return text.substr(0, text.find_first_of("?#"));
}

// The page's bundle URL of the container, when the container hosts an engine page.
std::optional<platform::URL> pusherURL(const VLNavigationProtocol::Container& container) {
    if (!container) {
        return std::nullopt;
    }
    // The container does not know its instance, so the live instances are searched for the one
    // whose view controller it is. An instance without a script URL is passed over.
    for (const auto& instanceId : VLSDKManager::instanceIds()) {
        auto instance = VLSDKManager::instanceForID(instanceId);
        if (instance && instance->viewController() == container && instance->scriptURL()) {
            return *instance->scriptURL();
        }
    }
    return std::nullopt;
}

// Names the event for a button that has no node of its own; null means there is nothing to send.
const char* eventOfPosition(int64_t position) {
    switch (position) {
    case 1:
        return "clickrightitem";
    case 2:
        return "clickleftitem";
    case 3:
        return "clickmoreitem";
    default:
        return nullptr;
    }
}

} // namespace

void VLNavigationDefaultImpl::addAllowedHost(const std::string& host) {
    std::lock_guard lock(gHostsMutex);
    allowedHosts().insert(host);
}

void VLNavigationDefaultImpl::resetAllowedHostsForTesting() {
    std::lock_guard lock(gHostsMutex);
    allowedHosts().clear();
}

// Decides whether a page may push the URL. The rules run in order and the first that fits settles
// it: file URLs, missing host, loopback host, same origin as the pusher, then the host list.
bool VLNavigationDefaultImpl::isAllowedPushURL(const platform::URL& url, const std::optional<platform::URL>& pusher) {
    // File URLs are settled by the resource loader alone and never reach the host rules.
    if (url.isFileURL()) {
        return VLResourceLoader::isAllowedFileURL(url);
    }
    // A URL without a host, such as one with only a path, is refused.
    const std::string host = url.host().value_or("");
    if (host.empty()) {
        return false;
    }
    if (host == "127.0.0.1") {
        return true;
    }
    // Scheme, host and port must all match the pushing page: a page on port 8080 does not open
    // port 9090 of the same host by this rule. A pusher loaded from a file gives no origin to
    // compare.
    if (pusher && !pusher->isFileURL() && pusher->scheme() == url.scheme() && pusher->host() == url.host() &&
        pusher->port() == url.port()) {
        return true;
    }
    std::lock_guard lock(gHostsMutex);
    // The match is on the exact host text, so a subdomain needs an entry of its own.
    return allowedHosts().count(host) != 0;
}

// Completions are optional; an empty one is skipped here because calling an empty std::function
// throws.
void VLNavigationDefaultImpl::callback(const Completion& completion, const std::string& code,
                                       const platform::Value& data) {
    if (completion) {
        completion(code, data);
    }
}

std::shared_ptr<platform::NavigationController>
VLNavigationDefaultImpl::navigationControllerOfContainer(const Container& container) {
    return container ? container->navigationController() : nullptr;
}

void VLNavigationDefaultImpl::setNavigationBarHidden(bool hidden, bool animated, const Container& container) {
    (void)animated; // the bar always changes at once
    // Only the engine's own page controllers let pages change the bar.
    if (!std::dynamic_pointer_cast<VLBaseViewController>(container)) {
        return;
    }
    if (auto navigation = navigationControllerOfContainer(container)) {
        navigation->setNavigationBarHidden(hidden, false);
    }
}

void VLNavigationDefaultImpl::setNavigationBackgroundColor(const platform::Value& color, const Container& container) {
    // Takes a colour object only. A colour given as text yields no handle and leaves the bar as it
    // is, so callers convert it first.
    auto colour = color.asHandle<platform::Color>();
    if (!colour) {
        return;
    }
    if (auto navigation = navigationControllerOfContainer(container)) {
        navigation->navigationBar()->setBarTintColor(*colour);
    }
}

// Picks the setter by position and passes the completion on, so that the chosen setter gives the
// answer.
void VLNavigationDefaultImpl::setNavigationItemWithParam(const platform::Value& param, int64_t position,
                                                         Completion completion, const Container& container) {
    using Setter = void (VLNavigationDefaultImpl::*)(const platform::Value&, Completion, const Container&);
    // Indexed by position: 0 is the title, 1 the right item, 2 the left item. The order must match
    // the clearing table and the positions given to barButton.
    static const Setter kSetters[] = {&VLNavigationDefaultImpl::setNaviBarTitle,
                                      &VLNavigationDefaultImpl::setNaviBarRightItem,
                                      &VLNavigationDefaultImpl::setNaviBarLeftItem};
    // This check must come before the table is indexed: position 3 would read past its three
    // entries.
    if (position < 0 || position > 2) {
        // No "more" item exists here: the page hears that it failed instead of waiting for ever.
        callback(completion, kFailed, platform::Value());
        return;
    }
    (this->*kSetters[position])(param, std::move(completion), container);
}

void VLNavigationDefaultImpl::clearNavigationItemWithParam(const platform::Value& param, int64_t position,
                                                           Completion completion, const Container& container) {
    using Clearer = void (VLNavigationDefaultImpl::*)(const platform::Value&, Completion, const Container&);
    // Same order as the setters, so a position clears what the same position set.
    static const Clearer kClearers[] = {&VLNavigationDefaultImpl::clearNaviBarTitle,
                                        &VLNavigationDefaultImpl::clearNaviBarRightItem,
                                        &VLNavigationDefaultImpl::clearNaviBarLeftItem};
    if (position < 0 || position > 2) {
        callback(completion, kFailed, platform::Value());
        return;
    }
    (this->*kClearers[position])(param, std::move(completion), container);
}

// Checks the parameters, then the URL, then the navigation controller, and only then creates a
// page, so a refused request leaves the stack untouched.
void VLNavigationDefaultImpl::pushViewControllerWithParam(const platform::Value& param, Completion completion,
                                                          const Container& container) {
    const platform::Value& urlText = param["url"];
    if (isEmptyParam(param) || !urlText.isString() || !container) {
        callback(completion, kParamError, platform::Value());
        return;
    }
    auto url = platform::URL::make(urlText.string());
    // The URL must have parsed before it is dereferenced for the check. A container without an
    // engine page gives no pusher, so the same-origin rule cannot apply.
    if (!url || !isAllowedPushURL(*url, pusherURL(container))) {
        // The query and fragment are cut off because they may carry private values that do not
        // belong in a log.
        VL_LOG_WARN("Refused to push a page from an untrusted place: %@", withoutQuery(urlText.string()));
        callback(completion, kParamError, platform::Value());
        return;
    }
    auto navigation = navigationControllerOfContainer(container);
    if (!navigation) {
        callback(completion, kFailed, platform::Value());
        return;
    }
    // Animation is on unless a boolean, number or text says otherwise; a missing value or another
    // kind, such as a list, leaves it on.
    bool animated = true;
    const platform::Value& animatedValue = param["animated"];
    if (animatedValue.isBool() || animatedValue.isNumber()) {
        animated = animatedValue.boolValue();
    } else if (animatedValue.isString()) {
        // Texts answer a boolean as the platform's text objects do: "true"/"yes" or a leading non-zero digit.
        animated = animatedValue.boolValue();
    }
    // The class is created by its registered name, so this code does not fix which page controller
    // is pushed.
    auto controller = platform::ClassRegistry<platform::ViewController>::shared().create(
        VLRootViewController::kBaseViewControllerClass);
    // The created object must be a view controller and also accept a source URL. These are
    // separate types, hence the cast, and an object that is not both is refused.
    auto page = std::dynamic_pointer_cast<VLSourceURLViewController>(controller);
    if (!controller || !page) {
        VL_LOG_ERROR("No page controller class %@ to push", VLRootViewController::kBaseViewControllerClass);
        callback(completion, kFailed, platform::Value());
        return;
    }
    // The URL has to be set before the push: the push can load the view, and VLBaseViewController
    // renders its stored URL in viewDidLoad and shows nothing without one.
    page->initWithSourceURL(*url);
    // Set before the push, which is when the flag is read. VLBaseViewController already does this
    // itself; the line covers other registered classes.
    controller->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(controller, animated);
    // Success means the push was handed over, not that the new page has rendered.
    callback(completion, kSuccess, platform::Value());
}

void VLNavigationDefaultImpl::popViewControllerWithParam(const platform::Value& param, Completion completion,
                                                         const Container& container) {
    const platform::Value& animatedValue = param["animated"];
    // A missing value means animated; anything else goes through the engine's usual boolean
    // conversion.
    const bool animated = animatedValue.isNil() ? true : VLConvert::BOOL(animatedValue);
    auto navigation = navigationControllerOfContainer(container);
    if (!navigation) {
        callback(completion, kFailed, platform::Value());
        return;
    }
    navigation->popViewController(animated);
    callback(completion, kSuccess, platform::Value());
}

void VLNavigationDefaultImpl::popToRootViewControllerWithParam(const platform::Value& param, Completion completion,
                                                               const Container& container) {
    std::string text = param["animated"].isString() ? param["animated"].string() : std::string();
    // Lower-casing lets "False" and "FALSE" count as "false". The unsigned char parameter matters
    // because tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (auto navigation = navigationControllerOfContainer(container)) {
        navigation->popToRootViewController(text != "false");
    }
    callback(completion, kSuccess, platform::Value());
}

void VLNavigationDefaultImpl::setNaviBarTitle(const platform::Value& param, Completion completion,
                                              const Container& container) {
    if (isEmptyParam(param) || !container) {
        callback(completion, kParamError, platform::Value());
        return;
    }
    // A param without a text title, such as one holding other keys only, empties the title.
    container->navigationItem().title = param["title"].isString() ? param["title"].string() : std::string();
    callback(completion, kSuccess, platform::Value());
}

void VLNavigationDefaultImpl::setNaviBarRightItem(const platform::Value& param, Completion completion,
                                                  const Container& container) {
    if (isEmptyParam(param) || !container) {
        callback(completion, kParamError, platform::Value());
        return;
    }
    // Position 1 is stored in the button, so that a tap without a node becomes "clickrightitem".
    auto button = barButton(param, 1, container);
    // No button comes back when the param has neither a text title nor a text icon; the item
    // already on the bar then stays.
    if (!button) {
        callback(completion, kFailed, platform::Value());
        return;
    }
    container->navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(button));
    callback(completion, kSuccess, platform::Value());
}

void VLNavigationDefaultImpl::setNaviBarLeftItem(const platform::Value& param, Completion completion,
                                                 const Container& container) {
    if (isEmptyParam(param) || !container) {
        callback(completion, kParamError, platform::Value());
        return;
    }
    // Position 2 makes a tap without a node "clickleftitem".
    auto button = barButton(param, 2, container);
    if (!button) {
        callback(completion, kFailed, platform::Value());
        return;
    }
    container->navigationItem().setLeftBarButtonItem(platform::BarButtonItem::withCustomView(button));
    callback(completion, kSuccess, platform::Value());
}

// Clearing needs no parameters, and without a container there is nothing to clear, so the three
// clearing methods answer success either way.
void VLNavigationDefaultImpl::clearNaviBarTitle(const platform::Value&, Completion completion,
                                                const Container& container) {
    if (container) {
        container->navigationItem().title.clear();
    }
    callback(completion, kSuccess, platform::Value());
}

void VLNavigationDefaultImpl::clearNaviBarRightItem(const platform::Value&, Completion completion,
                                                    const Container& container) {
    if (container) {
        // A null item takes the button off the bar.
        container->navigationItem().setRightBarButtonItem(nullptr);
    }
    callback(completion, kSuccess, platform::Value());
}

void VLNavigationDefaultImpl::clearNaviBarLeftItem(const platform::Value&, Completion completion,
                                                   const Container& container) {
    if (container) {
        container->navigationItem().setLeftBarButtonItem(nullptr);
    }
    callback(completion, kSuccess, platform::Value());
}

// Builds a text button when there is a title, else an icon button, else none. With both given, the
// title wins and the icon is not loaded.
std::shared_ptr<VLBarButton> VLNavigationDefaultImpl::barButton(const platform::Value& param, int64_t position,
                                                                const Container&) {
    // Shared by both kinds of button. It captures by reference, so it must not be kept beyond this
    // call; the tap action inside it captures only a weak pointer.
    auto configure = [&](const std::shared_ptr<VLBarButton>& button) {
        if (param["instanceId"].isString()) {
            button->instanceId = param["instanceId"].string();
        }
        if (param["nodeRef"].isString()) {
            button->nodeRef = param["nodeRef"].string();
        }
        button->position = position;
        // The bar may keep the button longer than this handler lives, and a tap after that does
        // nothing. The handler must be owned by a shared_ptr, or the pointer is empty from the
        // start.
        std::weak_ptr<VLNavigationDefaultImpl> weak = weak_from_this();
        button->addAction(
            [weak](platform::Button& tapped) {
                if (auto self = weak.lock()) {
                    // The cast holds because the action is only ever added to a VLBarButton.
                    self->onClickBarButton(static_cast<VLBarButton&>(tapped));
                }
            },
            platform::Control::TouchUpInside);
    };
    if (param["title"].isString()) {
        const std::string title = param["title"].string();
        auto measure = platform::Label::create();
        measure->setFont(platform::Font::systemFont(18));
        measure->setNumberOfLines(1);
        measure->setLineBreakMode(platform::ParagraphStyle::LineBreakMode::TruncateTail);
        measure->setText(title);
        // The height of 1e6 leaves that side unbounded while measuring; the real limits are
        // applied to the frame below.
        const platform::Size fits = measure->sizeThatFits(platform::Size(kTitleMaxWidth, 1e6));
        // The text is measured at 18 points but drawn at 16, which leaves some room around it. A
        // title wider than kTitleMaxWidth gets a frame of exactly that width.
        auto button = VLBarButton::create(
            platform::Rect(0, 0, std::min(fits.width, kTitleMaxWidth), std::min(fits.height, kTitleMaxHeight)));
        button->titleLabel()->setFont(platform::Font::systemFont(16));
        std::optional<platform::Color> colour = platform::Color::white();
        if (!param["titleColor"].isNil()) {
            // A colour that cannot be converted keeps the white default.
            if (auto given = VLConvert::UIColor(param["titleColor"])) {
                colour = given;
            }
        }
        // Both states get the same colour and title, so the button looks the same while pressed.
        button->setTitleColor(colour, platform::Control::Normal);
        button->setTitleColor(colour, platform::Control::Highlighted);
        button->setTitle(title, platform::Control::Normal);
        button->setTitle(title, platform::Control::Highlighted);
        configure(button);
        return button;
    }
    if (param["icon"].isString()) {
        auto button = VLBarButton::create(platform::Rect(0, 0, kIconSide, kIconSide));
        configure(button);
        // Without an image loader the button is still returned and can be tapped, only with no
        // picture.
        if (auto loader = imageLoader()) {
            std::weak_ptr<VLBarButton> weakButton = button;
            // The download keeps its button until the image is set.
            loader->downloadImageWithURL(
                param["icon"].string(), platform::Rect(0, 0, kIconSide, kIconSide),
                platform::Value::dictionary({{"instanceId", param["instanceId"]}}),
                [button](std::shared_ptr<const platform::Image> image, const platform::Error&, bool) {
                    // The loader may answer on another thread, and views may only be changed on
                    // the main one. The button is usually on the bar before its image arrives.
                    platform::DispatchQueue::main()->async([button, image] {
                        button->setBackgroundImage(image, platform::Control::Normal);
                        button->setBackgroundImage(image, platform::Control::Highlighted);
                    });
                });
        }
        return button;
    }
    return nullptr;
}

// Makes a centred label of fixed size, 200 by 20 points, so a longer title is cut at its end.
// Without a text title there is no label.
std::shared_ptr<platform::Label> VLNavigationDefaultImpl::titleView(const platform::Value& param) {
    if (!param["title"].isString()) {
        return nullptr;
    }
    auto label = platform::Label::create(platform::Rect(0, 0, 200, 20));
    label->setBackgroundColor(platform::Color::clear());
    label->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    label->setLineBreakMode(platform::ParagraphStyle::LineBreakMode::TruncateTail);
    label->setFont(platform::Font::systemFont(18));
    label->setText(param["title"].string());
    std::optional<platform::Color> colour = VLConvert::UIColor(param["titleColor"]);
    // Blue is used when titleColor is missing or cannot be converted.
    label->setTextColor(colour.value_or(platform::Color::blue()));
    return label;
}

// Sends a tap to the page script. A node gets a plain "click"; without one the event goes to
// "_root" under a name chosen by position, so position 2 sends "clickleftitem". A button without
// an instance id has no page to tell.
void VLNavigationDefaultImpl::onClickBarButton(VLBarButton& button) {
    if (!button.instanceId) {
        return;
    }
    auto bridge = VLBridgeManagerInterface::shared();
    if (button.nodeRef) {
        bridge->fireEvent(*button.instanceId, *button.nodeRef, "click", platform::Value(), platform::Value());
        return;
    }
    // A position without an event name, such as the default 0, sends nothing.
    if (const char* event = eventOfPosition(button.position)) {
        bridge->fireEvent(*button.instanceId, "_root", event, platform::Value(), platform::Value());
    }
}

std::shared_ptr<VLImgLoaderProtocol> VLNavigationDefaultImpl::imageLoader() {
    static std::once_flag once;
    static std::shared_ptr<VLImgLoaderProtocol> loader;
    // The lookup happens once per process and its result is kept, even a null one, so the image
    // loader has to be registered before the first icon button is built.
    std::call_once(once, [] { loader = VLHandlerFactory::handlerForProtocol<VLImgLoaderProtocol>(); });
    return loader;
}
