/*
 * Reads a circle's centre and radius on top of what the polygon and renderer layers read, and
 * reports when a change needs a new shape. Both overrides run their base version first. A centre
 * that is no list of at least two entries is passed over, leaving the earlier value in place.
 */
#include "modules/map/VLMapCircleComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "modules/map/VLMapConvert.h"

void VLMapCircleComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                       const platform::Value& attributes, const platform::Value& events,
                                       const std::shared_ptr<VLSDKInstance>& instance) {
    VLMapPolygonComponent::initWithRef(ref, type, styles, attributes, events, instance);
    if (platform::Value center = VLMapConvert::vlmap_safeObjectForKey(attributes, "center");
        VLMapConvert::isValidatedArray(center)) {
        center_ = center;
    }
    if (platform::Value radius = VLMapConvert::vlmap_safeObjectForKey(attributes, "radius");
        radius.isNumber() || radius.isString()) {
        radius_ = VLConvert::CGFloat(radius);
    }
}

VLMapRenderer::UpdateEffect VLMapCircleComponent::applyUpdate(const platform::Value& attributes) {
    UpdateEffect effect = VLMapPolygonComponent::applyUpdate(attributes);
    if (platform::Value center = VLMapConvert::vlmap_safeObjectForKey(attributes, "center");
        VLMapConvert::isValidatedArray(center)) {
        center_ = center;
        // The geometry has changed, so this outranks a Redraw from the base; the map is then told
        // to remove the overlay and add it again.
        effect = UpdateEffect::Rebuild;
    }
    // A negative radius is no radius: the circle keeps the one it has.
    if (auto radius = nonNegative(VLMapConvert::vlmap_safeObjectForKey(attributes, "radius"))) {
        radius_ = *radius;
        effect = UpdateEffect::Rebuild;
    }
    return effect;
}
