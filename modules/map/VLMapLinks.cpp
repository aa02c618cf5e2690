/*
 * Stores the plug-in's own values on map kit objects and reads them back. Components go in as weak
 * references and the icon URL as a string, and a setter given nothing removes the entry. Readers
 * therefore have to allow for null or none at any time.
 */
#include "modules/map/VLMapLinks.h"

#include "modules/map/VLMapRenderer.h"
#include "modules/map/VLMapViewMarkerComponent.h"

namespace VLMapLinks {

namespace {

// One key serves annotations and shapes alike, since each object holds its own values; the types
// stored under it differ.
constexpr const char* kComponentKey = "vlmap_component";
constexpr const char* kIconImageKey = "vlmap_iconImage";

} // namespace

std::shared_ptr<VLMapViewMarkerComponent> componentOf(const platform::PointAnnotation& annotation) {
    auto link = annotation.associated<std::weak_ptr<VLMapViewMarkerComponent>>(kComponentKey);
    // Null means either that no link was stored or that the component is gone.
    return link ? link->lock() : nullptr;
}

void setComponent(platform::PointAnnotation& annotation, const std::shared_ptr<VLMapViewMarkerComponent>& marker) {
    if (!marker) {
        annotation.removeAssociatedValue(kComponentKey);
        return;
    }
    // The stored type has to match the one componentOf asks for, a weak_ptr and not a shared_ptr.
    annotation.setAssociatedValue(kComponentKey, std::weak_ptr<VLMapViewMarkerComponent>(marker));
}

std::optional<std::string> iconImageOf(const platform::PointAnnotation& annotation) {
    return annotation.associated<std::string>(kIconImageKey);
}

void setIconImage(platform::PointAnnotation& annotation, const std::optional<std::string>& url) {
    if (!url) {
        annotation.removeAssociatedValue(kIconImageKey);
        return;
    }
    annotation.setAssociatedValue(kIconImageKey, *url);
}

std::shared_ptr<VLMapRenderer> componentOf(const platform::MapOverlay& shape) {
    auto link = shape.associated<std::weak_ptr<VLMapRenderer>>(kComponentKey);
    return link ? link->lock() : nullptr;
}

void setComponent(platform::MapOverlay& shape, const std::shared_ptr<VLMapRenderer>& overlay) {
    if (!overlay) {
        shape.removeAssociatedValue(kComponentKey);
        return;
    }
    shape.setAssociatedValue(kComponentKey, std::weak_ptr<VLMapRenderer>(overlay));
}

} // namespace VLMapLinks
