#pragma once
// A 4×4 matrix of floats in GL's column-major order, as GL's uniforms take it, with the constructions
// a 2-D canvas needs: orthographic projections, translations and scales. Points are column vectors, so
// a * b applies b first.

#include <array>

namespace platform {

struct GLMatrix4 {
    // m[column * 4 + row].
    std::array<float, 16> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static GLMatrix4 identity() { return GLMatrix4(); }
    // Maps left…right, bottom…top and -near…-far onto -1…1.
    static GLMatrix4 ortho(float left, float right, float bottom, float top, float nearZ, float farZ);
    static GLMatrix4 translation(float x, float y, float z);
    static GLMatrix4 scale(float x, float y, float z);

    GLMatrix4 operator*(const GLMatrix4& other) const;
    // The matrix applied to the point (x, y, z, w).
    std::array<float, 4> apply(float x, float y, float z, float w = 1) const;
    bool operator==(const GLMatrix4&) const = default;
};

} // namespace platform
