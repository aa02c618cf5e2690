/*
 * Keeps the open pages by id and passes work on a page to the page object. A page is either an
 * ordinary one, which receives whole parsed object trees, or a custom one, which receives objects
 * one at a time from the parser's callback. Settings that arrive before a page exists wait as text
 * in page_args_, are read when the page is created and are dropped by ClosePage. A mutex guards
 * page_args_, but pages_ is used here without a lock, so calls that touch pages must not overlap.
 * An unknown id is an ordinary case: methods answer false, null or a default, or turn to the
 * platform side or the stored arguments.
 */
#include "engine/core/manager/RenderManager.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/base/CoreClock.h"
#include "engine/core/base/CoreLog.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/page/RenderTargetManager.h"
#include "engine/core/vson/VsonTree.h"

namespace VellCore {

namespace {

constexpr const char* kLogFile = "render_manager";

// Like strtod, but NaN when characters are left after the number or no number is there.
float readNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // "750" gives 750, while "750px", "750 " and text without a number give NaN, so a half-read
    // number is not taken for a length.
    if (end == begin || *end != '\0') {
        return kVLCoreUndefined;
    }
    return static_cast<float>(value);
}

// Gives the text form in which widths wait in page_args_: 640 becomes "640.000000", which
// readNumber accepts whole. The longest finite float needs 39 digits, a sign, the point and six
// decimals, 47 characters, so 64 bytes hold any value.
std::string fixedSix(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return text;
}

// Cuts each reading to whole milliseconds before subtracting, so the result counts millisecond
// boundaries passed. From 1999999 to 2000000 microseconds it is (2 - 1) * 1000 + 0 - 999 = 1,
// although only one microsecond went by. The result is negative if the second reading lies far
// enough before the first.
int64_t elapsedMillis(int64_t beforeMicros, int64_t afterMicros) {
    return (afterMicros / 1000000 - beforeMicros / 1000000) * 1000 + (afterMicros % 1000000) / 1000 -
           (beforeMicros % 1000000) / 1000;
}

} // namespace

RenderManager& RenderManager::GetInstance() {
    static RenderManager* instance = [] {
        // The object is fully built before Install receives its address, and the initialisation of
        // the outer static runs the lambda once, so later calls only return the pointer.
        static RenderManager manager;
        RenderPageLookup::Install(&manager);
        return &manager;
    }();
    return *instance;
}

// The pointer is borrowed: pages_ owns the page, and it is valid until ClosePage or
// resetForTesting drops the entry.
RenderPageBase* RenderManager::GetPage(const std::string& pageId) const {
    const auto found = pages_.find(pageId);
    return found == pages_.end() ? nullptr : found->second.get();
}

// Null both for an unknown id and for a custom page. The static_cast relies on is_platform_page()
// being true only for RenderPage objects; a new page class that returns true without deriving from
// RenderPage would break it.
RenderPage* RenderManager::GetOrdinaryPage(const std::string& pageId) const {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr && page->is_platform_page() ? static_cast<RenderPage*>(page) : nullptr;
}

// The caller must have checked that the id is free: emplace keeps an existing entry and drops the
// new page, which would leave raw dangling. The page is registered and configured before any
// content is built, so code that runs during the build can find it by id.
RenderPage* RenderManager::EnterNewPage(const std::string& pageId) {
    auto page = std::make_unique<RenderPage>(pageId);
    RenderPage* raw = page.get();
    pages_.emplace(pageId, std::move(page));
    initDeviceConfig(*raw, pageId);
    return raw;
}

// Applies the settings stored before the page existed. getPageArgument returns an empty string for
// a missing argument as well as for an empty one, so in both cases the page keeps the value it was
// constructed with.
void RenderManager::initDeviceConfig(RenderPage& page, const std::string& pageId) {
    const std::string viewport = getPageArgument(pageId, "viewportwidth");
    if (!viewport.empty()) {
        // A malformed width is not skipped: readNumber turns it into NaN and that is what the page
        // receives.
        page.SetViewportWidth(readNumber(viewport));
    }
    const std::string device = getPageArgument(pageId, "devicewidth");
    if (!device.empty()) {
        page.SetDeviceWidth(readNumber(device));
    }
    const std::string roundOff = getPageArgument(pageId, "roundoffdeviation");
    if (!roundOff.empty()) {
        // Only the exact text "true" switches the flag on; "1" or "TRUE" sets it to false, which
        // differs from leaving the argument out.
        page.SetRoundOffDeviation(roundOff == "true");
    }
    const std::string reserve = getPageArgument(pageId, "reserveCssStyles");
    if (!reserve.empty()) {
        page.set_reserve_css_styles(reserve == "true");
    }
}

