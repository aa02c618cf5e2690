#pragma once
// What the embedded-page logic needs of the "embed" component that hosts it: the component's view, its
// calculated frame, ref, page instance, dark-scheme inversion flag, navigation-bar styling, and its
// current styles and attributes. One per embed component; the component implements it.

#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"

#include <memory>
#include <string>

class VLSDKInstance;

namespace platform {
class View;
}

class VLEmbedHostInterface {
public:
    virtual ~VLEmbedHostInterface() = default;

    // The component's view (main thread); none before it is loaded.
    virtual std::shared_ptr<platform::View> view() = 0;
    // The frame the layout gave the component; the zero rectangle before the first layout.
    virtual platform::Rect calculatedFrame() const = 0;
    virtual std::string ref() const = 0;
    // The page the component belongs to.
    virtual std::shared_ptr<VLSDKInstance> vellInstance() const = 0;
    virtual bool invertForDarkScheme() const = 0;
    // Applies a page's navigation-bar description to the hosting page's bar.
    virtual void setNavigationWithStyles(const platform::Value& styles) = 0;
    virtual platform::Value styles() const = 0;
    virtual platform::Value attributes() const = 0;
};
