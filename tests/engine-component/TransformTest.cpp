// CSS transforms: parsing the functions and the origin, the fixed order of composition, the anchor
// point and the layer transform of a view, and the parts read back from a native matrix.

#include "engine/component/base/VLComponent.h"
#include "engine/component/transform/VLTransform.h"
#include "tests/engine-component/ComponentTestSupport.h"

#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Transform3D;
using platform::Value;

constexpr double kPi = std::numbers::pi;

// Matrices built by hand in the row-vector form (a point times the matrix), so that the expected
// values do not come from the operations under test.
Transform3D product(const Transform3D& a, const Transform3D& b) {
    const double* p = &a.m11;
    const double* q = &b.m11;
    Transform3D r;
    double* out = &r.m11;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += p[i * 4 + k] * q[k * 4 + j];
            }
            out[i * 4 + j] = sum;
        }
    }
    return r;
}
// Applies the matrices to a point in the order given.
Transform3D steps(std::initializer_list<Transform3D> list) {
    Transform3D result;
    for (const Transform3D& step : list) {
        result = product(result, step);
    }
    return result;
}
Transform3D zTurn(double angle) {
    Transform3D t;
    t.m11 = std::cos(angle), t.m12 = std::sin(angle);
    t.m21 = -std::sin(angle), t.m22 = std::cos(angle);
    return t;
}
Transform3D yTurn(double angle) {
    Transform3D t;
    t.m11 = std::cos(angle), t.m13 = -std::sin(angle);
    t.m31 = std::sin(angle), t.m33 = std::cos(angle);
    return t;
}
Transform3D xTurn(double angle) {
    Transform3D t;
    t.m22 = std::cos(angle), t.m23 = std::sin(angle);
    t.m32 = -std::sin(angle), t.m33 = std::cos(angle);
    return t;
}
Transform3D move(double x, double y) {
    Transform3D t;
    t.m41 = x, t.m42 = y;
    return t;
}
Transform3D stretch(double x, double y) {
    Transform3D t;
    t.m11 = x, t.m22 = y;
    return t;
}
Transform3D depth(double distance) {
    Transform3D t;
    t.m34 = -1 / distance;
    return t;
}

void expectMatrix(const Transform3D& actual, const Transform3D& expected, const std::string& label) {
    const double* a = &actual.m11;
    const double* e = &expected.m11;
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a[i], e[i], 1e-5) << label << ": m" << (i / 4 + 1) << (i % 4 + 1);
    }
}

// Records the layer properties set on the main thread (the layer asks its view for an action each time).
class RecordingView : public platform::View {
public:
    std::optional<std::shared_ptr<platform::Animation>> actionForLayer(platform::Layer& layer,
                                                                       const std::string& key) override {
        changedKeys.push_back(key);
        return platform::View::actionForLayer(layer, key);
    }
    int changes(const std::string& key) const {
        return static_cast<int>(std::count(changedKeys.begin(), changedKeys.end(), key));
    }
    std::vector<std::string> changedKeys;
};

class TransformTest : public comptest::ComponentTest {
protected:
    // A page whose pixel scale factor is `factor` (screen width over the 750-unit viewport).
    std::shared_ptr<VLSDKInstance> instanceWithFactor(double factor) {
        auto page = makePage();
        page.instance->storeScreenSize({750 * factor, 1624});
        return page.instance;
    }
    static std::shared_ptr<platform::View> viewOfSize(double width, double height) {
        return platform::View::create(platform::Rect(0, 0, width, height));
    }
};

