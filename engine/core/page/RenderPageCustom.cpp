/*
 * Forwards the page's commands to a render target chosen by page type, and builds no render
 * objects itself. The target is looked up once, in the constructor, and receives the page id with
 * every command. Tree commands return true even when no target was found, so their result says
 * nothing about whether a command was carried out. Module and component calls differ: without a
 * target they go to the platform side through the base class.
 */
#include "engine/core/page/RenderPageCustom.h"

#include "engine/core/page/RenderTargetManager.h"
#include "engine/core/vson/VsonParser.h"

namespace VellCore {

namespace {

// Last wins: a later pair with the same key replaces the earlier value.
std::unique_ptr<RenderTarget::Map> toMap(const PairList& pairs) {
    auto map = std::make_unique<RenderTarget::Map>();
    // Assignment through the index overwrites, so the pairs width=10, width=20 leave width at 20.
    // Keys and values are copied, which leaves the list itself untouched.
    for (const auto& [key, value] : pairs) {
        (*map)[key] = value;
    }
    return map;
}

// A converted buffer passes its text's length. An absent buffer is an empty text of length 0, so the
// target is never told of bytes that are not there.
std::string convert(const char* data, int& length) {
    if (data == nullptr) {
        length = 0;
        return std::string();
    }
    // A negative length counts as 0; cast directly, -1 would become the largest size_t and
    // announce a huge buffer to the parser.
    vson_parser parser(data, length < 0 ? 0 : static_cast<size_t>(length));
    std::string text = parser.toStringUTF8();
    // The length goes in as the size of the vson buffer and comes out as the UTF-8 byte count, not
    // the character count: 40 bytes of vson that turn into 25 bytes of text leave 25.
    length = static_cast<int>(text.size());
    return text;
}

} // namespace

// The base gets a copy of pageType because the target lookup after it still needs the text. pageId
// is moved, so the body must use page_id_.
RenderPageCustom::RenderPageCustom(std::string pageId, std::string pageType, const PageOptions& options)
    : RenderPageBase(std::move(pageId), pageType),
      render_target_(RenderTargetManager::sharedInstance().getRenderTarget(pageType)) {
    if (render_target_ != nullptr) {
        render_target_->CreatePage(page_id_, options);
    }
}

bool RenderPageCustom::CreateBody(const std::string& ref, const std::string& type, std::unique_ptr<StyleMap> styles,
                                  std::unique_ptr<StyleMap> attributes, std::unique_ptr<EventSet> events) {
    // The maps and events are handed over for good: the target takes them, or they are destroyed
    // with the parameters when there is none.
    if (render_target_ != nullptr) {
        render_target_->CreateBody(page_id_, ref, type, std::move(styles), std::move(attributes), std::move(events));
    }
    return true;
}

bool RenderPageCustom::AddRenderObject(const std::string& ref, const std::string& type, const std::string& parentRef,
                                       int index, std::unique_ptr<StyleMap> styles,
                                       std::unique_ptr<StyleMap> attributes, std::unique_ptr<EventSet> events) {
    if (render_target_ != nullptr) {
        render_target_->AddRenderObject(page_id_, ref, type, parentRef, index, std::move(styles), std::move(attributes),
                                        std::move(events));
    }
    return true;
}

bool RenderPageCustom::RemoveRenderObject(const std::string& ref) {
    if (render_target_ != nullptr) {
        render_target_->RemoveRenderObject(page_id_, ref);
    }
    return true;
}

bool RenderPageCustom::MoveRenderObject(const std::string& ref, const std::string& parentRef, int index) {
    if (render_target_ != nullptr) {
        render_target_->MoveRenderObject(page_id_, ref, parentRef, index);
    }
    return true;
}

bool RenderPageCustom::UpdateStyle(const std::string& ref, PairList& pairs) {
    if (render_target_ != nullptr) {
        render_target_->UpdateStyle(page_id_, ref, toMap(pairs));
    }
    // Cleared with or without a target, which tells the caller that the pairs were used. The
    // target holds its own map by now, so clearing cannot affect it.
    pairs.clear();
    return true;
}

bool RenderPageCustom::UpdateAttr(const std::string& ref, PairList& pairs) {
    if (render_target_ != nullptr) {
        render_target_->UpdateAttr(page_id_, ref, toMap(pairs));
    }
    pairs.clear();
    return true;
}

bool RenderPageCustom::AddEvent(const std::string& ref, const std::string& event) {
    if (render_target_ != nullptr) {
        render_target_->AddEvent(page_id_, ref, event);
    }
    return true;
}

bool RenderPageCustom::RemoveEvent(const std::string& ref, const std::string& event) {
    if (render_target_ != nullptr) {
        render_target_->RemoveEvent(page_id_, ref, event);
    }
    return true;
}

bool RenderPageCustom::CreateFinish() {
    if (render_target_ != nullptr) {
        render_target_->CreateFinish(page_id_);
    }
    // Both actions run during these calls, so the target's CreateFinish has returned before either
    // starts, and render success always follows create finish.
    SendCreateFinishAction();
    SendRenderSuccessAction();
    return true;
}

std::unique_ptr<ValueWithType> RenderPageCustom::CallNativeModule(const std::string& module, const std::string& method,
                                                                  const char* arguments, int argumentsLength,
                                                                  const char* options, int optionsLength) {
    // Asking first spares a refused call the conversion of both buffers to text.
    if (render_target_ == nullptr || !render_target_->AcceptsModuleCall(module, method)) {
        return RenderPageBase::CallNativeModule(module, method, arguments, argumentsLength, options, optionsLength);
    }
    // convert overwrites the length it is given, so it works on copies; the fallback at the end
    // still needs the original lengths to match the raw buffers.
    int argumentsTextLength = argumentsLength;
    int optionsTextLength = optionsLength;
    const std::string argumentsText = convert(arguments, argumentsTextLength);
    const std::string optionsText = convert(options, optionsTextLength);
    bool handled = false;
    std::unique_ptr<ValueWithType> result = render_target_->CallNativeModule(
        page_id_, module, method, argumentsText, argumentsTextLength, optionsText, optionsTextLength, handled);
    // The flag decides, not the pointer: a handled call may return null, and testing the result
    // instead would run such a call a second time on the platform side.
    if (handled) {
        return result;
    }
    return RenderPageBase::CallNativeModule(module, method, arguments, argumentsLength, options, optionsLength);
}

void RenderPageCustom::CallNativeComponent(const std::string& ref, const std::string& method, const char* arguments,
                                           int argumentsLength, const char* options, int optionsLength) {
    if (render_target_ == nullptr) {
        RenderPageBase::CallNativeComponent(ref, method, arguments, argumentsLength, options, optionsLength);
        return;
    }
    // Unlike a module call, this one has no flag to decline with: once a target exists, the
    // platform side is not tried.
    int argumentsTextLength = argumentsLength;
    int optionsTextLength = optionsLength;
    const std::string argumentsText = convert(arguments, argumentsTextLength);
    const std::string optionsText = convert(options, optionsTextLength);
    render_target_->CallNativeComponent(page_id_, ref, method, argumentsText, argumentsTextLength, optionsText,
                                        optionsTextLength);
}

void RenderPageCustom::OnRenderPageClose() {
    // The target pointer stays set, so a command arriving after the close would still be
    // forwarded; callers have to make this the last one.
    if (render_target_ != nullptr) {
        render_target_->ClosePage(page_id_);
    }
}

} // namespace VellCore
