/*
 * Turns page calls into operations of the registered navigation handler, keeping no state between
 * calls. Open and close pass the handler's whole result on; push, pop and the bar-item calls pass
 * on its code alone. Bar colour and bar visibility have no completion in the handler's interface,
 * so their input and the page's navigation controller are checked here and the code is sent from
 * here. The set and clear methods for title, left, right and more items all run through setItem
 * and clearItem and differ only in the position number they give.
 */
#include "engine/modules/navigator/VLNavigatorModule.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/graphics/Color.h"

namespace {

// The same strings as the constants in VLNavigationDefaultImpl, so a page reads one set of codes
// whether the module or that handler answers. Change both together.
constexpr const char* kSuccess = "VL_SUCCESS";
constexpr const char* kParamError = "VL_PARAM_ERR";
constexpr const char* kFailed = "VL_FAILED";

// Drops the completion's second argument, so data from the handler does not reach the page. The
// callback is moved into the lambda because the handler may keep the completion after the module
// method has returned.
VLNavigationProtocol::Completion answerCode(VLModuleCallback callback) {
    return [callback = std::move(callback)](const std::string& code, const platform::Value&) {
        callback(platform::Value(code), false);
    };
}

// Unlike answerCode, passes the handler's value through unchanged.
VLNavigationProtocol::Callback answerResult(VLModuleCallback callback) {
    return [callback = std::move(callback)](const platform::Value& result) { callback(result, false); };
}

// "0", "1", 0 and 1 (a boolean counts as its number).
bool isHiddenFlag(const platform::Value& value) {
    // Strings are compared exactly: "1" passes, while "true", "01" and the empty string do not.
    if (value.isString()) {
        return value.string() == "0" || value.string() == "1";
    }
    // 1.0 passes; 0.5 and 2 are refused.
    if (value.isNumber()) {
        const double number = value.doubleValue();
        return number == 0 || number == 1;
    }
    return false;
}

} // namespace

// Each name carries one colon per argument of its method: three for open and close (options and
// two callbacks), two for the others.
void VLNavigatorModule::vl_exports(VLExportTable& table) {
    table.async("open:success:failure:", &VLNavigatorModule::open)
        .async("close:success:failure:", &VLNavigatorModule::close)
        .async("push:callback:", &VLNavigatorModule::push)
        .async("pop:callback:", &VLNavigatorModule::pop)
        .async("setNavBarBackgroundColor:callback:", &VLNavigatorModule::setNavBarBackgroundColor)
        .async("setNavBarLeftItem:callback:", &VLNavigatorModule::setNavBarLeftItem)
        .async("clearNavBarLeftItem:callback:", &VLNavigatorModule::clearNavBarLeftItem)
        .async("setNavBarRightItem:callback:", &VLNavigatorModule::setNavBarRightItem)
        .async("clearNavBarRightItem:callback:", &VLNavigatorModule::clearNavBarRightItem)
        .async("setNavBarMoreItem:callback:", &VLNavigatorModule::setNavBarMoreItem)
        .async("clearNavBarMoreItem:callback:", &VLNavigatorModule::clearNavBarMoreItem)
        .async("setNavBarTitle:callback:", &VLNavigatorModule::setNavBarTitle)
        .async("clearNavBarTitle:callback:", &VLNavigatorModule::clearNavBarTitle)
        .async("setNavBarHidden:callback:", &VLNavigatorModule::setNavBarHidden);
}

// The result may be null, so each caller tests it before use.
std::shared_ptr<VLNavigationProtocol> VLNavigatorModule::navigator() {
    return VLHandlerFactory::handlerForProtocol<VLNavigationProtocol>();
}

// Null when the module's instance is gone; the handler then receives a null container.
VLNavigationProtocol::Container VLNavigatorModule::container() const {
    auto instance = vellInstance();
    return instance ? instance->viewController() : nullptr;
}

void VLNavigatorModule::open(platform::Value options, VLModuleCallback success, VLModuleCallback failure) {
    auto handler = navigator();
    // When the handler does not answer this operation, neither callback runs.
    if (handler && handler->answers(VLNavigationProtocol::Operation::Open)) {
        handler->open(options, answerResult(std::move(success)), answerResult(std::move(failure)), container());
    }
}

void VLNavigatorModule::close(platform::Value options, VLModuleCallback success, VLModuleCallback failure) {
    auto handler = navigator();
    if (handler && handler->answers(VLNavigationProtocol::Operation::Close)) {
        handler->close(options, answerResult(std::move(success)), answerResult(std::move(failure)), container());
    }
}

// No answers() test here, unlike open and close: any registered handler gets the call and decides
// the code.
void VLNavigatorModule::push(platform::Value param, VLModuleCallback callback) {
    if (auto handler = navigator()) {
        handler->pushViewControllerWithParam(param, answerCode(std::move(callback)), container());
    }
}

