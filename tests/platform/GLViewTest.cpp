// The GL view on Mesa's EGL: what GL blends is what the layer shows (taken as premultiplied),
// drawing happens only when asked, the framebuffer keeps its pixels between displays and is made anew,
// cleared, at a new size; textures are premultiplied (or not) and sampled linearly.

#include "tests/platform/UiTestSupport.h"

#include "platform/foundation/Screen.h"
#include "platform/graphics/GLBaseEffect.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/GLTextureLoader.h"
#include "platform/ui/GLView.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace platform {
namespace {

using uitest::UiTest;

// A delegate that runs whatever the test gives it and counts its calls.
class Drawer : public GLViewDelegate {
public:
    std::function<void(GLView&)> draw;
    int calls = 0;
    void glViewDrawInRect(GLView& view, const Rect&) override {
        ++calls;
        if (draw) {
            draw(view);
        }
    }
};

// Draws the rectangle (x, y, w, h) in the effect's space as a triangle strip.
void quad(GLBaseEffect& effect, float x, float y, float w, float h) {
    const GLfloat corners[] = {x, y, 1, x, y + h, 1, x + w, y, 1, x + w, y + h, 1};
    ASSERT_TRUE(effect.prepareToDraw());
    glEnableVertexAttribArray(GLBaseEffect::Position);
    glVertexAttribPointer(GLBaseEffect::Position, 3, GL_FLOAT, GL_FALSE, 0, corners);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(GLBaseEffect::Position);
}

// The projection the canvas fixes at load: points with the origin at the top-left, y downwards.
void pagePlane(GLBaseEffect& effect, float width, float height) {
    effect.projectionMatrix = GLMatrix4::ortho(0, width, 0, height, -1024, 1024);
    effect.modelviewMatrix = GLMatrix4::translation(0, height, 0) * GLMatrix4::scale(1, -1, 1);
}

class GLViewTest : public UiTest {
protected:
    void SetUp() override {
        // llvmpipe on the calling thread: repeatable, and clean under the sanitizers.
        setenv("LP_NUM_THREADS", "0", 1);
        UiTest::SetUp();
        Screen::main().setScale(1);
        Error error;
        context = GLContext::create(&error);
        ASSERT_TRUE(context) << error.description();
        drawer = std::make_shared<Drawer>();
    }
    void TearDown() override {
        GLContext::setCurrentContext(nullptr);
        Screen::main().reset();
        UiTest::TearDown();
    }
    std::shared_ptr<GLView> makeView(double width, double height) {
        auto view = GLView::create(Rect(0, 0, width, height), context);
        view->setDelegate(drawer);
        view->setEnableSetNeedsDisplay(false);
        return view;
    }
    static Pixel at(const GLView& view, int x, int y) {
        auto contents = view.layer()->contents();
        return contents ? contents->bitmap().pixel(x, y) : Pixel();
    }

