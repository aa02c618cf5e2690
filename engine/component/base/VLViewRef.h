#pragma once
// The link from a component's view to the ref of its component, beside the runtime's vl_component link:
// an associated value holding the component weakly, so the ref is answered only while the component
// lives and a view never keeps its component or ref alive.

#include <memory>
#include <optional>
#include <string>

namespace platform {
class AssociatedValues;
}
class VLComponent;

// The ref of the component that owns the view, or none (not a component view, or the component is gone).
std::optional<std::string> vl_ref(const platform::AssociatedValues& view);
// Links the view to the component's ref; none removes the link.
void vl_setRef(platform::AssociatedValues& view, const std::shared_ptr<VLComponent>& component);
