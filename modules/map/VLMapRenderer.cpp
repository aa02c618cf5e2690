/*
 * Holds the path and stroke that map overlays share and passes changes on to the parent map.
 * updateAttributes calls the virtual applyUpdate, in which subclasses store their own keys and
 * report whether a redraw is enough or the shape must be built again. The map is then told to
 * replace the overlay or to update its attributes. Without a map the values are stored all the
 * same.
 */
#include "modules/map/VLMapRenderer.h"

#include "engine/component/convert/VLConvert.h"
#include "modules/map/VLMapConvert.h"
#include "modules/map/VLMapViewComponent.h"

namespace {

using platform::Value;

Value present(const Value& attributes, const char* key) {
    return VLMapConvert::vlmap_safeObjectForKey(attributes, key);
}

// A number the page wrote, or 0 for a value that is neither a number nor a text.
double numberOf(const Value& value) {
    return value.isNumber() || value.isString() ? VLConvert::CGFloat(value) : 0;
}

} // namespace

void VLMapRenderer::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                const Value& attributes, const Value& events,
                                const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    if (Value path = present(attributes, "path"); VLMapConvert::isValidatedArray(path)) {
        path_ = path;
    }
    strokeColor_ = present(attributes, "strokeColor");
    // Creation turns a missing width into 0, while an update without one keeps the old width.
    strokeWidth_ = numberOf(present(attributes, "strokeWidth"));
    strokeOpacity_ = numberOf(present(attributes, "strokeOpacity"));
    strokeStyle_ = present(attributes, "strokeStyle");
}

// None tells the caller to keep the value it has: "0" gives 0, while -2, a list or nil gives none.
std::optional<double> VLMapRenderer::nonNegative(const Value& value) {
    if (!value.isNumber() && !value.isString()) {
        return std::nullopt;
    }
    const double number = VLConvert::CGFloat(value);
    return number >= 0 ? std::optional<double>(number) : std::nullopt;
}

VLMapRenderer::UpdateEffect VLMapRenderer::applyUpdate(const Value& attributes) {
    UpdateEffect effect = UpdateEffect::Redraw;
    if (Value path = present(attributes, "path")) {
        // A path that is no list of positions keeps the old one, which the map builds again all the same.
        if (VLMapConvert::isValidatedArray(path)) {
            path_ = path;
        }
        effect = UpdateEffect::Rebuild;
    }
    if (Value color = present(attributes, "strokeColor")) {
        strokeColor_ = color;
    }
    if (auto width = nonNegative(present(attributes, "strokeWidth"))) {
        strokeWidth_ = *width;
    }
    if (auto opacity = nonNegative(present(attributes, "strokeOpacity"))) {
        strokeOpacity_ = *opacity;
    }
    if (Value style = present(attributes, "strokeStyle")) {
        strokeStyle_ = style;
    }
    return effect;
}

std::shared_ptr<VLMapViewComponent> VLMapRenderer::map() const {
    // Null when the parent is absent or isn't a map, so callers have to check.
    return std::dynamic_pointer_cast<VLMapViewComponent>(supercomponent());
}

void VLMapRenderer::updateAttributes(const Value& attributes) {
    const UpdateEffect effect = applyUpdate(attributes);
    auto map = this->map();
    if (!map) {
        return;
    }
    auto self = std::static_pointer_cast<VLMapRenderer>(shared_from_this());
    if (effect == UpdateEffect::Rebuild) {
        // The old shape has to leave before the new one goes on, or the overlay would be added
        // while still on the map.
        map->removeOverlay(self);
        map->addOverlay(self);
    } else {
        // Path and shape are unchanged here, so the overlay stays on the map and just its
        // attributes are refreshed.
        map->updateOverlayAttributes(self);
    }
}