TEST_F(TransformTest, FunctionsComposeInOneFixedOrder) {
    const auto instance = instanceWithFactor(1);
    struct Case {
        const char* css;
        double width, height;
        Transform3D expected;
    };
    const Case cases[] = {
        // The order in the text does not matter: a point is rotated, then scaled, then translated.
        {"translate(10px, 20px) rotate(45deg)", 200, 100, steps({zTurn(kPi / 4), move(10, 20)})},
        {"rotate(45deg) translate(10px, 20px)", 200, 100, steps({zTurn(kPi / 4), move(10, 20)})},
        {"scale(2) translateX(5px) rotate(90deg)", 200, 100, steps({zTurn(kPi / 2), stretch(2, 2), move(5, 0)})},
        // Angles: "deg" converts, anything else is radians as written.
        {"rotate(90)", 200, 100, zTurn(90)},
        {"rotate(90deg)", 200, 100, zTurn(kPi / 2)},
        {"rotate(45deg )", 200, 100, zTurn(45)},
        {"rotate(-30deg)", 200, 100, zTurn(-kPi / 6)},
        // scale: the second argument counts only when there are exactly two.
        {"scale(2)", 200, 100, stretch(2, 2)},
        {"scale(2, 3)", 200, 100, stretch(2, 3)},
        {"scale(2, 3, 4)", 200, 100, stretch(2, 2)},
        {"scaleX(2) scaleY(0.5)", 200, 100, stretch(2, 0.5)},
        // Percentages resolve against the bounds.
        {"translateX(50%)", 200, 100, move(100, 0)},
        {"translate(10%, 50%)", 200, 100, move(20, 50)},
        {"translateY(7px)", 200, 100, move(0, 7)},
        // Without an area there is no translation and no scale, but rotations stay.
        {"translateX(50%) scale(2)", 0, 100, Transform3D()},
        {"scale(2) rotate(90deg)", 200, 0, zTurn(kPi / 2)},
        // Perspective is projected last; 0 and negative mean none.
        {"perspective(100px) translateX(10px)", 200, 100, steps({move(10, 0), depth(100)})},
        {"perspective(0)", 200, 100, Transform3D()},
        {"perspective(-50px)", 200, 100, Transform3D()},
        // rotate wins over rotateZ; then y, then x.
        {"rotateZ(30deg) rotate(60deg)", 200, 100, zTurn(kPi / 3)},
        {"rotateZ(30deg)", 200, 100, zTurn(kPi / 6)},
        {"rotateX(20deg) rotateY(30deg) rotate(10deg)", 200, 100,
         steps({xTurn(kPi / 9), yTurn(kPi / 6), zTurn(kPi / 18)})},
        // A later function of a kind replaces the earlier one.
        {"scale(2) scale(3)", 200, 100, stretch(3, 3)},
        {"translateX(10px) translate(3px)", 200, 100, move(3, 0)},
        // Functions outside the table are ignored; names match without regard to case.
        {"skewX(10deg)", 200, 100, Transform3D()},
        {"matrix(1, 0, 0, 1, 5, 5)", 200, 100, Transform3D()},
        {"transform(scale(2))", 200, 100, Transform3D()},
        {"ROTATE(90deg) SCALEX(2)", 200, 100, steps({zTurn(kPi / 2), stretch(2, 1)})},
        {"none", 200, 100, Transform3D()},
        {"", 200, 100, Transform3D()},
    };
    for (const Case& c : cases) {
        const auto transform = VLTransform::initWithCSSValue(Value(c.css), Value(), instance);
        const auto view = viewOfSize(c.width, c.height);
        expectMatrix(transform->nativeTransformWithView(view.get()), c.expected, c.css);
    }
    // Without a view only the perspective and the rotations apply.
    const auto transform =
        VLTransform::initWithCSSValue(Value("perspective(10px) scale(2) rotate(90deg)"), Value(), instance);
    expectMatrix(transform->nativeTransformWithView(nullptr), steps({zTurn(kPi / 2), depth(10)}), "no view");
    expectMatrix(transform->nativeTransformWithoutRotateWithView(viewOfSize(10, 10).get()),
                 steps({stretch(2, 2), depth(10)}), "without rotation");
}

TEST_F(TransformTest, LengthsUseThePagesScaleAndMalformedFunctionsAreSkipped) {
    const auto instance = instanceWithFactor(2);
    const auto view = viewOfSize(200, 100);
    // Page units are scaled; "vl" lengths are points already.
    auto transform = VLTransform::initWithCSSValue(Value("translate(10px, 5)"), Value(), instance);
    expectMatrix(transform->nativeTransformWithView(view.get()), move(20, 10), "scaled");
    transform = VLTransform::initWithCSSValue(Value("translateX(10vl) perspective(50px)"), Value(), instance);
    expectMatrix(transform->nativeTransformWithView(view.get()), steps({move(10, 0), depth(100)}), "points");

    // An argument without a number is reported and its function skipped; the others still apply.
    transform = VLTransform::initWithCSSValue(Value("rotate(abc) scale(2) translate(4px, oops)"), Value(), instance);
    expectMatrix(transform->nativeTransformWithView(view.get()), stretch(2, 2), "malformed");
    EXPECT_TRUE(log().contains("VLTransform exception:rotate"));
    EXPECT_TRUE(log().contains("VLTransform exception:translate"));
    EXPECT_FALSE(transform->translateX().has_value());
}

