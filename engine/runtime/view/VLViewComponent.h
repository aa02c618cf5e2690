#pragma once
// The link from a platform view or layer to the page component that owns it, kept as an associated value
// holding a VLWeakObjectWrapper: a view never keeps its component alive. The component base sets it.

#include <memory>

class VLComponentInterface;

namespace platform {
class AssociatedValues;
} // namespace platform

// The owning component, or none for views and layers that are not page components (or whose component
// is gone).
std::shared_ptr<VLComponentInterface> vl_component(const platform::AssociatedValues& object);
// Links the object to the component; none removes the link.
void vl_setComponent(platform::AssociatedValues& object, const std::shared_ptr<VLComponentInterface>& component);
// Links a view and its layer to the same component, as vl_setComponent on each does, with one box between
// them (the box is read-only, so sharing it changes nothing either link answers).
void vl_setComponent(platform::AssociatedValues& view, platform::AssociatedValues& layer,
                     const std::shared_ptr<VLComponentInterface>& component);
