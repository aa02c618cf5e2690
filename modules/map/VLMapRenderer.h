#pragma once
// The common base of the overlay components inside a map: the path the page gave (a list of [longitude,
// latitude] positions) and the stroke (colour, width in points as written, opacity, and "dashed" for a
// dashed line). It has no view of its own: its map makes the overlay shape from it, keeps the shape here
// (`shape`) and draws it with the stroke. An update applies every key it carries and leaves the others
// as they were; a new path (or, for a circle, a new centre or radius) makes the map build the shape
// anew, any other change makes it draw the shape again. The map takes the shape off when the page
// removes the component.
//
// Threads: created on the component thread; updates and the map's calls on the main thread.

#include "engine/component/base/VLComponent.h"
#include "platform/device/MapOverlay.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class VLMapViewComponent;

class VLMapRenderer : public VLComponent {
public:
    // What an update asks of the map.
    enum class UpdateEffect {
        Redraw,  // draw the shape again with the component's values
        Rebuild, // make the shape anew (its geometry changed)
    };

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    void updateAttributes(const platform::Value& attributes) override;

    // A list of at least two positions, or nil.
    const platform::Value& path() const { return path_; }
    const platform::Value& strokeColor() const { return strokeColor_; }
    double strokeWidth() const { return strokeWidth_; }
    // Kept, not drawn.
    double strokeOpacity() const { return strokeOpacity_; }
    const platform::Value& strokeStyle() const { return strokeStyle_; }

    // The shape the map made for the component, while it is on the map.
    const std::shared_ptr<platform::MapOverlay>& shape() const { return shape_; }
    void setShape(std::shared_ptr<platform::MapOverlay> shape) { shape_ = std::move(shape); }

protected:
    // Stores the keys of the update this class reads and says what the map must do for them; subclasses
    // add their own keys to the base's.
    virtual UpdateEffect applyUpdate(const platform::Value& attributes);
    std::shared_ptr<VLMapViewComponent> map() const;
    // A number of 0 or more from an update (numbers, and texts read as lengths); none for anything else.
    static std::optional<double> nonNegative(const platform::Value& value);

private:
    platform::Value path_;
    platform::Value strokeColor_;
    double strokeWidth_ = 0;
    double strokeOpacity_ = 0;
    platform::Value strokeStyle_;
    std::shared_ptr<platform::MapOverlay> shape_;
};
