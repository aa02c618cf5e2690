// Navigation-bar items described by components: the component marked as the bar shows and colours the
// hosting screen's bar, components with an item position become its items. Every call on the registered
// navigation handler runs on the main thread; the bar description is kept on the page so that an
// embedding container can re-apply it later.

#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLNavigationProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// The position names in the order of their numbers.
constexpr std::array<std::string_view, 4> kPositionNames = {"center", "right", "left", "more"};

// The page is held weakly, so a block waiting for the main thread does not keep it alive. When the
// page is gone the result is null, and the handler is then called with a null container.
std::shared_ptr<platform::ViewController> containerOf(const std::weak_ptr<VLSDKInstance>& instance) {
    auto strong = instance.lock();
    return strong ? strong->viewController() : nullptr;
}

} // namespace

std::shared_ptr<VLNavigationProtocol> VLComponent::navigator() const {
    return VLHandlerFactory::handlerForProtocol<VLNavigationProtocol>();
}

// The two parts are independent: a component can be the bar itself, an item in it, or both, and
// one with neither attribute changes nothing here.
void VLComponent::_setupNavBarWithStyles(const platform::Value& styles, const platform::Value& attributes) {
    if (attributes["dataRole"].string() == "navbar") {
        // The bar component itself is not drawn in the page.
        _modifyStyles(platform::Value::dictionary({{"visibility", "hidden"}, {"position", "fixed"}}));
        // A fresh dictionary drops the colour and items kept for an earlier bar. It must be set
        // before the colour call below, which writes "barTintColor" into it.
        if (auto instance = vellInstance()) {
            instance->setNaviBarStyles(platform::Value::dictionary());
        }
        setNavigationBarHidden(false);
        setNavigationBackgroundColor(VLConvert::UIColor(styles["backgroundColor"]));
    }
    if (const platform::Value position = attributes["naviItemPosition"]) {
        // The three keys are the ones _parse reads back: "type" picks the branch, "style" gives
        // the colour and "attr" the title or icon.
        const platform::Value source =
            platform::Value::dictionary({{"type", type()}, {"style", styles}, {"attr", attributes}});
        // Only these three are read here; a kept "more" item is re-applied by setNavigationWithStyles.
        const std::string& name = position.string();
        if (name == "left") {
            // The number is the index of the name in kPositionNames: "center" is 0, "right" 1 and
            // "left" 2. Changing one side means changing the other.
            setNavigationItemWithParam(source, 2);
        } else if (name == "right") {
            setNavigationItemWithParam(source, 1);
        } else if (name == "center") {
            setNavigationItemWithParam(source, 0);
        }
    }
}

void VLComponent::_updateNavBarAttributes(const platform::Value& attributes) {
    // An update names the attribute in its hyphenated form.
    if (attributes["data-role"].string() == "navbar") {
        setNavigationBarHidden(false);
    }
}

void VLComponent::setNavigationBarHidden(bool hidden) {
    std::weak_ptr<VLSDKInstance> instance = vellInstance();
    auto handler = navigator();
    // The handler is looked up on the calling thread, but the container only when the block runs,
    // so the block sees the page as it is by then.
    VLPerformBlockOnMainThread([handler, instance, hidden] {
        if (handler) {
            handler->setNavigationBarHidden(hidden, false, containerOf(instance));
        }
    });
}

// Without a colour, both the bar on screen and the kept description stay as they are.
void VLComponent::setNavigationBackgroundColor(const std::optional<platform::Color>& color) {
    if (!color) {
        return;
    }
    // One wrapped value serves both uses: it is kept under "barTintColor", where
    // setNavigationWithStyles finds it again, and it is sent to the handler.
    const platform::Value colorValue = platform::Value::handle(std::make_shared<platform::Color>(*color), "UIColor");
    auto instance = vellInstance();
    if (instance) {
        if (auto styles = instance->naviBarStyles().asDictionary()) {
            styles->setObject(colorValue, "barTintColor");
        }
    }
    std::weak_ptr<VLSDKInstance> weakInstance = instance;
    auto handler = navigator();
    VLPerformBlockOnMainThread([handler, weakInstance, colorValue] {
        if (handler) {
            handler->setNavigationBackgroundColor(colorValue, containerOf(weakInstance));
        }
    });
}

// Keeps the parsed item under its position name and then shows it. A position outside 0 to 3 has
// no name, so it is not kept, yet the handler still receives it.
void VLComponent::setNavigationItemWithParam(const platform::Value& param, int64_t position) {
    if (!param.isDictionary()) {
        return;
    }
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance();
    auto handler = navigator();
    // The item is stored on the thread that _parse calls back on; only the handler call moves to
    // the main thread. Both captures must outlive this method, hence the weak page and the shared
    // handler.
    _parse(param, [weakInstance, handler, position](const platform::Value& item) {
        if (auto instance = weakInstance.lock()) {
            if (auto styles = instance->naviBarStyles().asDictionary();
                styles && position >= 0 && position < static_cast<int64_t>(kPositionNames.size())) {
                styles->setObject(item, kPositionNames[static_cast<size_t>(position)]);
            }
        }
        VLPerformBlockOnMainThread([handler, weakInstance, item, position] {
            if (handler) {
                handler->setNavigationItemWithParam(item, position, nullptr, containerOf(weakInstance));
            }
        });
    });
}

// Replays a description built by the setters above: first the bar itself, then its colour, then
// the items.
void VLComponent::setNavigationWithStyles(const platform::Value& styles) {
    auto handler = navigator();
    if (!handler) {
        return;
    }
    auto container = containerOf(vellInstance());
    // Made on the calling thread: the embedding container re-applies a kept bar when its page shows.
    if (!styles.isDictionary()) {
        // A value that is not a dictionary means the page described no bar, so the container's bar
        // is hidden.
        handler->setNavigationBarHidden(true, false, container);
        return;
    }
    handler->setNavigationBarHidden(false, false, container);
    handler->setNavigationBackgroundColor(styles["barTintColor"], container);
    // Each of the four positions is sent, even one with nothing kept, so the handler hears about
    // empty positions as well.
    for (size_t position = 0; position < kPositionNames.size(); ++position) {
        handler->setNavigationItemWithParam(styles[kPositionNames[position]], static_cast<int64_t>(position), nullptr,
                                            container);
    }
}

// Builds the item from a description with "type", "style" and "attr". A type other than text or
// image yields an item holding just the identifiers, and absent values leave their keys out.
void VLComponent::_parse(const platform::Value& source,
                         const std::function<void(const platform::Value& item)>& resultBlock) const {
    platform::Value item = platform::Value::dictionary();
    auto entries = item.asDictionary();
    if (auto instance = vellInstance()) {
        entries->setObject(instance->instanceId(), "instanceId");
    }
    entries->setObject(ref(), "nodeRef");
    const std::string type = source["type"].string();
    const platform::Value attributes = source["attr"];
    const platform::Value styles = source["style"];
    if (type == "text") {
        if (const platform::Value title = attributes["value"]) {
            entries->setObject(title, "title");
        }
        if (const platform::Value color = styles["color"]) {
            entries->setObject(color, "titleColor");
        }
    } else if (type == "image") {
        if (const platform::Value icon = attributes["src"]) {
            entries->setObject(icon, "icon");
        }
    }
    if (resultBlock) {
        resultBlock(item);
    }
}