bool RenderManager::CreatePage(const std::string& pageId, const char* vson, size_t length) {
    VELL_CORE_LOG(kLogLevelInfo, kLogFile, "RenderManager::CreatePage, id: %s", pageId.c_str());
    // A second page under an open id would replace one the platform's components still use.
    if (GetPage(pageId) != nullptr) {
        return false;
    }
    std::string target = RenderTargetManager::sharedInstance().getRenderTargetName(pageId);
    // A target name that is not among the available ones is dropped, so the page is created as an
    // ordinary page instead of failing.
    if (!target.empty() && RenderTargetManager::sharedInstance().getAvailableTargetNames().count(target) == 0) {
        target.clear();
    }
    if (!target.empty()) {
        // Not null here, because the id was found free above and CreateCustomPage therefore makes
        // a new page.
        RenderPageCustom* page = CreateCustomPage(pageId, target);
        VsonGenerate(vson, length, "", 0,
                     [page](const std::string& ref, const std::string& type, const std::string& parentRef,
                            std::unique_ptr<StyleMap> styles, std::unique_ptr<StyleMap> attributes,
                            std::unique_ptr<EventSet> events, int index) {
                         // An object without a parent becomes the body; the others are attached
                         // under their parent at the given index. The style, attribute and event
                         // sets move on to the page, so the callback must not use them afterwards.
                         if (parentRef.empty()) {
                             page->CreateBody(ref, type, std::move(styles), std::move(attributes), std::move(events));
                         } else {
                             page->AddRenderObject(ref, type, parentRef, index, std::move(styles),
                                                   std::move(attributes), std::move(events));
                         }
                     });
        return true;
    }
    // The page has to come before parsing, since its reserve_css_styles setting, taken from the
    // page arguments, steers how the tree is read. It stays registered whatever CreateRootRender
    // returns, so the id remains taken until ClosePage.
    RenderPage* page = EnterNewPage(pageId);
    const int64_t start = CoreClock::wallMicros();
    std::unique_ptr<RenderObject> root = Vson2RenderObject(vson, length, pageId, page->reserve_css_styles());
    page->ParseJsonTime(elapsedMillis(start, CoreClock::wallMicros()));
    return page->CreateRootRender(std::move(root));
}

// Takes over a finished tree. If the id is already open, the tree is destroyed on return and the
// open page is left as it was.
bool RenderManager::CreatePage(const std::string& pageId, std::unique_ptr<RenderObject> root) {
    VELL_CORE_LOG(kLogLevelInfo, kLogFile, "RenderManager::CreatePage, id: %s", pageId.c_str());
    if (GetPage(pageId) != nullptr) {
        return false;
    }
    return EnterNewPage(pageId)->CreateRootRender(std::move(root));
}

bool RenderManager::CreatePage(const std::string& pageId,
                               const std::function<std::unique_ptr<RenderObject>(RenderPage&)>& build) {
    VELL_CORE_LOG(kLogLevelInfo, kLogFile, "RenderManager::CreatePage, id: %s", pageId.c_str());
    // An empty function is turned down before EnterNewPage, so such a call leaves no page behind
    // under the id.
    if (GetPage(pageId) != nullptr || !build) {
        return false;
    }
    RenderPage* page = EnterNewPage(pageId);
    const int64_t start = CoreClock::wallMicros();
    // The builder receives a page that is already configured and registered, and its running time
    // is reported as the parse time.
    std::unique_ptr<RenderObject> root = build(*page);
    page->ParseJsonTime(elapsedMillis(start, CoreClock::wallMicros()));
    return page->CreateRootRender(std::move(root));
}

