// The key-path question "is there a value to animate from" answered without reading the value: the same
// answer as a read for every key path, on plain and shape layers, with keyed values of every kind.
#include "platform/ui/LayerKeyPath.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ShapeLayer.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(LayerKeyPathTest, ReadableAnswersWhatAReadGivesForEveryKeyPath) {
    const std::vector<std::string> keys = {
        // the layer's own properties and their parts
        "position", "position.x", "position.y", "bounds", "bounds.size", "bounds.size.width", "bounds.size.height",
        "anchorPoint", "zPosition", "opacity", "backgroundColor", "borderColor", "borderWidth", "cornerRadius",
        "shadowColor", "shadowOffset", "shadowRadius", "shadowOpacity", "transform", "transform.rotation",
        "transform.rotation.x", "transform.rotation.y", "transform.rotation.z", "transform.scale", "transform.scale.x",
        "transform.scale.y", "transform.scale.z", "transform.translation", "transform.translation.x",
        "transform.translation.y", "transform.", "transform.skew", "transformation",
        // a shape's own, and names that are not key paths
        "strokeStart", "strokeEnd", "hidden", "masksToBounds", "contents", "Position", "", "position.z",
        // keyed properties of each kind
        "double", "float", "point", "size", "rect", "color", "transform3d", "int", "text", "empty"};
    auto keyed = [](Layer& layer) {
        layer.setValue("double", 1.5);
        layer.setValue("float", 2.5f);
        layer.setValue("point", Point(1, 2));
        layer.setValue("size", Size(3, 4));
        layer.setValue("rect", Rect(1, 2, 3, 4));
        layer.setValue("color", Color::white());
        layer.setValue("transform3d", Transform3D::identity());
        layer.setValue("int", 7); // not an animatable kind
        layer.setValue("text", std::string("seven"));
        // A keyed value under a built-in name never hides the property.
        layer.setValue("opacity", std::string("keyed"));
        layer.setValue("strokeStart", 0.25);
    };
    std::vector<std::shared_ptr<Layer>> layers = {Layer::create(), ShapeLayer::create(), Layer::create(),
                                                  ShapeLayer::create()};
    keyed(*layers[2]);
    keyed(*layers[3]);
    layers[2]->setTransform(Transform3D::identity().rotated(0.3, 0, 0, 1));
    for (size_t i = 0; i < layers.size(); ++i) {
        for (const auto& key : keys) {
            EXPECT_EQ(LayerKeyPath::isReadable(*layers[i], key), LayerKeyPath::read(*layers[i], key).has_value())
                << "layer " << i << ", key \"" << key << "\"";
        }
    }
    // The table covers both answers, and a keyed value under a shape's name counts on a plain layer.
    EXPECT_TRUE(LayerKeyPath::isReadable(*layers[0], "transform.translation"));
    EXPECT_FALSE(LayerKeyPath::isReadable(*layers[0], "strokeStart"));
    EXPECT_TRUE(LayerKeyPath::isReadable(*layers[2], "strokeStart"));
    EXPECT_FALSE(LayerKeyPath::isReadable(*layers[2], "int"));
}

} // namespace
} // namespace platform
