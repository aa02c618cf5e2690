// What render objects ask of the page they belong to: its viewport and device widths, whether its root
// wraps its width, and sending an attribute update. The render manager answers once it exists; until a
// lookup is installed the answers are the defaults of a missing page.
#pragma once

#include <string>

#include "engine/core/bridge/PlatformSide.h"

namespace VellCore {

class RenderObject;

class RenderPageLookup {
public:
    virtual ~RenderPageLookup() = default;

    // 750 when the page does not exist.
    virtual float ViewportWidth(const std::string& pageId);
    // The environment's device width when the page does not exist.
    virtual float DeviceWidth(const std::string& pageId);
    virtual bool HasPage(const std::string& pageId);
    // The page's flag that its root's width follows the content; false without a page.
    virtual bool IsWidthWrapContent(const std::string& pageId);
    // Sends an UpdateAttr action for the object with the map's pairs in key order; nothing without a page.
    virtual void SendUpdateAttrAction(const std::string& pageId, RenderObject& object, const StyleMap& attributes);

    // The installed lookup (not owned), or one answering the defaults.
    static RenderPageLookup& Current();
    // Returns the lookup installed before, so that a temporary one can put it back.
    static RenderPageLookup* Install(RenderPageLookup* lookup);
};

} // namespace VellCore
