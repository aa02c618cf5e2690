#pragma once
// A view drawn with OpenGL ES 2, the stand-in for the platform's GL view. display() makes the view's
// context current, binds the view's framebuffer (bounds × scale pixels) with the viewport covering it,
// calls the delegate's glViewDrawInRect, then reads the pixels back as the layer's contents (taken as
// premultiplied, as the platform's GL layer takes them). The framebuffer is made at the first display
// and kept, pixels included, from one display to the next; after a size change the next display makes
// it anew at the new size, cleared. Whatever GL state the delegate set (its projection, blending) is left
// as it is.
//
// With enableSetNeedsDisplay (the default) the view also displays in the update cycle whenever it is
// marked (setNeedsDisplay, a size change, entering a window); without, it draws only when display() is
// called. Main thread only.

#include "platform/graphics/GLContext.h"
#include "platform/ui/View.h"

#include <memory>

namespace platform {

class GLView;

class GLViewDelegate {
public:
    virtual ~GLViewDelegate() = default;
    // Draws into the bound framebuffer; `rect` is the view's bounds.
    virtual void glViewDrawInRect(GLView& view, const Rect& rect) = 0;
};

class GLView : public View {
public:
    static std::shared_ptr<GLView> create(const Rect& frame, std::shared_ptr<GLContext> context);
    GLView();
    ~GLView() override;

    const std::shared_ptr<GLContext>& context() const { return context_; }
    // A new context drops the framebuffer of the old one.
    void setContext(std::shared_ptr<GLContext> context);
    // Weak.
    std::shared_ptr<GLViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<GLViewDelegate> delegate) { delegate_ = std::move(delegate); }
    bool enableSetNeedsDisplay() const { return enableSetNeedsDisplay_; }
    void setEnableSetNeedsDisplay(bool enable);

    // Draws now (see above). Nothing without a context, or while the bounds have no pixels.
    void display();
    // Makes the context current and binds the framebuffer with the viewport covering it, making the
    // framebuffer when needed; false when there is nothing to draw into.
    bool bindDrawable();
    // The framebuffer's size in pixels (0 before the first display).
    int drawableWidth() const { return width_; }
    int drawableHeight() const { return height_; }

    bool drawsContent() const override { return enableSetNeedsDisplay_; }
    bool displayLayer(Layer& layer) override;

private:
    void deleteFramebuffer();

    std::shared_ptr<GLContext> context_;
    std::weak_ptr<GLViewDelegate> delegate_;
    bool enableSetNeedsDisplay_ = true;
    unsigned framebuffer_ = 0;
    unsigned texture_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace platform
