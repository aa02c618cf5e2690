#pragma once
// The page component "vell-amap-marker": a marker inside a map ("vell-amap"). It keeps what the page
// gave it (position [longitude, latitude], title, icon URL, offset, z index, whether the callout is
// hidden, whether its icon grows in, and whether the page listens to "click") and has no view of its
// own: its map turns it into a point annotation, draws it and fires "click" on it when the user selects
// it. A title, icon or position update asks the map to refresh the annotation; the other keys are read
// at creation only. Removed from the page, it takes its annotation off the map.
//
// Threads: created on the component thread; updates and removal on the main thread.

#include "engine/component/base/VLComponent.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Point.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VLMapViewComponent;

class VLMapViewMarkerComponent : public VLComponent {
public:
    static constexpr const char* kClickEvent = "click";

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    void updateAttributes(const platform::Value& attributes) override;
    void removeFromSuperview() override;

    bool hideCallout() const { return hideCallout_; }
    bool animatesDrop() const { return animatesDrop_; }
    // "click" while the page listened to it at creation.
    const std::optional<std::string>& clickEvent() const { return clickEvent_; }
    const std::optional<std::string>& icon() const { return icon_; }
    // Any value; shown through its text form.
    const platform::Value& title() const { return title_; }
    // The title as the callout shows it (empty without one).
    std::string titleText() const;
    // [longitude, latitude], or nil while the page gave none that is valid.
    const platform::Value& location() const { return location_; }
    int64_t zIndex() const { return zIndex_; }
    platform::Point offset() const { return offset_; }

protected:
    // The map this marker sits in, or none.
    std::shared_ptr<VLMapViewComponent> map() const;

private:
    bool hideCallout_ = false;
    bool animatesDrop_ = false;
    std::optional<std::string> clickEvent_;
    std::optional<std::string> icon_;
    platform::Value title_;
    platform::Value location_;
    int64_t zIndex_ = 0;
    platform::Point offset_;
};