RenderPageCustom* RenderManager::CreateCustomPage(const std::string& pageId, const std::string& pageType) {
    VELL_CORE_LOG(kLogLevelInfo, kLogFile, "RenderManager::CreateCustomPage, id: %s, type: %s", pageId.c_str(),
                  pageType.c_str());
    // An open id keeps its page; a second one would announce a page to the target that never lives.
    if (RenderPageBase* existing = GetPage(pageId)) {
        // The cast gives null when the id belongs to an ordinary page, so a caller that has not
        // checked the id must be ready for null.
        return dynamic_cast<RenderPageCustom*>(existing);
    }
    RenderPageCustom::PageOptions options;
    {
        // The arguments are copied, so the lock is released before the page is constructed and the
        // page gets its own snapshot. The stored ones stay in place until ClosePage removes them.
        std::lock_guard<std::mutex> lock(page_args_mutex_);
        const auto found = page_args_.find(pageId);
        if (found != page_args_.end()) {
            options.args = found->second;
        }
    }
    const VLCoreEnvironment& environment = VLCoreEnvironment::getInstance();
    const std::string pixelScale = environment.GetOption("pixel_scale");
    if (!pixelScale.empty()) {
        // Unlike readNumber, strtof accepts trailing characters: "2x" gives 2, and text without a
        // number gives 0. Without the option, the scale keeps the default from PageOptions.
        options.pixel_scale = std::strtof(pixelScale.c_str(), nullptr);
    }
    // Present arguments are used even when empty: an empty number reads as 0, an empty flag as false.
    const auto viewport = options.args.find("viewportwidth");
    // Three cases: a missing argument gives 750, an empty one 0, and other text goes through
    // readNumber, so "640" gives 640 and "640px" gives NaN.
    options.viewport_width =
        viewport == options.args.end() ? 750 : (viewport->second.empty() ? 0 : readNumber(viewport->second));
    const auto device = options.args.find("devicewidth");
    // The default is derived from pixel_scale, so the scale must be settled first: an environment
    // width of 360 with a scale of 2 gives 720. A width passed as an argument is used without
    // scaling.
    options.device_width = device == options.args.end() ? environment.DeviceWidth() * options.pixel_scale
                                                        : (device->second.empty() ? 0 : readNumber(device->second));
    const auto roundOff = options.args.find("roundoffdeviation");
    options.round_off_deviation = roundOff == options.args.end() ? true : roundOff->second == "true";

    auto page = std::make_unique<RenderPageCustom>(pageId, pageType, options);
    RenderPageCustom* raw = page.get();
    pages_.emplace(pageId, std::move(page));
    return raw;
}

// Adds parsed content to an open page. A custom page gets one call for each object the generator
// reports, while an ordinary page gets the whole subtree in one step.
bool RenderManager::AddRenderObject(const std::string& pageId, const std::string& parentRef, int index,
                                    const char* vson, size_t length) {
    RenderPageBase* base = GetPage(pageId);
    if (base == nullptr) {
        return false;
    }
    if (!base->is_platform_page()) {
        VsonGenerate(vson, length, parentRef, index,
                     [base](const std::string& ref, const std::string& type, const std::string& parent,
                            std::unique_ptr<StyleMap> styles, std::unique_ptr<StyleMap> attributes,
                            std::unique_ptr<EventSet> events, int at) {
                         base->AddRenderObject(ref, type, parent, at, std::move(styles), std::move(attributes),
                                               std::move(events));
                     });
        return true;
    }
    auto* page = static_cast<RenderPage*>(base);
    const int64_t start = CoreClock::wallMicros();
    std::unique_ptr<RenderObject> subtree = Vson2RenderObject(vson, length, pageId, page->reserve_css_styles());
    page->ParseJsonTime(elapsedMillis(start, CoreClock::wallMicros()));
    if (!subtree) {
        return false;
    }
    // The subtree is handed over by reference, so ownership moves only if the page takes it;
    // whatever is still held here is destroyed on return.
    return page->AddRenderObject(parentRef, index, subtree);
}

bool RenderManager::AddRenderObject(const std::string& pageId, const std::string& parentRef, int index,
                                    std::unique_ptr<RenderObject> object) {
    // Finished objects can only go to an ordinary page; for a custom page the call fails and the
    // object is destroyed on return.
    RenderPage* page = GetOrdinaryPage(pageId);
    if (page == nullptr || !object) {
        return false;
    }
    return page->AddRenderObject(parentRef, index, object);
}