    std::shared_ptr<GLContext> context;
    std::shared_ptr<Drawer> drawer;
};

void expectNear(Pixel actual, Pixel expected, const std::string& what) {
    EXPECT_NEAR(actual.red, expected.red, 1) << what;
    EXPECT_NEAR(actual.green, expected.green, 1) << what;
    EXPECT_NEAR(actual.blue, expected.blue, 1) << what;
    EXPECT_NEAR(actual.alpha, expected.alpha, 1) << what;
}

TEST_F(GLViewTest, BlendedPixelsReachTheLayerAsGLLeftThem) {
    struct Case {
        const char* name;
        std::array<float, 4> ground; // cleared to
        GLenum source;
        GLenum destination;
        float blendAlpha; // the blend colour's alpha, for the constant-alpha cases
        std::array<float, 4> color;
        Pixel expected;
    };
    const Case cases[] = {
        {"(ONE, ZERO) of clear gives transparent black", {1, 1, 1, 1}, GL_ONE, GL_ZERO, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"red at 0.5 over white, as the layer takes it",
         {1, 1, 1, 1},
         GL_SRC_ALPHA,
         GL_ONE_MINUS_SRC_ALPHA,
         1,
         {1, 0, 0, 0.5f},
         {255, 128, 128, 191}},
        {"grey 0.4 at half strength over 0.4",
         {0.4f, 0.4f, 0.4f, 1},
         GL_CONSTANT_ALPHA,
         GL_ONE,
         0.5f,
         {0.4f, 0.4f, 0.4f, 1},
         {153, 153, 153, 255}},
        {"and saturating at 1",
         {0.8f, 0.8f, 0.8f, 1},
         GL_CONSTANT_ALPHA,
         GL_ONE,
         0.5f,
         {0.8f, 0.8f, 0.8f, 1},
         {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(2, 2);
        GLBaseEffect effect;
        pagePlane(effect, 2, 2);
        effect.constantColor = c.color;
        drawer->draw = [&](GLView&) {
            glClearColor(c.ground[0], c.ground[1], c.ground[2], c.ground[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_BLEND);
            glBlendColor(1, 1, 1, c.blendAlpha);
            glBlendFunc(c.source, c.destination);
            quad(effect, 0, 0, 2, 2);
        };
        view->display();
        ASSERT_TRUE(view->layer()->contents());
        EXPECT_EQ(view->layer()->contents()->pixelWidth(), 2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                expectNear(at(*view, x, y), c.expected, "pixel " + std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
}

TEST_F(GLViewTest, LinesAndTexturesDrawAtTheirPixels) {
    // A 3-pixel line across an 8 × 8 surface covers exactly 3 rows.
    auto view = makeView(8, 8);
    GLBaseEffect effect;
    pagePlane(effect, 8, 8);
    effect.constantColor = {1, 0, 0, 1};
    drawer->draw = [&](GLView&) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const GLfloat line[] = {0, 4.5f, 1, 8, 4.5f, 1};
        ASSERT_TRUE(effect.prepareToDraw());
        glLineWidth(3);
        glEnableVertexAttribArray(GLBaseEffect::Position);
        glVertexAttribPointer(GLBaseEffect::Position, 3, GL_FLOAT, GL_FALSE, 0, line);
        glDrawArrays(GL_LINES, 0, 2);
        glDisableVertexAttribArray(GLBaseEffect::Position);
    };
    view->display();
    int covered = 0;
    for (int y = 0; y < 8; ++y) {
        covered += at(*view, 4, y).alpha == 255 ? 1 : 0;
    }
    EXPECT_EQ(covered, 3);
    EXPECT_EQ(at(*view, 4, 4), (Pixel{255, 0, 0, 255}));

    // A 2 × 1 texture (opaque red, then blue at half alpha) stretched over 4 × 1 pixels samples between
    // its texels, premultiplied or straight as it was loaded.
    Bitmap texels(2, 1, PixelFormat::ARGB32);
    const uint8_t bytes[] = {0, 0, 255, 255, 128, 0, 0, 128}; // BGRA, premultiplied
    std::copy(std::begin(bytes), std::end(bytes), texels.row(0));
    auto image = Image::fromBitmap(texels);
    struct Case {
        bool premultiply;
        Pixel second; // at a quarter of the way from the first texel's centre to the second's
        Pixel third;
    };
    for (const Case c :
         {Case{true, {191, 0, 32, 224}, {64, 0, 96, 160}}, Case{false, {191, 0, 64, 224}, {64, 0, 191, 160}}}) {
        SCOPED_TRACE(c.premultiply ? "premultiplied" : "straight");
        auto strip = makeView(4, 1);
        GLBaseEffect textured;
        pagePlane(textured, 4, 1);
        textured.useConstantColor = false;
        std::shared_ptr<const GLTextureInfo> texture;
        drawer->draw = [&](GLView&) {
            Error error;
            texture = GLTextureLoader::textureWithImage(image.get(), c.premultiply, &error);
            ASSERT_TRUE(texture) << error.description();
            EXPECT_EQ(texture->width, 2);
            EXPECT_EQ(texture->height, 1);
            textured.texture2d0.enabled = true;
            textured.texture2d0.name = texture->name;
            glDisable(GL_BLEND);
            const GLfloat corners[] = {0, 0, 1, 0, 1, 1, 4, 0, 1, 4, 1, 1};
            const GLfloat coords[] = {0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1};
            ASSERT_TRUE(textured.prepareToDraw());
            glEnableVertexAttribArray(GLBaseEffect::Position);
            glEnableVertexAttribArray(GLBaseEffect::TexCoord0);
            glVertexAttribPointer(GLBaseEffect::Position, 3, GL_FLOAT, GL_FALSE, 0, corners);
            glVertexAttribPointer(GLBaseEffect::TexCoord0, 3, GL_FLOAT, GL_FALSE, 0, coords);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            glDisableVertexAttribArray(GLBaseEffect::Position);
            glDisableVertexAttribArray(GLBaseEffect::TexCoord0);
        };
        strip->display();
        expectNear(at(*strip, 0, 0), {255, 0, 0, 255}, "clamped at the edge");
        expectNear(at(*strip, 1, 0), c.second, "linear, a quarter in");
        expectNear(at(*strip, 2, 0), c.third, "linear, three quarters in");
    }

    // Loading needs pixels and a current context.
    Error error;
    EXPECT_FALSE(GLTextureLoader::textureWithImage(nullptr, true, &error));
    EXPECT_EQ(error.code(), GLContext::kInvalidImage);
    GLContext::setCurrentContext(nullptr);
    EXPECT_FALSE(GLTextureLoader::textureWithImage(image.get(), true, &error));
    EXPECT_EQ(error.code(), GLContext::kNoCurrentContext);
}

TEST_F(GLViewTest, DrawsOnlyWhenAskedAndKeepsItsPixelsUntilTheSizeChanges) {
    auto root = controller("root");
    auto window = showWindow(root);
    auto view = makeView(2, 2);
    root->view()->addSubview(view);
    GLBaseEffect effect;
    pagePlane(effect, 2, 2); // fixed once, as the canvas fixes it at load
    effect.constantColor = {1, 0, 0, 1};
    drawer->draw = [&](GLView&) {
        glDisable(GL_BLEND);
        quad(effect, 0, 0, 1, 1); // the top-left point
    };
    view->setNeedsDisplay();
    view->setFrame(Rect(0, 0, 2, 2));
    settle();
    EXPECT_EQ(drawer->calls, 0) << "no drawing unless asked";
    EXPECT_FALSE(view->layer()->contents());

    view->display();
    EXPECT_EQ(drawer->calls, 1);
    EXPECT_EQ(view->drawableWidth(), 2);
    EXPECT_EQ(at(*view, 0, 0), (Pixel{255, 0, 0, 255})) << "the top-left point, read back top row first";
    EXPECT_EQ(at(*view, 1, 0), (Pixel{0, 0, 0, 0})) << "a new framebuffer starts cleared";
    EXPECT_EQ(at(*view, 0, 1), (Pixel{0, 0, 0, 0}));

    // A second display that draws elsewhere without clearing keeps the first's pixels.
    drawer->draw = [&](GLView&) {
        effect.constantColor = {0, 0, 1, 1};
        quad(effect, 1, 1, 1, 1);
    };
    view->display();
    EXPECT_EQ(at(*view, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(*view, 1, 1), (Pixel{0, 0, 255, 255}));

    // Twice as wide: the old picture stays (stretched) until the next display, which draws into a new,
    // cleared framebuffer with the viewport covering it; the load-time projection stretches the drawing.
    view->setFrame(Rect(0, 0, 4, 2));
    settle();
    EXPECT_EQ(drawer->calls, 2);
    EXPECT_EQ(view->layer()->contents()->pixelWidth(), 2);
    drawer->draw = [&](GLView&) {
        effect.constantColor = {0, 1, 0, 1};
        quad(effect, 0, 0, 1, 1);
    };
    view->display();
    EXPECT_EQ(view->drawableWidth(), 4);
    EXPECT_EQ(view->drawableHeight(), 2);
    EXPECT_EQ(view->layer()->contents()->pixelWidth(), 4);
    EXPECT_EQ(at(*view, 0, 0), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(*view, 1, 0), (Pixel{0, 255, 0, 255})) << "one point of the old plane is two pixels now";
    EXPECT_EQ(at(*view, 2, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*view, 3, 1), (Pixel{0, 0, 0, 0})) << "nothing of the old pixels";

    // With automatic display on, a mark draws in the update cycle.
    view->setEnableSetNeedsDisplay(true);
    view->setNeedsDisplay();
    settle();
    EXPECT_EQ(drawer->calls, 4);
}

// The display opened ahead on another thread (as a host does, so that the GL driver is loaded before the
// first page draws) serves the main thread's contexts as one opened there: they are made, made current
// and draw.
TEST(GLContextTest, ADisplayOpenedAheadOnAnotherThreadServesTheMainThreadsContexts) {
    setenv("LP_NUM_THREADS", "0", 1);
    std::thread([] {
        GLContext::prepareDisplay();
        GLContext::prepareDisplay();
    }).join();
    Error error;
    auto context = GLContext::create(&error);
    ASSERT_TRUE(context) << error.description();
    ASSERT_TRUE(GLContext::setCurrentContext(context));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLContext::setCurrentContext(nullptr);
}

// Other code of the process (WebKitGTK, as it starts) may open EGL's shared surfaceless display and
// terminate it; the contexts of the GL views live on a display of their own and draw on.
TEST_F(GLViewTest, DrawsOnAfterOtherCodeTerminatesEGLsSharedDisplay) {
    auto root = controller("root");
    auto window = showWindow(root);
    auto view = makeView(2, 2);
    root->view()->addSubview(view);
    GLBaseEffect effect;
    pagePlane(effect, 2, 2);
    effect.constantColor = {1, 0, 0, 1};
    drawer->draw = [&](GLView&) {
        glDisable(GL_BLEND);
        quad(effect, 0, 0, 1, 1);
    };
    view->display();
    ASSERT_EQ(at(*view, 0, 0), (Pixel{255, 0, 0, 255}));

    const EGLContext before = eglGetCurrentContext();
    EGLDisplay shared = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_NE(shared, EGL_NO_DISPLAY);
    EGLint major = 0;
    EGLint minor = 0;
    ASSERT_TRUE(eglInitialize(shared, &major, &minor));
    eglMakeCurrent(shared, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglTerminate(shared));
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "the other code left no context current";
    EXPECT_NE(before, EGL_NO_CONTEXT);

    effect.constantColor = {0, 0, 1, 1};
    view->display();
    EXPECT_EQ(drawer->calls, 2);
    EXPECT_EQ(at(*view, 0, 0), (Pixel{0, 0, 255, 255})) << "the view's context is made current again and draws";
    Error error;
    auto fresh = GLContext::create(&error);
    ASSERT_TRUE(fresh) << error.description();
    EXPECT_TRUE(GLContext::setCurrentContext(fresh));
}

} // namespace
} // namespace platform
