#pragma once
// The shading effect of 2-D GL drawing, the stand-in for the platform's base effect: positions through
// a projection and a model-view matrix, coloured by a constant colour and/or modulated by a texture on
// unit 0. prepareToDraw() binds its program (made on first use in the current context) with the values
// set now; vertices then come in attribute 0 (positions) and attribute 3 (texture coordinates), the
// platform's numbers.
//
// The colour drawn is the constant colour (opaque white when it is off) times the texture's sample (when
// the texture is on). Main thread only, with the context it drew in current.

#include "platform/graphics/GLMatrix4.h"

#include <array>
#include <memory>

namespace platform {

class GLContext;

class GLBaseEffect {
public:
    enum VertexAttrib : unsigned {
        Position = 0,
        Normal = 1,
        Color = 2,
        TexCoord0 = 3,
        TexCoord1 = 4,
    };
    struct Texture {
        bool enabled = false;
        // A texture name of the current context (a GLTextureInfo's).
        unsigned name = 0;
    };

    GLBaseEffect();
    ~GLBaseEffect();
    GLBaseEffect(const GLBaseEffect&) = delete;
    GLBaseEffect& operator=(const GLBaseEffect&) = delete;

    GLMatrix4 projectionMatrix;
    GLMatrix4 modelviewMatrix;
    bool useConstantColor = true;
    // Red, green, blue, alpha.
    std::array<float, 4> constantColor = {1, 1, 1, 1};
    Texture texture2d0;

    // Binds the program and its values; false when no context is current or the program cannot be made.
    bool prepareToDraw();

private:
    // The context the program belongs to; a prepareToDraw in another one makes it anew there.
    std::weak_ptr<GLContext> context_;
    unsigned program_ = 0;
    int matrixUniform_ = -1;
    int colorUniform_ = -1;
    int useTextureUniform_ = -1;
    int samplerUniform_ = -1;
};

} // namespace platform
