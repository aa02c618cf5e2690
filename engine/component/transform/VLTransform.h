#pragma once
// One component's CSS transform and transform origin. The transform is kept as separate parts (a z
// rotation, three axis rotations, two scales, two translations and a perspective), whatever their order in
// the text, and composed in one fixed order into the 4 × 4 transform and anchor point of the view's layer;
// or it is a ready matrix given by native code. Transitions and animations read the parts.
//
// Threads: a transform is parsed where it is made; later changes (origin, perspective) and the view
// operations run on the main thread.

#include "engine/component/base/VLComponentTransform.h"
#include "engine/component/convert/VLLength.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Transform3D.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VLSDKInstance;
namespace platform {
class View;
}

class VLTransform : public VLComponentTransform {
public:
    // Makes the component base build its transforms (from styles and from native code) as VLTransform.
    static void install();

    // The defaults: no rotation, scale 1, no translation or origin, no perspective.
    VLTransform();

    // Parses the transform text and then the origin text; an absent (nil or not a text), empty or "none"
    // text leaves the defaults.
    static std::shared_ptr<VLTransform> initWithCSSValue(const platform::Value& cssValue, const platform::Value& origin,
                                                         const std::shared_ptr<VLSDKInstance>& instance);
    // A ready matrix, used in place of the parts (a transform set from native code).
    static std::shared_ptr<VLTransform> initWithNativeTransform(const platform::Transform3D& transform,
                                                                const std::shared_ptr<VLSDKInstance>& instance);

    // The parts in radians, factors and lengths. With a native matrix they are read from the matrix,
    // except rotateZ.
    float rotateAngle() const;
    float rotateX() const;
    float rotateY() const;
    float rotateZ() const;
    std::optional<VLLength> translateX() const;
    std::optional<VLLength> translateY() const;
    float scaleX() const;
    float scaleY() const;
    std::optional<VLLength> originX() const { return originX_; }
    std::optional<VLLength> originY() const { return originY_; }
    bool useNativeTransform() const { return useNativeTransform_; }

    // Parses a new origin text (the base calls it when only "transformOrigin" changes).
    void setTransformOrigin(const platform::Value& origin) override;

    // The composed matrix: perspective, translation and scale; then with the rotations. Percentages
    // resolve against the view's bounds; without a view, or with empty bounds, there is no translation
    // and no scale.
    platform::Transform3D nativeTransformWithView(const platform::View* view) const;
    platform::Transform3D nativeTransformWithoutRotateWithView(const platform::View* view) const;
    // Moves the layer's anchor to `anchorPoint` (unit coordinates of the bounds) so that the view stays
    // where it is on screen.
    static void setAnchorPoint(platform::Point anchorPoint, platform::View& view);
    // Sets the anchor from the origin and the layer's transform from the composed matrix (only when it
    // differs from the layer's). Nothing without a view or with empty bounds.
    void applyTransformForView(const std::shared_ptr<platform::View>& view) override;
    void applyTransformForView(platform::View* view) const;

    void parseTransform(const platform::Value& cssValue);
    void parseTransformOrigin(const platform::Value& origin);

    // The number of the text; a text ending in "deg" is taken as degrees, any other as radians.
    static float getAngle(std::string_view text);
    static double deg2rad(double degrees);

    // In points; positive infinity means none.
    float perspective() const { return perspective_; }
    void setPerspective(float perspective) { perspective_ = perspective; }
    std::shared_ptr<VLSDKInstance> vellInstance() const { return vellInstance_.lock(); }
    void setVellInstance(const std::shared_ptr<VLSDKInstance>& instance) { vellInstance_ = instance; }

private:
    using Arguments = std::vector<std::string>;
    using Handler = void (VLTransform::*)(const Arguments&);
    // The accepted functions, by lower-case name; any other name is ignored.
    static Handler handlerForFunction(std::string_view lowerCaseName);

    void parseRotate(const Arguments& arguments);
    void parseRotatex(const Arguments& arguments);
    void parseRotatey(const Arguments& arguments);
    void parseRotatez(const Arguments& arguments);
    void parsePerspective(const Arguments& arguments);
    void parseTranslate(const Arguments& arguments);
    void parseTranslatex(const Arguments& arguments);
    void parseTranslatey(const Arguments& arguments);
    void parseScale(const Arguments& arguments);
    void parseScalex(const Arguments& arguments);
    void parseScaley(const Arguments& arguments);

    // Whether the parts compose to the identity for any view (no native matrix, perspective, translation,
    // scale or rotation).
    bool composesIdentity() const;
    // A translation length: a percent of the number before "%", else points.
    VLLength translationLength(const std::string& argument) const;
    double pixelScaleFactor() const;

    float rotateAngle_ = 0;
    float scaleX_ = 1;
    float scaleY_ = 1;
    std::optional<VLLength> translateX_;
    std::optional<VLLength> translateY_;
    std::optional<VLLength> originX_;
    std::optional<VLLength> originY_;
    float rotateX_ = 0;
    float rotateY_ = 0;
    float rotateZ_ = 0;
    float perspective_ = std::numeric_limits<float>::infinity();
    platform::Transform3D nativeTransform_;
    bool useNativeTransform_ = false;
    std::weak_ptr<VLSDKInstance> vellInstance_;
};