bool RenderManager::AddRenderObject(const std::string& pageId, const std::string& parentRef, int index,
                                    const std::function<std::unique_ptr<RenderObject>(RenderPage&)>& build) {
    RenderPage* page = GetOrdinaryPage(pageId);
    if (page == nullptr || !build) {
        return false;
    }
    std::unique_ptr<RenderObject> object = build(*page);
    if (!object) {
        return false;
    }
    // Set before the object is attached, and only once the builder has delivered one, so a builder
    // that returns null does not cause the page to be marked here.
    page->set_is_dirty(true);
    return page->AddRenderObject(parentRef, index, object);
}

bool RenderManager::RemoveRenderObject(const std::string& pageId, const std::string& ref) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr && page->RemoveRenderObject(ref);
}

bool RenderManager::MoveRenderObject(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                                     int index) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr && page->MoveRenderObject(ref, parentRef, index);
}

// Parses the pairs and passes them to the page. The parse time is reported before the null check,
// so time spent on unreadable data counts too, and the page is not asked to update when parsing
// fails.
bool RenderManager::UpdateAttr(const std::string& pageId, const std::string& ref, const char* vson, size_t length) {
    RenderPageBase* page = GetPage(pageId);
    if (page == nullptr) {
        return false;
    }
    const int64_t start = CoreClock::wallMicros();
    std::unique_ptr<PairList> pairs = Vson2Pairs(vson, length);
    page->ParseJsonTime(elapsedMillis(start, CoreClock::wallMicros()));
    if (!pairs) {
        return false;
    }
    return page->UpdateAttr(ref, *pairs);
}

// Follows the same steps as the parsing UpdateAttr but ends in the page's style update. The parsed
// pairs belong to this call and are gone when it returns, so the page must not keep references to
// them.
bool RenderManager::UpdateStyle(const std::string& pageId, const std::string& ref, const char* vson, size_t length) {
    RenderPageBase* page = GetPage(pageId);
    if (page == nullptr) {
        return false;
    }
    const int64_t start = CoreClock::wallMicros();
    std::unique_ptr<PairList> pairs = Vson2Pairs(vson, length);
    page->ParseJsonTime(elapsedMillis(start, CoreClock::wallMicros()));
    if (!pairs) {
        return false;
    }
    return page->UpdateStyle(ref, *pairs);
}

// For pairs that are already parsed: they stay the caller's property but are passed as a mutable
// reference, so the page may change them. No parse time is reported.
bool RenderManager::UpdateAttr(const std::string& pageId, const std::string& ref, PairList& pairs) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr && page->UpdateAttr(ref, pairs);
}

bool RenderManager::UpdateStyle(const std::string& pageId, const std::string& ref, PairList& pairs) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr && page->UpdateStyle(ref, pairs);
}

bool RenderManager::AddEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr && page->AddEvent(ref, event);
}

bool RenderManager::RemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr && page->RemoveEvent(ref, event);
}

bool RenderManager::CreateFinish(const std::string& pageId) {
    RenderPageBase* page = GetPage(pageId);
    if (page == nullptr) {
        return false;
    }
    VELL_CORE_LOG(kLogLevelInfo, kLogFile, "RenderManager::CreateFinish, id: %s", pageId.c_str());
    return page->CreateFinish();
}

void RenderManager::Batch(const std::string& pageId) {
    // A custom page is passed over silently, as is an unknown id.
    if (RenderPage* page = GetOrdinaryPage(pageId)) {
        page->Batch();
    }
}

bool RenderManager::ReloadPageLayout(const std::string& pageId) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr && page->ReapplyStyles();
}