TEST_F(TransformTest, OriginTokensSetNumbersAndLengthsMakeAnAxisFixed) {
    const auto instance = instanceWithFactor(2);
    struct Case {
        const char* origin;
        float x;
        VLLength::Type xType;
        float y;
        VLLength::Type yType;
    };
    const Case cases[] = {
        {"left top", 0, VLLength::kPercent, 0, VLLength::kPercent},
        {"right bottom", 100, VLLength::kPercent, 100, VLLength::kPercent},
        {"center", 50, VLLength::kPercent, 50, VLLength::kPercent},
        {"top center", 50, VLLength::kPercent, 50, VLLength::kPercent},
        {"25% 75%", 25, VLLength::kPercent, 75, VLLength::kPercent},
        // Page units become points (scale 2) on the pixel grid (screen scale 3): 1.1 × 2 = 2.2 → 7 / 3.
        {"10px 25%", 20, VLLength::kFixed, 25, VLLength::kPercent},
        {"1.1 top", 7.0f / 3, VLLength::kFixed, 0, VLLength::kPercent},
        // A keyword after a length keeps the axis fixed and sets its number.
        {"10px left", 0, VLLength::kFixed, 50, VLLength::kPercent},
    };
    for (const Case& c : cases) {
        const auto transform = VLTransform::initWithCSSValue(Value(), Value(c.origin), instance);
        ASSERT_TRUE(transform->originX() && transform->originY()) << c.origin;
        EXPECT_NEAR(transform->originX()->floatValue(), c.x, 1e-5) << c.origin;
        EXPECT_EQ(transform->originX()->type(), c.xType) << c.origin;
        EXPECT_NEAR(transform->originY()->floatValue(), c.y, 1e-5) << c.origin;
        EXPECT_EQ(transform->originY()->type(), c.yType) << c.origin;
    }
    // "none" and an absent text leave the origin as it was.
    auto transform = VLTransform::initWithCSSValue(Value("rotate(1)"), Value("none"), instance);
    EXPECT_FALSE(transform->originX().has_value());
    transform->setTransformOrigin(Value("left top"));
    transform->setTransformOrigin(Value("none"));
    transform->setTransformOrigin(Value());
    EXPECT_EQ(transform->originX()->floatValue(), 0);
}

