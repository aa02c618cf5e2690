#pragma once
// The values the map plug-in hangs on the map kit's objects: a point annotation's marker component and
// icon URL, and an overlay shape's overlay component. The map kit's objects hold their components
// weakly, so that a shape or an annotation the kit still keeps (a view in its reuse queue holds its
// annotation) never keeps a removed component alive; the map cuts the links when it removes the object.
// Main thread, as the map kit is.

#include "platform/device/MapOverlay.h"
#include "platform/device/PointAnnotation.h"

#include <memory>
#include <optional>
#include <string>

class VLMapRenderer;
class VLMapViewMarkerComponent;

namespace VLMapLinks {

std::shared_ptr<VLMapViewMarkerComponent> componentOf(const platform::PointAnnotation& annotation);
// None removes the link.
void setComponent(platform::PointAnnotation& annotation, const std::shared_ptr<VLMapViewMarkerComponent>& marker);
std::optional<std::string> iconImageOf(const platform::PointAnnotation& annotation);
// None removes the icon.
void setIconImage(platform::PointAnnotation& annotation, const std::optional<std::string>& url);

std::shared_ptr<VLMapRenderer> componentOf(const platform::MapOverlay& shape);
void setComponent(platform::MapOverlay& shape, const std::shared_ptr<VLMapRenderer>& overlay);

} // namespace VLMapLinks
