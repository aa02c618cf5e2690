/*
 * Carries requests from the platform layer to the pages, the environment and the script side.
 * Style setters look up their page and object through RenderManager on each call, mark the object
 * dirty if its value changed, and mark the page dirty either way. NotifyLayout reads that page
 * mark together with a pending flag, which ForceLayout clears once it has laid the page out.
 * Device and option calls write to the shared VLCoreEnvironment. Script calls go to the script
 * side held by VellCoreManager, though CreateInstance and DestroyInstance consider InstanceRouting
 * first.
 */
#include "engine/core/bridge/CoreSideInPlatform.h"

#include <cstdio>

#include "engine/core/base/CoreLog.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/InstanceRouting.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/RenderList.h"

namespace VellCore {

namespace {

// Looked up again on each call instead of being kept, so callers must test the pointer for null
// every time before using it.
ScriptSide* script() {
    return VellCoreManager::Instance().scriptSide();
}

// Writes six decimals, so 750 becomes "750.000000". The largest finite float needs 39 digits, a
// sign, a point and six decimals, 47 characters in all, so 64 bytes hold every finite value with
// its terminator.
std::string fixedSix(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return text;
}

} // namespace

// Null stands both for an unknown page and for a page of another kind. The is_platform_page() test
// is what makes the static_cast valid, so it has to come first.
RenderPage* CoreSideInPlatform::PlatformPage(const std::string& pageId) const {
    RenderPageBase* page = RenderManager::GetInstance().GetPage(pageId);
    return page != nullptr && page->is_platform_page() ? static_cast<RenderPage*>(page) : nullptr;
}

// A non-null result proves that PlatformPage(pageId) found a page too. The setters below rely on
// this when they use the page again without a null test.
RenderObject* CoreSideInPlatform::PlatformObject(const std::string& pageId, const std::string& ref) const {
    RenderPage* page = PlatformPage(pageId);
    return page != nullptr ? page->GetRenderObject(ref) : nullptr;
}

void CoreSideInPlatform::SetDefaultHeightAndWidthIntoRootDom(const std::string& pageId, float width, float height,
                                                             bool isWidthWrapContent, bool isHeightWrapContent) {
    if (RenderPageBase* page = RenderManager::GetInstance().GetPage(pageId)) {
        page->SetDefaultHeightAndWidthIntoRootRender(width, height, isWidthWrapContent, isHeightWrapContent);
    }
}

bool CoreSideInPlatform::OnInstanceClose(const std::string& pageId) {
    return RenderManager::GetInstance().ClosePage(pageId);
}

// An unknown page or ref leaves everything untouched. A changed width also dirties the children,
// which SetStyleHeight does not do for a changed height.
void CoreSideInPlatform::SetStyleWidth(const std::string& pageId, const std::string& ref, float width) {
    RenderObject* object = PlatformObject(pageId, ref);
    if (object == nullptr) {
        return;
    }
    // Set even when the width is the same as before, because the level is stored apart from the
    // value.
    object->style.widthLevel = 1;
    // An exact comparison: a repeated value skips the dirty marks, while NaN on either side
    // compares unequal and so counts as a change.
    if (object->style.styleWidth != width) {
        object->style.styleWidth = width;
        object->markDirty();
        object->markChildrenDirty(true);
    }
    // Runs for an unchanged width as well, so that the next NotifyLayout finds the page dirty.
    PlatformPage(pageId)->set_is_dirty(true);
}

void CoreSideInPlatform::SetStyleHeight(const std::string& pageId, const std::string& ref, float height) {
    RenderObject* object = PlatformObject(pageId, ref);
    if (object == nullptr) {
        return;
    }
    object->style.heightLevel = 1;
    if (object->style.styleHeight != height) {
        object->style.styleHeight = height;
        object->markDirty();
    }
    PlatformPage(pageId)->set_is_dirty(true);
}

// The object is marked dirty only if setMargin returns true, but the page is marked for any edge
// from 0 to 4. An edge outside that range is refused before anything changes.
void CoreSideInPlatform::SetMargin(const std::string& pageId, const std::string& ref, int edge, float value) {
    RenderObject* object = PlatformObject(pageId, ref);
    if (object == nullptr || edge < 0 || edge > 4) {
        return;
    }
    // The platform numbers "all edges" last and the enum has it first, so 4 maps to 0 and the
    // single edges move up by one: top 0 becomes 1 and right 3 becomes 4.
    const auto which = static_cast<VLCoreMarginEdge>(edge == 4 ? 0 : edge + 1);
    if (object->style.margin.setMargin(which, value)) {
        object->markDirty();
    }
    PlatformPage(pageId)->set_is_dirty(true);
}

void CoreSideInPlatform::SetPadding(const std::string& pageId, const std::string& ref, int edge, float value) {
    RenderObject* object = PlatformObject(pageId, ref);
    if (object == nullptr || edge < 0 || edge > 4) {
        return;
    }
    // The same renumbering as for margins, this time into the padding enum: 4 becomes 0, and
    // bottom, 1, becomes 2.
    const auto which = static_cast<VLCorePaddingEdge>(edge == 4 ? 0 : edge + 1);
    if (object->style.padding.setPadding(which, value)) {
        object->markDirty();
    }
    PlatformPage(pageId)->set_is_dirty(true);
}

void CoreSideInPlatform::SetPosition(const std::string& pageId, const std::string& ref, int edge, float value) {
    RenderObject* object = PlatformObject(pageId, ref);
    if (object == nullptr || edge < 0 || edge > 3) {
        return;
    }
    // Positions have no "all edges" value, so the edge is cast without the shift used for margins
    // and padding, and 4 is refused above.
    if (object->style.stylePosition.setPosition(static_cast<VLCorePositionEdge>(edge), value)) {
        object->markDirty();
    }
    PlatformPage(pageId)->set_is_dirty(true);
}

// Marks only the object through its own markDirty(). Unlike the style setters, it does not call
// set_is_dirty on the page here.
void CoreSideInPlatform::MarkDirty(const std::string& pageId, const std::string& ref) {
    if (RenderObject* object = PlatformObject(pageId, ref)) {
        object->markDirty();
    }
}

void CoreSideInPlatform::SetViewPortWidth(const std::string& pageId, float width) {
    RenderManager::GetInstance().set_viewport_width(pageId, width);
}

// Kept as an ordinary page argument, so SetPageArgument with the key "renderType" goes to the same
// place.
void CoreSideInPlatform::SetPageRenderType(const std::string& pageId, const std::string& renderType) {
    RenderManager::GetInstance().setPageArgument(pageId, "renderType", renderType);
}

void CoreSideInPlatform::RemovePageRenderType(const std::string&) {}

void CoreSideInPlatform::SetPageArgument(const std::string& pageId, const std::string& key, const std::string& value) {
    RenderManager::GetInstance().setPageArgument(pageId, key, value);
}

// Only the width is used, and only for this page. The environment stays as it was, in contrast to
// SetDeviceDisplay.
void CoreSideInPlatform::SetDeviceDisplayOfPage(const std::string& pageId, float width, float) {
    RenderManager::GetInstance().setDeviceWidth(pageId, width);
}

// The width goes to the named page as a number, whereas the environment gets width, height and
// scale as text through fixedSix. Those environment values are not tied to the page id, so a call
// for one page replaces them for the whole core.
void CoreSideInPlatform::SetDeviceDisplay(const std::string& pageId, float width, float height, float scale) {
    RenderManager::GetInstance().setDeviceWidth(pageId, width);
    VLCoreEnvironment& environment = VLCoreEnvironment::getInstance();
    environment.SetDeviceWidth(fixedSix(width));
    environment.SetDeviceHeight(fixedSix(height));
    environment.PutOption("scale", fixedSix(scale));
}

void CoreSideInPlatform::SetPageDirty(const std::string& pageId) {
    if (RenderPage* page = PlatformPage(pageId)) {
        page->set_is_dirty(true);
    }
}

// The second half of the exchange begun by NotifyLayout. It lays the page out whether or not it is
// dirty or a layout was announced.
void CoreSideInPlatform::ForceLayout(const std::string& pageId) {
    if (RenderPage* page = PlatformPage(pageId)) {
        page->LayoutImmediately();
        // Cleared after the layout, so a NotifyLayout that arrives during an announced layout
        // still sees it as pending and answers false. Without this line NotifyLayout would not
        // answer true for the page again.
        page->set_forced_layout_pending(false);
    }
}

// True asks the caller for a forced layout. For a dirty page with nothing pending, the first call
// sets the flag and returns true, and further calls return false until ForceLayout clears the
// flag. The layout request is recorded on the page whatever the answer is.
bool CoreSideInPlatform::NotifyLayout(const std::string& pageId) {
    RenderPage* page = PlatformPage(pageId);
    if (page == nullptr) {
        return false;
    }
    page->set_layout_requested(true);
    if (page->is_dirty() && !page->forced_layout_pending()) {
        page->set_forced_layout_pending(true);
        return true;
    }
    return false;
}

// Uses the page whatever its kind, since PrintFirstScreenLog belongs to the base class. An unknown
// page gives an empty list.
std::vector<int64_t> CoreSideInPlatform::GetFirstScreenRenderTime(const std::string& pageId) {
    RenderPageBase* page = RenderManager::GetInstance().GetPage(pageId);
    return page != nullptr ? page->PrintFirstScreenLog() : std::vector<int64_t>{};
}

std::vector<int64_t> CoreSideInPlatform::GetRenderFinishTime(const std::string& pageId) {
    RenderPageBase* page = RenderManager::GetInstance().GetPage(pageId);
    return page != nullptr ? page->PrintRenderSuccessLog() : std::vector<int64_t>{};
}

void CoreSideInPlatform::RelayoutUsingRawCssStyles(const std::string& pageId) {
    RenderManager::GetInstance().ReloadPageLayout(pageId);
}

void CoreSideInPlatform::SetRenderContainerWrapContent(const std::string& pageId, bool wrap) {
    if (RenderPage* page = PlatformPage(pageId)) {
        page->set_width_wrap_content(wrap);
    }
}

// Does nothing until SetMeasureFunctionAdapter has been called. Objects passed in earlier are not
// remembered, so they have to be passed in again afterwards.
void CoreSideInPlatform::BindMeasurementToRenderObject(RenderObject* renderObject) {
    if (renderObject != nullptr && measureAdapter_) {
        renderObject->BindMeasureFunc();
    }
}

bool CoreSideInPlatform::RegisterCoreEnv(const std::string& key, const std::string& value) {
    VLCoreEnvironment::getInstance().AddOption(key, value);
    return true;
}

// Goes to RenderManager directly and skips the platform page test, so pages of other kinds can
// answer too. The page keeps its object; callers get a plain pointer.
RenderObject* CoreSideInPlatform::GetRenderObject(const std::string& pageId, const std::string& ref) {
    RenderPageBase* page = RenderManager::GetInstance().GetPage(pageId);
    return page != nullptr ? page->GetRenderObject(ref) : nullptr;
}

void CoreSideInPlatform::UpdateRenderObjectStyle(RenderObject* renderObject, const std::string& key,
                                                 const std::string& value) {
    if (renderObject != nullptr) {
        renderObject->UpdateStyle(key, value);
    }
}

void CoreSideInPlatform::UpdateRenderObjectAttr(RenderObject* renderObject, const std::string& key,
                                                const std::string& value) {
    if (renderObject != nullptr) {
        renderObject->UpdateAttr(key, value);
    }
}

// The copy is created with the source's type and ref and then filled by CopyFrom. The caller gets
// a plain pointer and must not delete it, because the list or copies_ owns the copy.
RenderObject* CoreSideInPlatform::CopyRenderObject(RenderObject* source) {
    if (source == nullptr) {
        return nullptr;
    }
    std::unique_ptr<RenderObject> copy = RenderCreator::Instance().CreateRender(source->type, source->ref);
    copy->CopyFrom(*source);
    // Taken before either move below, which would leave `copy` empty. Moving a unique_ptr does not
    // move the object, so this address stays valid.
    RenderObject* raw = copy.get();
    if (source->type == "cell-slot" || source->type == "cell") {
        // The cast gives null both for a missing parent and for one that is not a list. Either
        // case is logged, and the copy then goes to copies_ like that of any other object.
        if (auto* list = dynamic_cast<RenderList*>(source->LayoutParent())) {
            list->AddCellSlotCopyTrack(std::move(copy));
            return raw;
        }
        VELL_CORE_LOG(kLogLevelError, "core_side_in_platform", "CopyRenderObject: %s", "copy error parent null");
    }
    copies_.push_back(std::move(copy));
    return raw;
}

void CoreSideInPlatform::SetMeasureFunctionAdapter() {
    measureAdapter_ = true;
}

bool CoreSideInPlatform::SetPlatform(const std::string& name) {
    return VLCoreEnvironment::getInstance().SetPlatform(name);
}

void CoreSideInPlatform::SetDeviceWidthAndHeight(float width, float height) {
    VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(width, height);
}

void CoreSideInPlatform::AddOption(const std::string& key, const std::string& value) {
    VLCoreEnvironment::getInstance().AddOption(key, value);
}

int CoreSideInPlatform::RefreshInstance(const std::string&, const std::string&, const std::string&, const PairList&) {
    return 0;
}

int CoreSideInPlatform::InitFramework(const char* source, const PairList& params) {
    ScriptSide* s = script();
    return s != nullptr ? s->InitFramework(source, params) : 0;
}

int CoreSideInPlatform::InitAppFramework(const char* instanceId, const char* appFramework, const PairList& params) {
    ScriptSide* s = script();
    return s != nullptr ? s->InitAppFramework(instanceId, appFramework, params) : 0;
}

int CoreSideInPlatform::CreateAppContext(const char* instanceId, const char* bundle) {
    ScriptSide* s = script();
    return s != nullptr ? s->CreateAppContext(instanceId, bundle) : 0;
}

// Callers must test the result, as it is null when there is no script side.
std::unique_ptr<VellJSResult> CoreSideInPlatform::ExecJSOnAppWithResult(const char* instanceId, const char* source) {
    ScriptSide* s = script();
    return s != nullptr ? s->ExecJSOnAppWithResult(instanceId, source) : nullptr;
}

int CoreSideInPlatform::CallJSOnAppContext(const char* instanceId, const char* function, const PairList& params) {
    ScriptSide* s = script();
    return s != nullptr ? s->CallJSOnAppContext(instanceId, function, params) : 0;
}

int CoreSideInPlatform::DestroyAppContext(const char* instanceId) {
    ScriptSide* s = script();
    return s != nullptr ? s->DestroyAppContext(instanceId) : 0;
}

int CoreSideInPlatform::ExecJsService(const char* source) {
    ScriptSide* s = script();
    return s != nullptr ? s->ExecJsService(source) : 0;
}

int CoreSideInPlatform::ExecTimeCallback(const char* source) {
    ScriptSide* s = script();
    return s != nullptr ? s->ExecTimeCallback(source) : 0;
}

int CoreSideInPlatform::ExecJS(const char* instanceId, const char* nameSpace, const char* function,
                               const PairList& params) {
    ScriptSide* s = script();
    return s != nullptr ? s->ExecJS(instanceId, nameSpace, function, params) : 0;
}

std::unique_ptr<VellJSResult> CoreSideInPlatform::ExecJSWithResult(const char* instanceId, const char* nameSpace,
                                                                   const char* function, const PairList& params) {
    ScriptSide* s = script();
    return s != nullptr ? s->ExecJSWithResult(instanceId, nameSpace, function, params) : nullptr;
}

int CoreSideInPlatform::ExecJSWithCallback(const char* instanceId, const char* nameSpace, const char* function,
                                           const PairList& params, int64_t callbackId) {
    ScriptSide* s = script();
    return s != nullptr ? s->ExecJSWithCallback(instanceId, nameSpace, function, params, callbackId) : 0;
}

// The strategy text alone picks the destination. The two routed paths answer 1 whatever happens
// there and do not receive `params`; only the script side's own answer is passed back.
int CoreSideInPlatform::CreateInstance(const std::string& instanceId, const std::string& function,
                                       const std::string& source, const std::string& opts, const std::string& initData,
                                       const std::string& extendsApi, const PairList& params,
                                       const std::string& renderStrategy) {
    // Must come before the test for a non-empty strategy, which would otherwise send "JSON_RENDER"
    // to the data-render path.
    if (renderStrategy == "JSON_RENDER") {
        InstanceRouting::Current().JsonCreatePage(source, instanceId, renderStrategy);
        return 1;
    }
    if (!renderStrategy.empty()) {
        InstanceRouting::Current().DataRenderCreatePage(renderStrategy, instanceId, function, source, opts, initData,
                                                        extendsApi);
        return 1;
    }
    ScriptSide* s = script();
    // The script side gets pointers into the caller's strings, which last only as long as those
    // strings are alive and unchanged.
    return s != nullptr ? s->CreateInstance(instanceId.c_str(), function.c_str(), source.c_str(), opts.c_str(),
                                            initData.c_str(), extendsApi.c_str(), params, nullptr)
                        : 0;
}

std::unique_ptr<VellJSResult> CoreSideInPlatform::ExecJSOnInstance(const char* instanceId, const char* source,
                                                                   int type) {
    ScriptSide* s = script();
    return s != nullptr ? s->ExecJSOnInstance(instanceId, source, type) : nullptr;
}

// The strategy used at creation is not recorded here, so the JSON pages, data render and the
// script side are asked in that order, and the first to claim the instance ends the search.
// Without a script side the answer is 1, not the 0 that the other calls give.
int CoreSideInPlatform::DestroyInstance(const std::string& instanceId) {
    if (InstanceRouting::Current().JsonClosePage(instanceId)) {
        return 1;
    }
    // Only exactly 1 counts as handled; any other answer lets the script side try.
    if (InstanceRouting::Current().DataRenderDestroyPage(instanceId) == 1) {
        return 1;
    }
    ScriptSide* s = script();
    return s != nullptr ? s->DestroyInstance(instanceId.c_str()) : 1;
}

int CoreSideInPlatform::UpdateGlobalConfig(const char* config) {
    ScriptSide* s = script();
    return s != nullptr ? s->UpdateGlobalConfig(config) : 0;
}

int CoreSideInPlatform::UpdateInitFrameworkParams(const char* key, const char* value, const char* description) {
    ScriptSide* s = script();
    return s != nullptr ? s->UpdateInitFrameworkParams(key, value, description) : 0;
}

void CoreSideInPlatform::SetLogType(int type, bool isPerf) {
    if (ScriptSide* s = script()) {
        s->SetLogType(type, isPerf);
    }
}

int64_t CoreSideInPlatform::JsAction(int64_t contextId, int type, const char* text) {
    ScriptSide* s = script();
    return s != nullptr ? s->JsAction(contextId, type, text) : 0;
}

// Read from the page's performance record and widened to double. A 0 can also mean that the page
// is unknown or not a platform page.
double CoreSideInPlatform::GetLayoutTime(const std::string& pageId) {
    RenderPage* page = PlatformPage(pageId);
    return page != nullptr ? static_cast<double>(page->getPerformance().css_layout_time_) : 0;
}

} // namespace VellCore
