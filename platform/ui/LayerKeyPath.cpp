/*
 * Translates string key paths into calls of a layer's typed getters and setters, so that a
 * property can be handled as an AnimationValue whatever its type. Reading and writing both go
 * through the layer's own properties, the parts of its transform and a shape layer's stroke range
 * before they fall back on the keyed values. Writing a component such as "position.x" fetches the
 * whole property, changes one number and sets it back, so the result depends on the layer's state
 * at that moment. Nothing is kept here between calls.
 */
#include "platform/ui/LayerKeyPath.h"

#include "platform/ui/Layer.h"
#include "platform/ui/ShapeLayer.h"

#include <any>

namespace platform {

namespace {

// The pointer form of any_cast gives null on a mismatch where the value form would throw, so each
// test is only a probe. The match is on the exact type: an int 3 gives none, while a float 0.5 is
// widened to the double 0.5. An empty any gives none as well.
std::optional<AnimationValue> fromAny(const std::any& value) {
    if (auto v = std::any_cast<double>(&value)) {
        return *v;
    }
    if (auto v = std::any_cast<float>(&value)) {
        return static_cast<double>(*v);
    }
    if (auto v = std::any_cast<Point>(&value)) {
        return *v;
    }
    if (auto v = std::any_cast<Size>(&value)) {
        return *v;
    }
    if (auto v = std::any_cast<Rect>(&value)) {
        return *v;
    }
    if (auto v = std::any_cast<Color>(&value)) {
        return *v;
    }
    if (auto v = std::any_cast<Transform3D>(&value)) {
        return *v;
    }
    return std::nullopt;
}

// Answers one number of the decomposed transform, or none for an unknown part. "scale" answers the
// x scale alone, so with scales of 2 and 3 it gives 2. The whole "translation" is a size rather
// than a number, and read() handles it before calling this.
std::optional<double> transformPart(const Transform3D& transform, const std::string& part) {
    const TransformParts p = TransformParts::decompose(transform);
    if (part == "rotation" || part == "rotation.z") {
        return p.rotationZ;
    }
    if (part == "rotation.x") {
        return p.rotationX;
    }
    if (part == "rotation.y") {
        return p.rotationY;
    }
    if (part == "scale" || part == "scale.x") {
        return p.scaleX;
    }
    if (part == "scale.y") {
        return p.scaleY;
    }
    if (part == "translation.x") {
        return p.translationX;
    }
    if (part == "translation.y") {
        return p.translationY;
    }
    return std::nullopt;
}

bool setTransformPart(Transform3D& transform, const std::string& part, const AnimationValue& value) {
    TransformParts p = TransformParts::decompose(transform);
    if (part == "translation") {
        const Size* size = std::get_if<Size>(&value);
        if (!size) {
            return false;
        }
        p.translationX = size->width;
        p.translationY = size->height;
        transform = p.recompose();
        return true;
    }
    // Every part other than the whole translation is a single number, so another kind is refused
    // before the names are compared.
    const double* number = std::get_if<double>(&value);
    if (!number) {
        return false;
    }
    if (part == "rotation" || part == "rotation.z") {
        p.rotationZ = *number;
    } else if (part == "rotation.x") {
        p.rotationX = *number;
    } else if (part == "rotation.y") {
        p.rotationY = *number;
    } else if (part == "scale") {
        // A uniform scale sets z too, unlike "scale.x" and "scale.y", which leave the other axes
        // alone.
        p.scaleX = p.scaleY = p.scaleZ = *number;
    } else if (part == "scale.x") {
        p.scaleX = *number;
    } else if (part == "scale.y") {
        p.scaleY = *number;
    } else if (part == "translation.x") {
        p.translationX = *number;
    } else if (part == "translation.y") {
        p.translationY = *number;
    } else {
        return false;
    }
    transform = p.recompose();
    return true;
}

template <typename T> const T* as(const AnimationValue& value) {
    return std::get_if<T>(&value);
}

} // namespace

// The first name that matches returns at once, so a keyed value stored under one of these names is
// not looked up here.
std::optional<AnimationValue> LayerKeyPath::read(const Layer& layer, const std::string& key) {
    if (key == "position") {
        return layer.position();
    }
    if (key == "position.x") {
        return layer.position().x;
    }
    if (key == "position.y") {
        return layer.position().y;
    }
    if (key == "bounds") {
        return layer.bounds();
    }
    if (key == "bounds.size") {
        return layer.bounds().size;
    }
    if (key == "bounds.size.width") {
        return layer.bounds().size.width;
    }
    if (key == "bounds.size.height") {
        return layer.bounds().size.height;
    }
    if (key == "anchorPoint") {
        return layer.anchorPoint();
    }
    if (key == "zPosition") {
        return layer.zPosition();
    }
    if (key == "opacity") {
        return layer.opacity();
    }
    if (key == "backgroundColor") {
        return layer.backgroundColor();
    }
    if (key == "borderColor") {
        return layer.borderColor();
    }
    if (key == "borderWidth") {
        return layer.borderWidth();
    }
    if (key == "cornerRadius") {
        return layer.cornerRadius();
    }
    if (key == "shadowColor") {
        return layer.shadowColor();
    }
    if (key == "shadowOffset") {
        return layer.shadowOffset();
    }
    if (key == "shadowRadius") {
        return layer.shadowRadius();
    }
    if (key == "shadowOpacity") {
        return layer.shadowOpacity();
    }
    if (key == "transform") {
        return layer.transform();
    }
    // The prefix is ten characters long, so "transform.scale.x" leaves "scale.x". Plain
    // "transform" has no dot and was answered above. An unknown part ends in none without a look
    // at the keyed values.
    if (key.rfind("transform.", 0) == 0) {
        const std::string part = key.substr(10);
        if (part == "translation") {
            // The offset is read straight from the matrix entries, with no need to decompose.
            const Transform3D t = layer.transform();
            return Size(t.m41, t.m42);
        }
        if (auto value = transformPart(layer.transform(), part)) {
            return *value;
        }
        return std::nullopt;
    }
    // On a layer that is not a shape layer these two names go on to the keyed values.
    if (auto shape = dynamic_cast<const ShapeLayer*>(&layer)) {
        if (key == "strokeStart") {
            return shape->strokeStart();
        }
        if (key == "strokeEnd") {
            return shape->strokeEnd();
        }
    }
    return fromAny(layer.value(key));
}

// Apart from the transform parts, a branch is chosen by the kind of the value first and by the
// name second. A known name with the wrong kind of value therefore matches no branch and goes on
// to the keyed check at the end.
bool LayerKeyPath::write(Layer& layer, const std::string& key, const AnimationValue& value) {
    if (auto p = as<Point>(value)) {
        if (key == "position") {
            layer.setPosition(*p);
            return true;
        }
        if (key == "anchorPoint") {
            layer.setAnchorPoint(*p);
            return true;
        }
    }
    if (auto r = as<Rect>(value); r && key == "bounds") {
        layer.setBounds(*r);
        return true;
    }
    if (auto s = as<Size>(value)) {
        if (key == "bounds.size") {
            // Starting from the present bounds keeps their origin; only the size is replaced.
            Rect b = layer.bounds();
            b.size = *s;
            layer.setBounds(b);
            return true;
        }
        if (key == "shadowOffset") {
            layer.setShadowOffset(*s);
            return true;
        }
    }
    if (auto c = as<Color>(value)) {
        if (key == "backgroundColor") {
            layer.setBackgroundColor(*c);
            return true;
        }
        if (key == "borderColor") {
            layer.setBorderColor(*c);
            return true;
        }
        if (key == "shadowColor") {
            layer.setShadowColor(*c);
            return true;
        }
    }
    if (auto t = as<Transform3D>(value); t && key == "transform") {
        layer.setTransform(*t);
        return true;
    }
    if (key.rfind("transform.", 0) == 0) {
        // The change is made on a copy, so a refused part or value never reaches the layer's
        // setter.
        Transform3D t = layer.transform();
        if (!setTransformPart(t, key.substr(10), value)) {
            return false;
        }
        layer.setTransform(t);
        return true;
    }
    if (auto n = as<double>(value)) {
        const double v = *n;
        if (key == "position.x" || key == "position.y") {
            // The other coordinate is carried over: at (10, 20), writing 5 to "position.x" sets
            // (5, 20).
            Point p = layer.position();
            (key == "position.x" ? p.x : p.y) = v;
            layer.setPosition(p);
            return true;
        }
        if (key == "bounds.size.width" || key == "bounds.size.height") {
            Rect b = layer.bounds();
            (key == "bounds.size.width" ? b.size.width : b.size.height) = v;
            layer.setBounds(b);
            return true;
        }
        if (key == "zPosition") {
            layer.setZPosition(v);
            return true;
        }
        if (key == "opacity") {
            layer.setOpacity(v);
            return true;
        }
        if (key == "borderWidth") {
            layer.setBorderWidth(v);
            return true;
        }
        if (key == "cornerRadius") {
            layer.setCornerRadius(v);
            return true;
        }
        if (key == "shadowRadius") {
            layer.setShadowRadius(v);
            return true;
        }
        if (key == "shadowOpacity") {
            layer.setShadowOpacity(v);
            return true;
        }
        if (auto shape = dynamic_cast<ShapeLayer*>(&layer)) {
            if (key == "strokeStart") {
                shape->setStrokeStart(v);
                return true;
            }
            if (key == "strokeEnd") {
                shape->setStrokeEnd(v);
                return true;
            }
        }
    }
    // A keyed property takes a value of the kind it holds.
    const std::optional<AnimationValue> current = fromAny(layer.value(key));
    // The index tells which alternative a variant holds, so a keyed Point takes only a Point. A
    // keyed float was widened by fromAny and therefore takes a double. A key with no animatable
    // value is refused, which means a write cannot introduce a new key.
    if (!current || current->index() != value.index()) {
        return false;
    }
    // The visit hands over the bare double, Point or other alternative rather than the variant,
    // since those are the types fromAny looks for on the next read.
    std::visit([&](const auto& v) { layer.setValue(key, v); }, value);
    return true;
}

// Only whole properties count: "position" is in the list, while "position.x" and "transform.scale"
// answer false.
bool LayerKeyPath::isImplicitlyAnimatable(const Layer& layer, const std::string& key) {
    static const char* const kKeys[] = {
        "position",    "bounds",       "anchorPoint", "zPosition",    "opacity",      "backgroundColor", "borderColor",
        "borderWidth", "cornerRadius", "shadowColor", "shadowOffset", "shadowRadius", "shadowOpacity",   "transform"};
    for (const char* k : kKeys) {
        if (key == k) {
            return true;
        }
    }
    // The stroke names count only on a shape layer, the one class for which read() and write()
    // treat them as properties.
    return (key == "strokeStart" || key == "strokeEnd") && dynamic_cast<const ShapeLayer*>(&layer) != nullptr;
}

} // namespace platform
