/*
 * Reads a marker's settings into fields at creation and passes later title, icon and position
 * changes on to the enclosing map. The map is looked up through the parent at each use, so no
 * pointer to it is kept here. An update stores the new value first and then hands this component
 * to the map, so the accessors already return the new value during that call. Without a map as
 * parent, the fields still change and nothing is refreshed.
 */
#include "modules/map/VLMapViewMarkerComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "modules/map/VLMapConvert.h"
#include "modules/map/VLMapViewComponent.h"

namespace {

using platform::Value;

// The attribute, with null read as absent.
Value present(const Value& attributes, const char* key) {
    return VLMapConvert::vlmap_safeObjectForKey(attributes, key);
}

// Events that are not an array count as no events, and entries that are not strings are skipped.
bool listensTo(const Value& events, const std::string& name) {
    if (auto list = events.asArray()) {
        for (const Value& event : list->allObjects()) {
            if (event.isString() && event.string() == name) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void VLMapViewMarkerComponent::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                           const Value& attributes, const Value& events,
                                           const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // An absent key leaves the field at its default from the header, so each block below writes
    // only what the page gave.
    if (Value value = present(attributes, "hideCallout")) {
        hideCallout_ = VLConvert::BOOL(value);
    }
    if (Value value = present(attributes, "animate")) {
        animatesDrop_ = VLConvert::BOOL(value);
    }
    if (listensTo(events, kClickEvent)) {
        clickEvent_ = kClickEvent;
    }
    if (Value value = present(attributes, "icon")) {
        icon_ = VLConvert::NSString(value);
    }
    title_ = present(attributes, "title");
    if (Value value = present(attributes, "position"); VLMapConvert::isValidatedArray(value)) {
        location_ = value;
    }
    // A style, not an attribute: the page writes it beside the marker's size.
    if (Value value = present(styles, "zIndex")) {
        zIndex_ = VLConvert::NSInteger(value);
    }
    // Points as written, not page units.
    if (Value value = present(attributes, "offset"); VLMapConvert::isValidatedArray(value)) {
        // The array check above has to come first, because both elements are read by index here.
        offset_ = platform::Point(VLConvert::CGFloat(value[0]), VLConvert::CGFloat(value[1]));
    }
}

std::string VLMapViewMarkerComponent::titleText() const {
    return title_ ? title_.stringValue() : std::string();
}

std::shared_ptr<VLMapViewComponent> VLMapViewMarkerComponent::map() const {
    // The cast gives null for a parent of another type as well as for no parent, so callers test
    // the result.
    return std::dynamic_pointer_cast<VLMapViewComponent>(supercomponent());
}

void VLMapViewMarkerComponent::updateAttributes(const Value& attributes) {
    // Each of the three is applied on its own, in this order, and refreshes the annotation.
    if (Value title = present(attributes, "title")) {
        title_ = title;
        if (auto map = this->map()) {
            map->updateTitleMarker(std::static_pointer_cast<VLMapViewMarkerComponent>(shared_from_this()));
        }
    }
    if (Value icon = present(attributes, "icon")) {
        icon_ = VLConvert::NSString(icon);
        if (auto map = this->map()) {
            map->updateIconMarker(std::static_pointer_cast<VLMapViewMarkerComponent>(shared_from_this()));
        }
    }
    // A position that fails the check keeps the old location, and the map is not called.
    if (Value position = present(attributes, "position"); VLMapConvert::isValidatedArray(position)) {
        location_ = position;
        if (auto map = this->map()) {
            map->updateLocationMarker(std::static_pointer_cast<VLMapViewMarkerComponent>(shared_from_this()));
        }
    }
}

void VLMapViewMarkerComponent::removeFromSuperview() {
    VLComponent::removeFromSuperview();
    // The map is looked up after the base call, so taking the annotation off depends on
    // supercomponent() still returning the map at this point.
    if (auto map = this->map()) {
        map->removeMarker(std::static_pointer_cast<VLMapViewMarkerComponent>(shared_from_this()));
    }
}
