#pragma once
// The annotation view of an info window: a view on the map that holds the views of the info window's
// children, placed at its annotation like any marker. The map may reuse it for another info window
// (its reuse identifier is the plug-in's "vl_custom_marker"), so a reused one first lets go of the
// children it held. Main thread only.

#include "platform/device/AnnotationView.h"

#include <memory>
#include <string>
#include <vector>

class VLMapInfoWindow : public platform::AnnotationView {
public:
    static std::shared_ptr<VLMapInfoWindow> make(std::shared_ptr<platform::MapAnnotation> annotation,
                                                 std::string reuseIdentifier);
    using AnnotationView::AnnotationView;

    // Adds the view of one of the window's children.
    void addCustomInfoWindow(const std::shared_ptr<platform::View>& view);
    // The children's views the window holds.
    std::vector<std::shared_ptr<platform::View>> customInfoWindows() const;

    void prepareForReuse() override;

private:
    std::vector<std::weak_ptr<platform::View>> custom_;
};
