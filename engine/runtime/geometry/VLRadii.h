#pragma once
// The four corner radii of a component's border box, in points.

class VLRadii {
public:
    VLRadii() = default;
    VLRadii(double topLeft, double topRight, double bottomLeft, double bottomRight)
        : topLeft(topLeft), topRight(topRight), bottomLeft(bottomLeft), bottomRight(bottomRight) {}

    // Whether any radius is above 0.001.
    bool hasBorderRadius() const;
    // Whether all four are exactly equal.
    bool radiusesAreEqual() const;
    // Multiplies all four by the factor; exactly 1 leaves them untouched.
    void scale(float factor);

    double topLeft = 0;
    double topRight = 0;
    double bottomLeft = 0;
    double bottomRight = 0;
};
