/*
 * Drives an info window's presence on the map from its open flag. Creation just records the flag;
 * an update carrying "open" stores it and has the map add or remove the component as a marker. An
 * update without that key changes nothing. With no map to ask, the flag is still stored.
 */
#include "modules/map/VLMapInfoWindowComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "modules/map/VLMapConvert.h"
#include "modules/map/VLMapInfoWindow.h"
#include "modules/map/VLMapViewComponent.h"

void VLMapInfoWindowComponent::initWithRef(const std::string& ref, const std::string& type,
                                           const platform::Value& styles, const platform::Value& attributes,
                                           const platform::Value& events,
                                           const std::shared_ptr<VLSDKInstance>& instance) {
    VLMapViewMarkerComponent::initWithRef(ref, type, styles, attributes, events, instance);
    if (platform::Value open = VLMapConvert::vlmap_safeObjectForKey(attributes, "open")) {
        isOpen_ = VLConvert::BOOL(open);
    }
}

std::shared_ptr<platform::View> VLMapInfoWindowComponent::loadView() {
    // Takes the annotation and identifier as they stand now, so both have to be set before the
    // view is loaded.
    return VLMapInfoWindow::make(annotation_, identifier_);
}

void VLMapInfoWindowComponent::insertSubview(const std::shared_ptr<VLComponent>&, size_t) {}

void VLMapInfoWindowComponent::updateAttributes(const platform::Value& attributes) {
    platform::Value open = VLMapConvert::vlmap_safeObjectForKey(attributes, "open");
    if (!open) {
        return;
    }
    isOpen_ = VLConvert::BOOL(open);
    if (isOpen_) {
        _addSubView();
    } else {
        _removeViewFromSuperView();
    }
}

void VLMapInfoWindowComponent::_addSubView() {
    if (auto map = this->map()) {
        auto self = std::static_pointer_cast<VLMapViewMarkerComponent>(shared_from_this());
        // Removing first makes the add start afresh, so a second "open": true replaces the marker
        // instead of adding it twice.
        map->removeMarker(self);
        map->addMarker(self);
    }
}

void VLMapInfoWindowComponent::_removeViewFromSuperView() {
    if (auto map = this->map()) {
        map->removeMarker(std::static_pointer_cast<VLMapViewMarkerComponent>(shared_from_this()));
    }
}
