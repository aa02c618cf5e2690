/*
 * Builds one small GLSL program per effect object and loads it with the object's public settings
 * before a draw. prepareToDraw compares the current context with the one remembered in context_,
 * builds the program when there is none for it, then binds it and uploads the matrix, colour and
 * texture state. Those fields are read only during that call, so a change to one takes effect at
 * the next prepareToDraw.
 */
#include "platform/graphics/GLBaseEffect.h"

#include "platform/graphics/GLContext.h"

#include <GLES2/gl2.h>

namespace platform {

namespace {

const char* kVertexShader = R"(
attribute vec4 position;
attribute vec4 texCoord0;
uniform mat4 modelViewProjection;
varying vec2 textureCoordinate;
void main() {
    gl_Position = modelViewProjection * position;
    textureCoordinate = texCoord0.st;
}
)";

const char* kFragmentShader = R"(
precision highp float;
uniform vec4 color;
uniform bool useTexture;
uniform sampler2D texture0;
varying vec2 textureCoordinate;
void main() {
    vec4 c = color;
    if (useTexture) {
        c *= texture2D(texture0, textureCoordinate);
    }
    gl_FragColor = c;
}
)";

// Gives 0 on failure, with the shader object already deleted, so the caller need only test the
// name.
GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLBaseEffect::GLBaseEffect() = default;

GLBaseEffect::~GLBaseEffect() {
    // The program goes with its context otherwise; deleting it needs that context current.
    auto context = context_.lock();
    // A program name has meaning only in its own context; elsewhere the same number could be
    // another program.
    if (program_ && context && context->isCurrent()) {
        glDeleteProgram(program_);
    }
}

bool GLBaseEffect::prepareToDraw() {
    std::shared_ptr<GLContext> current = GLContext::currentContext();
    if (!current) {
        return false;
    }
    // An expired context_ locks to null and so counts as different too. The old name is dropped
    // without glDeleteProgram, which would act on the context current now.
    if (context_.lock() != current) {
        program_ = 0;
        context_ = current;
    }
    if (!program_) {
        GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
        GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
        if (!vertex || !fragment) {
            // One of the two may have compiled; glDeleteShader ignores 0, so both can be passed.
            glDeleteShader(vertex);
            glDeleteShader(fragment);
            return false;
        }
        GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        // Attribute locations take effect at linking, so they are bound before glLinkProgram.
        glBindAttribLocation(program, Position, "position");
        glBindAttribLocation(program, TexCoord0, "texCoord0");
        glLinkProgram(program);
        // Attached shaders are only flagged here and go when the program does.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            glDeleteProgram(program);
            return false;
        }
        // Stored only after a successful link, so a failed attempt leaves 0 and the next call
        // tries again.
        program_ = program;
        matrixUniform_ = glGetUniformLocation(program, "modelViewProjection");
        colorUniform_ = glGetUniformLocation(program, "color");
        useTextureUniform_ = glGetUniformLocation(program, "useTexture");
        samplerUniform_ = glGetUniformLocation(program, "texture0");
    }
    glUseProgram(program_);
    GLMatrix4 mvp = projectionMatrix * modelviewMatrix;
    glUniformMatrix4fv(matrixUniform_, 1, GL_FALSE, mvp.m.data());
    std::array<float, 4> color = useConstantColor ? constantColor : std::array<float, 4>{1, 1, 1, 1};
    glUniform4fv(colorUniform_, 1, color.data());
    glUniform1i(useTextureUniform_, texture2d0.enabled ? 1 : 0);
    // The sampler takes the unit's index, 0, not the enum GL_TEXTURE0.
    glUniform1i(samplerUniform_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture2d0.enabled ? texture2d0.name : 0);
    return true;
}

} // namespace platform
