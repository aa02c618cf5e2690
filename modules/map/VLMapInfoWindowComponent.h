#pragma once
// The page component "vell-amap-info-window": a marker whose annotation view shows the views of its own
// children (a VLMapInfoWindow), placed at its position on the map while "open" is true. Opening it
// again makes the map ask anew for its view, so that it shows its children as they are now; closing it
// takes its annotation off the map. The marker keys are read at creation only.
//
// Threads: created on the component thread; its view, updates and the map's calls on the main thread.

#include "modules/map/VLMapViewMarkerComponent.h"
#include "platform/device/PointAnnotation.h"

#include <memory>
#include <optional>
#include <string>

class VLMapInfoWindowComponent : public VLMapViewMarkerComponent {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // A VLMapInfoWindow for its annotation, under its identifier.
    std::shared_ptr<platform::View> loadView() override;
    // The children's views are placed by the map, inside the window's annotation view.
    void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    void updateAttributes(const platform::Value& attributes) override;

    bool isOpen() const { return isOpen_; }
    // The annotation the map made for the window (set by the map when it first asks for its view).
    const std::shared_ptr<platform::PointAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<platform::PointAnnotation> annotation) { annotation_ = std::move(annotation); }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

private:
    // Shows the window afresh: its annotation leaves the map and a new one is added.
    void _addSubView();
    void _removeViewFromSuperView();

    bool isOpen_ = false;
    std::shared_ptr<platform::PointAnnotation> annotation_;
    std::string identifier_;
};