TEST_F(TransformTest, ApplyingMovesTheAnchorWithoutMovingTheViewAndSkipsEqualMatrices) {
    const auto instance = instanceWithFactor(1);
    auto parent = platform::View::create(platform::Rect(0, 0, 400, 400));
    auto view = std::make_shared<RecordingView>();
    view->setFrame(platform::Rect(50, 60, 200, 100));
    parent->addSubview(view);

    // An anchor change through a turned view keeps its corners where they were on screen.
    view->setTransform(platform::AffineTransform::rotation(kPi / 6));
    const platform::Point cornerBefore = view->convertPointTo({0, 0}, parent.get());
    const platform::Point farCornerBefore = view->convertPointTo({200, 100}, parent.get());
    VLTransform::setAnchorPoint({0, 0}, *view);
    EXPECT_EQ(view->layer()->anchorPoint(), platform::Point(0, 0));
    const platform::Point cornerAfter = view->convertPointTo({0, 0}, parent.get());
    const platform::Point farCornerAfter = view->convertPointTo({200, 100}, parent.get());
    EXPECT_NEAR(cornerAfter.x, cornerBefore.x, 1e-9);
    EXPECT_NEAR(cornerAfter.y, cornerBefore.y, 1e-9);
    EXPECT_NEAR(farCornerAfter.x, farCornerBefore.x, 1e-9);
    EXPECT_NEAR(farCornerAfter.y, farCornerBefore.y, 1e-9);

    // The origin sets the anchor; a quarter turn about the top-left corner keeps that corner in place.
    view = std::make_shared<RecordingView>();
    view->setFrame(platform::Rect(50, 60, 200, 100));
    parent->addSubview(view);
    const auto turn = VLTransform::initWithCSSValue(Value("rotate(90deg)"), Value("left top"), instance);
    turn->applyTransformForView(view.get());
    EXPECT_EQ(view->layer()->anchorPoint(), platform::Point(0, 0));
    // The angle is kept as a 32-bit float.
    const platform::Point corner = view->convertPointTo({0, 0}, parent.get());
    EXPECT_NEAR(corner.x, 50, 1e-4);
    EXPECT_NEAR(corner.y, 60, 1e-4);
    const platform::Point bottomLeft = view->convertPointTo({0, 100}, parent.get());
    EXPECT_NEAR(bottomLeft.x, -50, 1e-4);
    EXPECT_NEAR(bottomLeft.y, 60, 1e-4);

    // The same matrix again leaves the layer's transform untouched.
    const int transformChanges = view->changes("transform");
    EXPECT_GE(transformChanges, 1);
    VLTransform::initWithCSSValue(Value("rotate(90deg)"), Value(), instance)->applyTransformForView(view.get());
    EXPECT_EQ(view->changes("transform"), transformChanges);

    // Nothing happens to a view without an area.
    auto flat = std::make_shared<RecordingView>();
    turn->applyTransformForView(flat.get());
    EXPECT_TRUE(flat->layer()->transform().isIdentity());
    EXPECT_EQ(flat->layer()->anchorPoint(), platform::Point(0.5, 0.5));
}

TEST_F(TransformTest, PartsOfANativeMatrix) {
    const auto instance = instanceWithFactor(1);
    const double angle = 0.7;
    auto transform = VLTransform::initWithNativeTransform(steps({zTurn(angle), move(12, -3)}), instance);
    EXPECT_NEAR(transform->rotateAngle(), angle, 1e-6);
    EXPECT_NEAR(transform->scaleX(), 1, 1e-6);
    EXPECT_NEAR(transform->scaleY(), 1, 1e-6);
    EXPECT_EQ(transform->translateX()->floatValue(), 12);
    EXPECT_EQ(transform->translateY()->floatValue(), -3);
    // The matrix is used as it is, whatever the view.
    expectMatrix(transform->nativeTransformWithView(nullptr), steps({zTurn(angle), move(12, -3)}), "native");

    transform = VLTransform::initWithNativeTransform(Transform3D(), instance);
    EXPECT_EQ(transform->rotateAngle(), 0);
    EXPECT_EQ(transform->rotateX(), 0);
    EXPECT_EQ(transform->rotateY(), 0);
    EXPECT_EQ(transform->scaleX(), 1);

    transform = VLTransform::initWithNativeTransform(stretch(2, 3), instance);
    EXPECT_NEAR(transform->scaleX(), 2, 1e-6);
    EXPECT_NEAR(transform->scaleY(), 3, 1e-6);
}

} // namespace

namespace {

// What a transform answers without a view and on a view of a given size, to compare two of them.
void expectSameTransform(const std::shared_ptr<VLComponentTransform>& actual,
                         const std::shared_ptr<VLTransform>& expected, const std::string& label) {
    auto transform = std::dynamic_pointer_cast<VLTransform>(actual);
    ASSERT_TRUE(transform) << label;
    EXPECT_EQ(transform->rotateAngle(), expected->rotateAngle()) << label;
    EXPECT_EQ(transform->scaleX(), expected->scaleX()) << label;
    EXPECT_EQ(transform->scaleY(), expected->scaleY()) << label;
    EXPECT_EQ(transform->translateX().has_value(), expected->translateX().has_value()) << label;
    EXPECT_EQ(transform->originX().has_value(), expected->originX().has_value()) << label;
    EXPECT_EQ(transform->originY().has_value(), expected->originY().has_value()) << label;
    EXPECT_EQ(transform->perspective(), expected->perspective()) << label;
    EXPECT_EQ(transform->useNativeTransform(), expected->useNativeTransform()) << label;
    EXPECT_EQ(transform->vellInstance(), expected->vellInstance()) << label;
    auto view = platform::View::create(platform::Rect(0, 0, 120, 80));
    expectMatrix(transform->nativeTransformWithView(view.get()), expected->nativeTransformWithView(view.get()), label);
}

} // namespace

