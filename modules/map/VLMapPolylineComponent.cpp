/*
 * Adds an optional texture name to the stroked line, read at creation and replaced on update.
 */
#include "modules/map/VLMapPolylineComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "modules/map/VLMapConvert.h"

void VLMapPolylineComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                         const platform::Value& attributes, const platform::Value& events,
                                         const std::shared_ptr<VLSDKInstance>& instance) {
    VLMapRenderer::initWithRef(ref, type, styles, attributes, events, instance);
    if (platform::Value texture = VLMapConvert::vlmap_safeObjectForKey(attributes, "texture")) {
        texture_ = VLConvert::NSString(texture);
    }
}

VLMapRenderer::UpdateEffect VLMapPolylineComponent::applyUpdate(const platform::Value& attributes) {
    // A null texture counts as absent and keeps the old one.
    if (platform::Value texture = VLMapConvert::vlmap_safeObjectForKey(attributes, "texture")) {
        texture_ = VLConvert::NSString(texture);
    }
    // The texture has no say in the effect, so without a path the answer is Redraw.
    return VLMapRenderer::applyUpdate(attributes);
}