std::unique_ptr<ValueWithType> RenderManager::CallNativeModule(const std::string& pageId, const std::string& module,
                                                               const std::string& method, const char* arguments,
                                                               int argumentsLength, const char* options,
                                                               int optionsLength) {
    // A "meta" call is not finished here: its arguments are stored first, and then the call goes
    // on to the page or the platform side like any other, which also supplies the return value.
    if (module == "meta") {
        CallMetaModule(pageId, method, arguments, argumentsLength);
    }
    if (RenderPageBase* page = GetPage(pageId)) {
        return page->CallNativeModule(module, method, arguments, argumentsLength, options, optionsLength);
    }
    // Without an open page the call goes straight to the platform side, so modules can be used
    // before the page is created. Null is returned if there is no platform side.
    PlatformSide* side = VellCoreManager::Instance().platformSide();
    if (side == nullptr) {
        return nullptr;
    }
    return side->CallNativeModule(pageId.c_str(), module.c_str(), method.c_str(), arguments, argumentsLength, options,
                                  optionsLength);
}

// Stores viewport settings for a page about to be created. The arguments are an array of maps:
// [{"width": "640"}] stores "640" under "viewportwidth". Only page_args_ changes, so an open page
// keeps its current values.
void RenderManager::CallMetaModule(const std::string& pageId, const std::string& method, const char* arguments,
                                   int argumentsLength) {
    // The sign has to be checked before the cast to size_t below, where a negative length would
    // become a huge one.
    if (method != "setViewport" || arguments == nullptr || argumentsLength <= 0) {
        return;
    }
    // Maps the caller's names to the keys that page creation looks up. Matching is case-sensitive,
    // and a new setting needs an entry here as well as code that reads it in initDeviceConfig or
    // CreateCustomPage.
    static const std::map<std::string, std::string> kArguments = {{"width", "viewportwidth"},
                                                                  {"roundOffDeviation", "roundoffdeviation"},
                                                                  {"deviceWidth", "devicewidth"},
                                                                  {"reserveCssStyles", "reserveCssStyles"}};
    vson_parser parser(arguments, static_cast<size_t>(argumentsLength));
    if (parser.nextType() != vson_tag::kArray) {
        return;
    }
    const uint32_t count = parser.nextCount();
    // The count comes from the data itself, so the failed() test ends the loop when the count
    // promises more elements than can be read.
    for (uint32_t i = 0; i < count && !parser.failed(); ++i) {
        const uint8_t tag = parser.nextType();
        if (tag != vson_tag::kMap) {
            // The element must be consumed although it is ignored, or the next nextType() would
            // read from the middle of it.
            parser.skipValue(tag);
            continue;
        }
        const uint32_t entries = parser.nextCount();
        for (uint32_t e = 0; e < entries && !parser.failed(); ++e) {
            const std::string key = parser.nextMapKeyUTF8();
            // Read before the key is looked up, so that the parser stands at the next key even
            // when this one is unknown.
            const std::string value = parser.nextStringUTF8(parser.nextType());
            const auto argument = kArguments.find(key);
            // A value whose reading failed is not stored; settings stored from earlier entries
            // remain.
            if (argument != kArguments.end() && !parser.failed()) {
                setPageArgument(pageId, argument->second, value);
            }
        }
    }
}

void RenderManager::CallNativeComponent(const std::string& pageId, const std::string& ref, const std::string& method,
                                        const char* arguments, int argumentsLength, const char* options,
                                        int optionsLength) {
    // An open page handles the call itself; the platform side is asked only when the id is
    // unknown, and with neither present the call has no effect.
    if (RenderPageBase* page = GetPage(pageId)) {
        page->CallNativeComponent(ref, method, arguments, argumentsLength, options, optionsLength);
        return;
    }
    if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
        side->CallNativeComponent(pageId.c_str(), ref.c_str(), method.c_str(), arguments, argumentsLength, options,
                                  optionsLength);
    }
}

// The last value for a key wins. An empty value is stored too, and the two kinds of page treat it
// differently: CreateCustomPage counts it as present, initDeviceConfig as missing.
void RenderManager::setPageArgument(const std::string& pageId, const std::string& key, const std::string& value) {
    if (pageId.empty() || key.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(page_args_mutex_);
    page_args_[pageId][key] = value;
}

// Returns a copy, because a reference into the map could be invalidated by another thread once the
// lock is released.
std::string RenderManager::getPageArgument(const std::string& pageId, const std::string& key) {
    std::lock_guard<std::mutex> lock(page_args_mutex_);
    const auto page = page_args_.find(pageId);
    if (page == page_args_.end()) {
        return std::string();
    }
    const auto found = page->second.find(key);
    return found == page->second.end() ? std::string() : found->second;
}

// Lookup, move and erase happen under one lock, so an argument set concurrently lands either in
// the returned map or in a fresh entry for the id.
std::map<std::string, std::string> RenderManager::removePageArguments(const std::string& pageId) {
    std::lock_guard<std::mutex> lock(page_args_mutex_);
    const auto page = page_args_.find(pageId);
    if (page == page_args_.end()) {
        return {};
    }
    std::map<std::string, std::string> removed = std::move(page->second);
    page_args_.erase(page);
    return removed;
}

// For an id that is not open the answer is 750, even if set_viewport_width has already stored
// another width for it; that one takes effect when the page is created.
float RenderManager::viewport_width(const std::string& pageId) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr ? page->GetViewportWidth() : 750;
}

