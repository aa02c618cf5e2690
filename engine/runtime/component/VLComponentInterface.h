#pragma once
// What the runtime uses of a page component: identity, its view and frame, its page, its style and
// attribute copies, the interaction and dark-scheme flags, firing its events and navigation styles. The
// components' VLComponent derives from it; the runtime never names a concrete component class.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"

#include <memory>
#include <string>

class VLComponentInterface {
public:
    virtual ~VLComponentInterface() = default;

    // The ref, unique within its page.
    virtual std::string ref() const = 0;
    // The registered type name; "_root" for the root component.
    virtual std::string type() const = 0;
    // The component's class name, for logs and reports.
    virtual std::string className() const = 0;
    // The component's view (made when first asked for) and whether it has been made.
    virtual std::shared_ptr<platform::View> view() = 0;
    virtual bool isViewLoaded() const = 0;
    // The frame layout last computed for the component.
    virtual platform::Rect calculatedFrame() const = 0;
    // The owning page, or none when it is gone.
    virtual std::shared_ptr<VLSDKInstance> vellInstance() const = 0;
    // Copies of the styles and attributes, taken under the component's lock.
    virtual platform::Value styles() const = 0;
    virtual platform::Value attributes() const = 0;

    // Counted once for the page's interaction statistics.
    virtual bool hasAdd() const = 0;
    virtual void setHasAdd(bool hasAdd) = 0;
    // Left out of the interaction statistics.
    virtual bool ignoreInteraction() const = 0;

    // Fires an event of the component to the page script.
    virtual void fireEvent(const std::string& eventName, const platform::Value& params) = 0;
    // The page's scheme changed to "light" or "dark": the component updates its colours.
    virtual void schemeDidChange(const std::string& schemeName) = 0;
    virtual bool invertForDarkScheme() const = 0;
    // Applies navigation-bar styles to the hosting container.
    virtual void setNavigationWithStyles(const platform::Value& styles) = 0;
    // Touches on the component's own view pass through to what lies below.
    virtual bool eventPenetrationEnabled() const = 0;
    // The page listens for the accessibility magic-tap event.
    virtual bool accessibilityMagicTapEvent() const = 0;
};
