/*
 * Converts a bitmap into tightly packed RGBA bytes and uploads them as a texture of the current
 * context. textureWithImage checks the image, the context and the size limit before rgbaBytes
 * converts any pixel, and its failures go through fail, which fills the optional error and returns
 * null. The texture bound beforehand is bound again whether the upload works or not. GLTextureInfo
 * is a plain struct, so dropping it does not delete the GL texture.
 */
#include "platform/graphics/GLTextureLoader.h"

#include "platform/graphics/GLContext.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

std::shared_ptr<const GLTextureInfo> fail(Error* error, int code, std::string message) {
    if (error) {
        *error = Error::withDescription(GLContext::kErrorDomain, code, std::move(message));
    }
    return nullptr;
}

// The bitmap's pixels as RGBA bytes, rows in order; premultiplied or straight.
std::vector<uint8_t> rgbaBytes(const Bitmap& bitmap, bool premultiply) {
    const int w = bitmap.width();
    const int h = bitmap.height();
    // The cast comes first so that the whole product is computed as size_t and not in int.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    uint8_t* o = out.data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.row(y);
        for (int x = 0; x < w; ++x, o += 4) {
            // These defaults cover what a format lacks: A8 sets only alpha and stays black, Grey8
            // stays opaque.
            uint8_t r = 0, g = 0, b = 0, a = 255;
            switch (bitmap.format()) {
            case PixelFormat::ARGB32:
            case PixelFormat::RGB24: {
                const uint8_t* p = row + x * 4;
                // In memory the bytes run blue, green, red, alpha; for RGB24 the fourth is ignored
                // and alpha is 255.
                b = p[0];
                g = p[1];
                r = p[2];
                a = bitmap.format() == PixelFormat::ARGB32 ? p[3] : 255;
                break;
            }
            case PixelFormat::A8:
                a = row[x];
                break;
            case PixelFormat::Grey8:
                r = g = b = row[x];
                break;
            }
            // Stored pixels are premultiplied already; straight colours are divided back out.
            if (!premultiply && a != 0 && a != 255) {
                // Skipping alpha 0 avoids a division by zero. Adding a / 2 rounds to nearest: r =
                // 64 at a = 128 gives (16320 + 64) / 128 = 128. The cap keeps a colour larger than
                // its alpha from wrapping round in the byte.
                r = static_cast<uint8_t>(std::min(255, (r * 255 + a / 2) / a));
                g = static_cast<uint8_t>(std::min(255, (g * 255 + a / 2) / a));
                b = static_cast<uint8_t>(std::min(255, (b * 255 + a / 2) / a));
            }
            o[0] = r;
            o[1] = g;
            o[2] = b;
            o[3] = a;
        }
    }
    return out;
}

} // namespace

std::shared_ptr<const GLTextureInfo> GLTextureLoader::textureWithImage(const Image* image, bool premultiply,
                                                                       Error* error) {
    if (!image || image->bitmap().isEmpty()) {
        return fail(error, GLContext::kInvalidImage, "The image has no pixels to make a texture of.");
    }
    if (!GLContext::currentContext()) {
        return fail(error, GLContext::kNoCurrentContext, "No GL context is current.");
    }
    const Bitmap& bitmap = image->bitmap();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (bitmap.width() > largest || bitmap.height() > largest) {
        return fail(error, GLContext::kTooLarge,
                    "The image is larger than the largest texture (" + std::to_string(largest) + " pixels).");
    }
    std::vector<uint8_t> bytes = rgbaBytes(bitmap, premultiply);
    // Drains errors left by earlier GL calls, which the check after the upload would otherwise
    // blame on this texture.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows are width * 4 bytes without padding, so they meet an alignment of 4 at any width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, bitmap.width(), bitmap.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 bytes.data());
    // No mipmaps are uploaded, and GL's default minification filter needs them: the texture would
    // be incomplete. Clamping is likewise what lets ES 2 sample sides that are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Read before rebinding, so it covers the steps from glGenTextures to the last parameter.
    GLenum failure = glGetError();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (failure != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return fail(error, GLContext::kGLFailed, "GL refused the texture (error " + std::to_string(failure) + ").");
    }
    auto info = std::make_shared<GLTextureInfo>();
    info->name = name;
    info->width = bitmap.width();
    info->height = bitmap.height();
    info->alphaPremultiplied = premultiply;
    return info;
}

} // namespace platform