void RenderManager::set_viewport_width(const std::string& pageId, float width) {
    if (RenderPageBase* page = GetPage(pageId)) {
        page->SetViewportWidth(width);
    } else {
        // Kept as text until the page is created, when readNumber turns it back into a float.
        setPageArgument(pageId, "viewportwidth", fixedSix(width));
    }
}

float RenderManager::device_width(const std::string& pageId) {
    RenderPageBase* page = GetPage(pageId);
    // Without a page this is the environment's width as it stands, not multiplied by the
    // pixel_scale option.
    return page != nullptr ? page->GetDeviceWidth() : VLCoreEnvironment::getInstance().DeviceWidth();
}

void RenderManager::setDeviceWidth(const std::string& pageId, float width) {
    if (RenderPageBase* page = GetPage(pageId)) {
        page->SetDeviceWidth(width);
    } else {
        setPageArgument(pageId, "devicewidth", fixedSix(width));
    }
}

bool RenderManager::round_off_deviation(const std::string& pageId) {
    RenderPageBase* page = GetPage(pageId);
    return page != nullptr ? page->GetRoundOffDeviation() : true;
}

void RenderManager::set_round_off_deviation(const std::string& pageId, bool roundOff) {
    if (RenderPageBase* page = GetPage(pageId)) {
        page->SetRoundOffDeviation(roundOff);
    } else {
        // The two words must match the comparison with "true" made at page creation.
        setPageArgument(pageId, "roundoffdeviation", roundOff ? "true" : "false");
    }
}

// Returns true only if a page was open under the id. The stored arguments are removed in either
// case, so a later page with the same id starts without them.
bool RenderManager::ClosePage(const std::string& pageId) {
    const std::map<std::string, std::string> arguments = removePageArguments(pageId);
    const auto found = pages_.find(pageId);
    if (found != pages_.end()) {
        // Runs while the page is still registered, so code called from here can look it up by id.
        // It must not close the same page again, since that would invalidate the iterator used
        // below.
        found->second->OnRenderPageClose();
        // Taking the page out before the erase delays its destructor until the function returns.
        // By then the id is gone from pages_, so a lookup made during destruction finds nothing
        // rather than a half-destroyed page.
        std::unique_ptr<RenderPageBase> page = std::move(found->second);
        pages_.erase(found);
        return true;
    }
    // With no page under the id, the "renderType" argument may name a target that has to be told
    // of the close. The result is still false, as nothing was closed here.
    const auto renderType = arguments.find("renderType");
    if (renderType != arguments.end()) {
        if (RenderTarget* target = RenderTargetManager::sharedInstance().getRenderTarget(renderType->second)) {
            target->ClosePage(pageId);
        }
    }
    return false;
}

bool RenderManager::IsWidthWrapContent(const std::string& pageId) {
    RenderPage* page = GetOrdinaryPage(pageId);
    return page != nullptr && page->width_wrap_content();
}

void RenderManager::SendUpdateAttrAction(const std::string& pageId, RenderObject& object, const StyleMap& attributes) {
    if (RenderPage* page = GetOrdinaryPage(pageId)) {
        page->SendUpdateAttrAction(object, attributes);
    }
}

void RenderManager::resetForTesting() {
    // Done before the lock is taken: std::mutex is not recursive, so a page destructor that
    // reached one of the page argument methods would otherwise block on it.
    pages_.clear();
    std::lock_guard<std::mutex> lock(page_args_mutex_);
    page_args_.clear();
}

} // namespace VellCore
