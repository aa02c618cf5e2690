#pragma once
// What a page tells its dark-scheme module object when the page's scheme changes. The module "dark-scheme"
// (class "VLDarkSchemeModule") implements it; the page finds its module object through the class name,
// and while no such class is registered nothing is told.

class VLDarkSchemeModuleInterface {
public:
    static constexpr const char* kClassName = "VLDarkSchemeModule";

    virtual ~VLDarkSchemeModuleInterface() = default;
    // Calls the script listener with {"instanceId", "scheme"}.
    virtual void onInstanceSchemeChanged() = 0;
};