TEST_F(TransformTest, AComponentWithoutTransformStylesGetsTheDefaultTransformOnFirstUse) {
    VLComponent::install();
    const auto instance = instanceWithFactor(1);
    struct Case {
        const char* label;
        Value styles;
    } cases[] = {
        {"no transform styles", Value::dictionary({{"width", "10"}})},
        {"a transform", Value::dictionary({{"transform", "rotate(45deg) scale(2)"}})},
        {"an origin alone", Value::dictionary({{"transformOrigin", "left top"}})},
        {"none", Value::dictionary({{"transform", "none"}})},
    };
    for (const Case& c : cases) {
        // The reference: the transform the initialiser made from the styles at once.
        const auto expected =
            VLTransform::initWithCSSValue(c.styles["transform"], c.styles["transformOrigin"], instance);
        auto component = std::make_shared<VLComponent>();
        onComponentThread([&] { component->initWithRef("t", "div", c.styles, Value(), Value(), instance); });
        // Asked for on two threads at once, it is one object, and it stays the component's.
        std::shared_ptr<VLComponentTransform> onOther;
        std::thread other([&] { onOther = component->transform(); });
        const auto first = component->transform();
        other.join();
        EXPECT_EQ(first, onOther) << c.label;
        EXPECT_EQ(component->transform(), first) << c.label;
        expectSameTransform(first, expected, c.label);
    }

    // One set before the first use wins over the default, and a cleared one stays cleared.
    auto component = std::make_shared<VLComponent>();
    onComponentThread([&] { component->initWithRef("s", "div", Value(), Value(), Value(), instance); });
    const auto own = VLTransform::initWithCSSValue(Value("scale(3)"), Value(), instance);
    component->setTransform(own);
    EXPECT_EQ(component->transform(), own);
    component->setTransform(nullptr);
    EXPECT_EQ(component->transform(), nullptr);
}

TEST_F(TransformTest, ApplyingGivesTheLayerTheComposedMatrixExactly) {
    // Every kind of part, each alone and at its neutral value, against the full composition: the layer
    // ends with exactly the composed matrix, set only when it differed, whatever it had before.
    const auto instance = instanceWithFactor(1);
    const char* transforms[] = {"",
                                "none",
                                "scale(1)",
                                "scale(1, 2)",
                                "rotate(0deg)",
                                "rotate(30deg)",
                                "rotateZ(10deg)",
                                "rotateX(20deg)",
                                "rotateY(20deg)",
                                "translate(0, 0)",
                                "translateX(10%)",
                                "perspective(0)",
                                "perspective(300)",
                                "scaleX(-1)"};
    const char* origins[] = {"", "left top"};
    const platform::Rect frames[] = {platform::Rect(5, 6, 200, 100), platform::Rect(5, 6, 0, 100)};
    const Transform3D before[] = {Transform3D(), stretch(2, 2)};
    for (const char* text : transforms) {
        for (const char* origin : origins) {
            const auto transform = VLTransform::initWithCSSValue(*text ? Value(text) : Value(),
                                                                 *origin ? Value(origin) : Value(), instance);
            for (const platform::Rect& frame : frames) {
                for (const Transform3D& had : before) {
                    const std::string label = std::string("'") + text + "' '" + origin + "' width " +
                                              std::to_string(frame.size.width) + (had.isIdentity() ? "" : " turned");
                    auto view = std::make_shared<RecordingView>();
                    view->layer()->setTransform(had);
                    view->setFrame(frame);
                    const bool area = frame.size.width > 0 && frame.size.height > 0;
                    const Transform3D expected = area ? transform->nativeTransformWithView(view.get()) : had;
                    const int changes = view->changes("transform");
                    transform->applyTransformForView(view.get());
                    const Transform3D got = view->layer()->transform();
                    EXPECT_EQ(std::memcmp(&got, &expected, sizeof expected), 0) << label;
                    EXPECT_EQ(view->changes("transform") - changes, area && !(had == expected) ? 1 : 0) << label;
                }
            }
        }
    }
}
