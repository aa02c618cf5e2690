/*
 * Answers for a missing page and holds the one pointer to the lookup in use; Current reads it on
 * each call and falls back to a static default object, so callers need no null check.
 */
#include "engine/core/render/RenderPageLookup.h"

#include "engine/core/base/VLCoreEnvironment.h"

namespace VellCore {

namespace {

RenderPageLookup*& installed() {
    static RenderPageLookup* lookup = nullptr;
    return lookup;
}

} // namespace

float RenderPageLookup::ViewportWidth(const std::string&) {
    return 750;
}

float RenderPageLookup::DeviceWidth(const std::string&) {
    return VLCoreEnvironment::getInstance().DeviceWidth();
}

bool RenderPageLookup::HasPage(const std::string&) {
    return false;
}

bool RenderPageLookup::IsWidthWrapContent(const std::string&) {
    return false;
}

void RenderPageLookup::SendUpdateAttrAction(const std::string&, RenderObject&, const StyleMap&) {}

RenderPageLookup& RenderPageLookup::Current() {
    static RenderPageLookup defaults;
    RenderPageLookup* lookup = installed();
    return lookup != nullptr ? *lookup : defaults;
}

// Null brings the defaults back. The lookup is not owned, so it has to be replaced here before it
// is destroyed.
RenderPageLookup* RenderPageLookup::Install(RenderPageLookup* lookup) {
    RenderPageLookup* previous = installed();
    installed() = lookup;
    return previous;
}

} // namespace VellCore