void VLNavigatorModule::pop(platform::Value param, VLModuleCallback callback) {
    if (auto handler = navigator()) {
        handler->popViewControllerWithParam(param, answerCode(std::move(callback)), container());
    }
}

void VLNavigatorModule::setNavBarBackgroundColor(platform::Value param, VLModuleCallback callback) {
    auto handler = navigator();
    if (!handler) {
        return;
    }
    // Checked before the navigation controller, so a page with no colour given hears VL_PARAM_ERR
    // even when it has no bar.
    const platform::Value& given = param["backgroundColor"];
    if (given.isNil()) {
        callback(platform::Value(kParamError), false);
        return;
    }
    auto page = container();
    // A page outside a navigation controller has no bar to colour: it hears so.
    if (!handler->navigationControllerOfContainer(page)) {
        callback(platform::Value(kFailed), false);
        return;
    }
    // A value that converts to no colour still goes to the handler, as an empty Value.
    std::optional<platform::Color> colour = VLConvert::UIColor(given);
    platform::Value handle =
        colour ? platform::Value::handle(std::make_shared<platform::Color>(*colour), "UIColor") : platform::Value();
    handler->setNavigationBackgroundColor(handle, page);
    callback(platform::Value(kSuccess), false);
}

// Positions are 0 for the title, 1 for right, 2 for left and 3 for more. Setting and clearing the
// same item must use the same number.
void VLNavigatorModule::setItem(const platform::Value& param, int64_t position, VLModuleCallback callback) {
    auto handler = navigator();
    if (!handler) {
        return;
    }
    // The instance id is written below, so this needs a mutable dictionary of its own; a param of
    // another kind is replaced by an empty one.
    platform::Value item =
        param.isDictionary() ? param.mutableCopy() : platform::Value(platform::makeDictionary({}, true));
    // Tells the handler which page the item belongs to, and replaces an "instanceId" the page
    // itself passed. Without an instance, or with an empty id, the key is left as given.
    if (auto instance = vellInstance(); instance && !instance->instanceId().empty()) {
        item.asDictionary()->setObject(platform::Value(instance->instanceId()), "instanceId");
    }
    handler->setNavigationItemWithParam(item, position, answerCode(std::move(callback)), container());
}

// Passes param on as received; no instance id is added here.
void VLNavigatorModule::clearItem(const platform::Value& param, int64_t position, VLModuleCallback callback) {
    if (auto handler = navigator()) {
        handler->clearNavigationItemWithParam(param, position, answerCode(std::move(callback)), container());
    }
}

void VLNavigatorModule::setNavBarLeftItem(platform::Value param, VLModuleCallback callback) {
    setItem(param, 2, std::move(callback));
}
void VLNavigatorModule::clearNavBarLeftItem(platform::Value param, VLModuleCallback callback) {
    clearItem(param, 2, std::move(callback));
}
void VLNavigatorModule::setNavBarRightItem(platform::Value param, VLModuleCallback callback) {
    setItem(param, 1, std::move(callback));
}
void VLNavigatorModule::clearNavBarRightItem(platform::Value param, VLModuleCallback callback) {
    clearItem(param, 1, std::move(callback));
}
void VLNavigatorModule::setNavBarMoreItem(platform::Value param, VLModuleCallback callback) {
    setItem(param, 3, std::move(callback));
}
void VLNavigatorModule::clearNavBarMoreItem(platform::Value param, VLModuleCallback callback) {
    clearItem(param, 3, std::move(callback));
}
void VLNavigatorModule::setNavBarTitle(platform::Value param, VLModuleCallback callback) {
    setItem(param, 0, std::move(callback));
}
void VLNavigatorModule::clearNavBarTitle(platform::Value param, VLModuleCallback callback) {
    clearItem(param, 0, std::move(callback));
}

void VLNavigatorModule::setNavBarHidden(platform::Value param, VLModuleCallback callback) {
    auto handler = navigator();
    if (!handler) {
        return;
    }
    const platform::Value& hidden = param["hidden"];
    // A missing or unusable flag is answered with VL_FAILED, not with VL_PARAM_ERR as a missing
    // background colour is.
    if (!isHiddenFlag(hidden)) {
        callback(platform::Value(kFailed), false);
        return;
    }
    auto page = container();
    if (!handler->navigationControllerOfContainer(page)) {
        callback(platform::Value(kFailed), false);
        return;
    }
    // Only "hidden" was checked; "animated" goes through the conversion whatever its kind.
    handler->setNavigationBarHidden(VLConvert::BOOL(hidden), VLConvert::BOOL(param["animated"]), page);
    callback(platform::Value(kSuccess), false);
}
