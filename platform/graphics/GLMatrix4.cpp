/*
 * Builds and combines matrices by writing their 16 floats directly. Translation and scale start
 * from the identity that a default GLMatrix4 holds and overwrite only the entries that differ,
 * while ortho sets all of them.
 */
#include "platform/graphics/GLMatrix4.h"

namespace platform {

// Each pair of bounds must differ, as their difference is a divisor. With left 0 and right 200,
// m[0] is 0.01 and m[12] is -1, so x = 0 gives -1 and x = 200 gives 1.
GLMatrix4 GLMatrix4::ortho(float left, float right, float bottom, float top, float nearZ, float farZ) {
    GLMatrix4 r;
    r.m = {2 / (right - left),
           0,
           0,
           0,
           0,
           2 / (top - bottom),
           0,
           0,
           0,
           0,
           -2 / (farZ - nearZ),
           0,
           -(right + left) / (right - left),
           -(top + bottom) / (top - bottom),
           -(farZ + nearZ) / (farZ - nearZ),
           1};
    return r;
}

GLMatrix4 GLMatrix4::translation(float x, float y, float z) {
    GLMatrix4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

GLMatrix4 GLMatrix4::scale(float x, float y, float z) {
    GLMatrix4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

GLMatrix4 GLMatrix4::operator*(const GLMatrix4& other) const {
    GLMatrix4 r;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Row `row` of this matrix times column `column` of the other.
                sum += m[k * 4 + row] * other.m[column * 4 + k];
            }
            r.m[column * 4 + row] = sum;
        }
    }
    return r;
}

std::array<float, 4> GLMatrix4::apply(float x, float y, float z, float w) const {
    std::array<float, 4> v = {x, y, z, w};
    std::array<float, 4> r = {};
    for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 4; ++k) {
            r[row] += m[k * 4 + row] * v[k];
        }
    }
    return r;
}

} // namespace platform
