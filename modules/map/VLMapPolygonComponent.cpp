/*
 * Adds a fill to the overlay, keeping colour and opacity as the page wrote them and leaving the
 * path, the stroke and the kind of update to the base class.
 */
#include "modules/map/VLMapPolygonComponent.h"

#include "modules/map/VLMapConvert.h"

void VLMapPolygonComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                        const platform::Value& attributes, const platform::Value& events,
                                        const std::shared_ptr<VLSDKInstance>& instance) {
    VLMapRenderer::initWithRef(ref, type, styles, attributes, events, instance);
    fillColor_ = VLMapConvert::vlmap_safeObjectForKey(attributes, "fillColor");
    fillOpacity_ = VLMapConvert::vlmap_safeObjectForKey(attributes, "fillOpacity");
}

VLMapRenderer::UpdateEffect VLMapPolygonComponent::applyUpdate(const platform::Value& attributes) {
    // An absent or null key keeps the current colour, so an update can't clear a fill.
    if (platform::Value color = VLMapConvert::vlmap_safeObjectForKey(attributes, "fillColor")) {
        fillColor_ = color;
    }
    if (platform::Value opacity = VLMapConvert::vlmap_safeObjectForKey(attributes, "fillOpacity")) {
        fillOpacity_ = opacity;
    }
    // A fill change alone needs no new shape: the base answers Redraw unless a path came along.
    return VLMapRenderer::applyUpdate(attributes);
}
