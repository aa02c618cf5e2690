/*
 * Lets a delegate draw with GL into a framebuffer backed by a texture, then copies the pixels into
 * an image for the layer. A layer update goes through displayLayer() to display(), which calls
 * bindDrawable(), the delegate and readPixels() in that order. bindDrawable() makes the
 * framebuffer when framebuffer_ is 0, and deleteFramebuffer() sets it back to 0, so dropping it is
 * enough to have it remade. The GL objects belong to context_ and have to be deleted before that
 * pointer changes.
 */
#include "platform/ui/GLView.h"

#include "platform/foundation/Screen.h"
#include "platform/ui/MainThread.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cmath>
#include <cstring>

#ifndef GL_PACK_REVERSE_ROW_ORDER_ANGLE
// Defined here for GL headers that lack the name; whether it is used depends on the extension list
// read at run time.
#define GL_PACK_REVERSE_ROW_ORDER_ANGLE 0x93A4
#endif

namespace platform {

namespace {

// The direct read needs both facts; with only one of them the rows are converted by hand.
struct ReadBack {
    // Pixels can be read as BGRA (the bitmap's byte order) and top row first, straight into a bitmap.
    bool bgra = false;
    bool reverseRows = false;
};

// What the current context's GL offers for reading back; the same for every context of the process.
const ReadBack& readBack() {
    // Filled once, at the first call, so a context must be current by then: without one
    // glGetString gives null and the list would count as empty from then on.
    static ReadBack facts = [] {
        ReadBack r;
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        std::string list = extensions ? extensions : "";
        auto has = [&](const std::string& name) {
            // The spaces around both texts make only whole names match, not a name that is the
            // start of a longer one.
            return (" " + list + " ").find(" " + name + " ") != std::string::npos;
        };
        r.bgra = has("GL_EXT_read_format_bgra");
        r.reverseRows = has("GL_ANGLE_pack_reverse_row_order");
        return r;
    }();
    return facts;
}

void readPixels(Bitmap& bitmap) {
    const int w = bitmap.width();
    const int h = bitmap.height();
    const ReadBack& facts = readBack();
    // Rows of w * 4 bytes are multiples of 4 already, so GL adds no padding between them.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL writes the rows tightly packed here, so the bitmap's rows must have no padding either.
    if (facts.bgra && facts.reverseRows && bitmap.bytesPerRow() == static_cast<size_t>(w) * 4) {
        glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
        glReadPixels(0, 0, w, h, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bitmap.bytes());
        // The flag is context state and would turn later reads upside down if left on.
        glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
        return;
    }
    // GL's rows run bottom up in RGBA; the bitmap's top down in BGRA.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int y = 0; y < h; ++y) {
        // With h = 3, bitmap row 0 takes GL row 2 and row 2 takes GL row 0; red and blue change
        // places on the way.
        const uint8_t* in = rgba.data() + static_cast<size_t>(h - 1 - y) * w * 4;
        uint8_t* out = bitmap.row(y);
        for (int x = 0; x < w; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
}

} // namespace

std::shared_ptr<GLView> GLView::create(const Rect& frame, std::shared_ptr<GLContext> context) {
    auto view = std::make_shared<GLView>();
    view->setFrame(frame);
    view->setContext(std::move(context));
    return view;
}

GLView::GLView() = default;

GLView::~GLView() {
    deleteFramebuffer();
}

void GLView::setContext(std::shared_ptr<GLContext> context) {
    assertMainThread();
    // Setting the same context again keeps the framebuffer and its pixels.
    if (context == context_) {
        return;
    }
    // Must come before the assignment, since the deletion makes the old context_ current.
    deleteFramebuffer();
    context_ = std::move(context);
}

void GLView::setEnableSetNeedsDisplay(bool enable) {
    assertMainThread();
    enableSetNeedsDisplay_ = enable;
}

void GLView::deleteFramebuffer() {
    if (!framebuffer_ || !context_) {
        return;
    }
    // The objects belong to the view's context, which must be current to delete them.
    std::shared_ptr<GLContext> previous = GLContext::currentContext();
    if (GLContext::setCurrentContext(context_)) {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
        // Gives the caller back the context it was working in.
        GLContext::setCurrentContext(previous);
    }
    framebuffer_ = 0;
    texture_ = 0;
    width_ = 0;
    height_ = 0;
}

bool GLView::bindDrawable() {
    assertMainThread();
    if (!context_ || !GLContext::setCurrentContext(context_)) {
        return false;
    }
    const double scale = Screen::main().scale();
    const Rect b = bounds();
    // Rounded to whole pixels: 100.3 points at scale 2 are 200.6, so 201 pixels.
    const int w = static_cast<int>(std::lround(b.width() * scale));
    const int h = static_cast<int>(std::lround(b.height() * scale));
    if (w <= 0 || h <= 0) {
        return false;
    }
    // The texture has a fixed size, so another pixel size needs a new one. A resize that rounds to
    // the same pixels keeps the picture.
    if (framebuffer_ && (w != width_ || h != height_)) {
        deleteFramebuffer();
    }
    if (!framebuffer_) {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
        // Refused before any GL object is made, so there is nothing to undo.
        if (w > maxSize || h > maxSize) {
            return false;
        }
        // Made without disturbing the delegate's bindings and clear state.
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            // With the ids back at 0, the next call starts over instead of using an incomplete
            // framebuffer.
            deleteFramebuffer();
            GLContext::setCurrentContext(context_);
            return false;
        }
        width_ = w;
        height_ = h;
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        // A texture made without data has undefined pixels, so it is cleared once. glClear obeys
        // the scissor and the colour mask, so both are opened for it and then put back, with the
        // clear colour.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        if (scissor) {
            glEnable(GL_SCISSOR_TEST);
        }
    }
    // Done on reuse too, as other code may have bound another framebuffer or changed the viewport
    // since.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    return true;
}

void GLView::display() {
    assertMainThread();
    if (!bindDrawable()) {
        return;
    }
    // Without a delegate the framebuffer's present pixels are still read back.
    if (auto d = delegate()) {
        d->glViewDrawInRect(*this, bounds());
    }
    // The delegate may have bound something else; the picture is read from the view's own framebuffer.
    GLContext::setCurrentContext(context_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Every byte is read back.
    Bitmap bitmap = Bitmap::forOverwrite(width_, height_, PixelFormat::ARGB32);
    readPixels(bitmap);
    const double scale = Screen::main().scale();
    layer()->setContents(Image::fromBitmap(std::move(bitmap), scale));
    // Matches the image's scale, so that 200 pixels at scale 2 cover 100 points.
    layer()->setContentsScale(scale);
}

bool GLView::displayLayer(Layer& layer) {
    (void)layer;
    if (enableSetNeedsDisplay_) {
        display();
    }
    // The contents are the last read-back picture either way.
    return true;
}

} // namespace platform
