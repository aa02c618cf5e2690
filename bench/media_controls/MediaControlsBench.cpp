// Media figures, medians of alternated rounds against same-run peers:
// - a GL view's frame (500 textured quads, half of them added at (CONSTANT_ALPHA, ONE), and 100 filled
//   rectangles on 375 × 600 points at scale 3, read back into the layer) against the same GL calls and
//   read-back on a bare EGL context and framebuffer;
// - a 10 s 640 × 360 Theora file decoded through a VideoPlayer at rate 8 (the clock stepped as fast as the
//   frames come) against the bare `uridecodebin ! videoconvert ! appsink` pulling every frame;
// - 100 players changing rate, seeking and pausing over 600 virtual seconds: the cost of each delivered
//   rate observation or end notification (no peer).
// llvmpipe renders on the calling thread, as in the tests. The headline figures come last.

#include "bench/support/BenchTiming.h"
#include "platform/device/VideoPlayer.h"
#include "platform/device/VideoPlayerItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/GLBaseEffect.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/GLTextureLoader.h"
#include "platform/testing/TestMovie.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/GLView.h"
#include "platform/ui/Layer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

using namespace platform;
using Steady = benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;

// The GL comparison runs this many timed rounds; the decode comparison has its own count of 5, and
// the player events are measured in one long run.
constexpr int kRounds = 11;
// In points. At scale 3 both sides render 1125 × 1800 pixels.
constexpr float kWidth = 375, kHeight = 600;
constexpr int kQuads = 500, kRects = 100;

// Ends the process with status 1, so a figure is not printed from a run that went wrong. It does
// not return, which lets callers use the checked value straight after the test.
[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "media_controls: %s\n", what);
    std::exit(1);
}

// The scene's geometry, made once: quads (positions and texture coordinates, three floats each, indexed
// as the canvas indexes its images) and rectangles (triangle strips).
struct Scene {
    // Index 0 holds the even-numbered quads and index 1 the odd ones, 250 each, because drawScene
    // gives each half its own blend mode and one draw call.
    std::vector<GLfloat> quadPositions[2];
    std::vector<GLfloat> quadCoords[2];
    std::vector<GLuint> quadIndices[2];
    std::vector<std::array<GLfloat, 12>> rects;

    // The seed is fixed, so each run draws the same scene. The order of the next() calls decides
    // every position and size: adding, removing or swapping one changes all that follow and makes
    // figures incomparable with earlier runs.
    Scene() {
        uint32_t seed = 7;
        auto next = [&seed](float lo, float hi) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. Bits 8 to 23
            // give the fraction: seed 7 becomes 1025555898, whose bits are 8381, so the fraction
            // is about 0.128 and the first x, drawn from 0 to 327, is about 41.8.
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * ((seed >> 8) & 0xffff) / 65535.0f;
        };
        for (int i = 0; i < kQuads; ++i) {
            const int half = i % 2;
            // The largest side is taken off the range of the origin, so a quad stays inside the
            // page: x is at most 327 and w at most 48, which gives 375.
            const float x = next(0, kWidth - 48), y = next(0, kHeight - 48), w = next(16, 48), h = next(16, 48);
            // Index of this quad's first vertex within its half. Three floats make a vertex and
            // four vertices a quad, so the third quad of a half finds 24 floats and starts at 8.
            // It must be read before the positions are appended.
            const GLuint base = static_cast<GLuint>(quadPositions[half].size() / 3);
            const GLfloat p[] = {x, y + h, 1, x + w, y + h, 1, x, y, 1, x + w, y, 1};
            const GLfloat t[] = {0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1};
            quadPositions[half].insert(quadPositions[half].end(), std::begin(p), std::end(p));
            quadCoords[half].insert(quadCoords[half].end(), std::begin(t), std::end(t));
            // Two triangles share the edge between corners 1 and 2; with base 8 the indices are 8,
            // 9, 10 and 9, 10, 11. The two wind in opposite directions, so turning on face culling
            // would drop half of each quad.
            for (GLuint k : {0u, 1u, 2u, 1u, 2u, 3u}) {
                quadIndices[half].push_back(base + k);
            }
        }
        for (int i = 0; i < kRects; ++i) {
            const float x = next(0, kWidth - 80), y = next(0, kHeight - 80), w = next(20, 80), h = next(20, 80);
            // Corner order for a strip of two triangles: top left, bottom left, top right, bottom
            // right. It differs from the order of the quads, which are indexed.
            rects.push_back({x, y, 1, x, y + h, 1, x + w, y, 1, x + w, y + h, 1});
        }
    }
};

// What both sides bind before each draw: the program with its matrix, colour and texture switch.
struct Binder {
    // Called before each draw call with the colour to fill with, or with textured set to draw the
    // sprite. Each side supplies its own, and this is the one part of the frame's drawing where
    // the two differ.
    std::function<void(const std::array<float, 4>& color, bool textured)> bind;
};

// The frame's GL calls, the same on both sides.
void drawScene(const Scene& scene, GLuint texture, const Binder& binder) {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Blending is set here on each frame because the last frame left the additive mode of the
    // second half behind.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (size_t i = 0; i < scene.rects.size(); ++i) {
        // Red climbs from 0.2 to about 0.79 over the 100 rectangles, so the colour has to be
        // handed over again for each one. This makes 100 separate binds and draws, against two for
        // all the quads.
        binder.bind({0.2f + 0.006f * i, 0.4f, 0.8f, 0.7f}, false);
        glEnableVertexAttribArray(GLBaseEffect::Position);
        // The pointer is to the scene's own memory, not an offset into a buffer object, so no
        // array buffer may be bound and the scene must stay unchanged until the draw call has read
        // it.
        glVertexAttribPointer(GLBaseEffect::Position, 3, GL_FLOAT, GL_FALSE, 0, scene.rects[i].data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    for (int half = 0; half < 2; ++half) {
        if (half == 0) {
            // The sprite's colours are already multiplied by its alpha, so the source factor is
            // one; GL_SRC_ALPHA would apply alpha twice and darken the translucent parts.
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            // The constant alpha of 0.5 adds half of the sprite's colour to what is already there,
            // without dimming the background.
            glBlendColor(1, 1, 1, 0.5f);
            glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
        }
        binder.bind({1, 1, 1, 1}, true);
        glEnableVertexAttribArray(GLBaseEffect::Position);
        glEnableVertexAttribArray(GLBaseEffect::TexCoord0);
        glVertexAttribPointer(GLBaseEffect::Position, 3, GL_FLOAT, GL_FALSE, 0, scene.quadPositions[half].data());
        glVertexAttribPointer(GLBaseEffect::TexCoord0, 3, GL_FLOAT, GL_FALSE, 0, scene.quadCoords[half].data());
        // All 250 quads of the half go in one call of 1500 indices. The indices are 32-bit,
        // matching the GLuint vectors, and are also read from client memory.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(scene.quadIndices[half].size()), GL_UNSIGNED_INT,
                       scene.quadIndices[half].data());
        // Enabled arrays are context state that outlives the frame. Left on, the texture
        // coordinates would still be fetched while the next frame's rectangles are drawn, which
        // set up positions only.
        glDisableVertexAttribArray(GLBaseEffect::TexCoord0);
    }
    glDisableVertexAttribArray(GLBaseEffect::Position);
}

// A 64 × 64 gradient with varying alpha, premultiplied, with bytes in the order blue, green, red,
// alpha. Both sides make their texture from this one image.
std::shared_ptr<const Image> sprite() {
    Bitmap bitmap(64, 64, PixelFormat::ARGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = bitmap.row(y) + x * 4;
            // Runs from 128 to 254, so it fits a byte. Each colour below stays at or under it, as
            // premultiplied pixels require: at x = 63, y = 63 alpha is 254 and blue is 63 * 254 /
            // 64 = 250.
            const uint8_t a = static_cast<uint8_t>(128 + (x + y));
            p[0] = static_cast<uint8_t>(x * a / 64);
            p[1] = static_cast<uint8_t>(y * a / 64);
            p[2] = a / 2;
            p[3] = a;
        }
    }
    return Image::fromBitmap(std::move(bitmap));
}

// Maps page points, with y growing downwards, to GL's clip space, where y grows upwards. The
// factors apply from right to left: y is negated, then moved up by the height, so y = 0 lands at
// 600, the top edge. SceneDelegate builds the same product from two matrices; change both
// together.
GLMatrix4 pageMatrix() {
    return GLMatrix4::ortho(0, kWidth, 0, kHeight, -1024, 1024) * GLMatrix4::translation(0, kHeight, 0) *
           GLMatrix4::scale(1, -1, 1);
}

// The view's side of the comparison: draws the shared scene through GLBaseEffect whenever the view
// asks for its contents.
class SceneDelegate : public GLViewDelegate {
public:
    // Borrowed, not owned; the scene has to outlive the drawing. It and the image must be set
    // before the first display.
    const Scene* scene = nullptr;
    GLBaseEffect effect;
    std::shared_ptr<const GLTextureInfo> texture;
    std::shared_ptr<const Image> image;

    void glViewDrawInRect(GLView&, const Rect&) override {
        // The texture needs a current GL context, so it is made at the first draw rather than at
        // construction. The untimed warm-up display in glViewRatio pays for it, not a timed round.
        if (!texture) {
            texture = GLTextureLoader::textureWithImage(image.get(), true);
            effect.projectionMatrix = GLMatrix4::ortho(0, kWidth, 0, kHeight, -1024, 1024);
            effect.modelviewMatrix = GLMatrix4::translation(0, kHeight, 0) * GLMatrix4::scale(1, -1, 1);
        }
        Binder binder{[this](const std::array<float, 4>& color, bool textured) {
            effect.useConstantColor = !textured;
            effect.constantColor = color;
            effect.texture2d0.enabled = textured;
            effect.texture2d0.name = texture->name;
            // The fields above are plain settings; this call applies them, so it must come after
            // them and before the draw.
            effect.prepareToDraw();
        }};
        drawScene(*scene, texture->name, binder);
    }
};

// The bare peer: an EGL context of its own, a framebuffer of the same pixels, the same shader, and a
// read-back buffer.
class BareEGL {
public:
    // Sets up everything that is reusable between frames, so frame() pays only for drawing and the
    // read-back. The new context is left current on the calling thread.
    BareEGL(int pixelWidth, int pixelHeight, const Image& image) : w_(pixelWidth), h_(pixelHeight) {
        // The surfaceless platform needs no window system or display server, so the bench can run
        // on a headless machine.
        display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (!eglInitialize(display_, nullptr, nullptr)) {
            die("no EGL");
        }
        const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_NONE};
        EGLConfig config;
        EGLint count = 0;
        eglChooseConfig(display_, attributes, &config, 1, &count);
        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, version);
        // The surface is one pixel because it only serves to make the context current; drawing
        // goes to the framebuffer object below.
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface_ = eglCreatePbufferSurface(display_, config, size);
        makeCurrent();
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        // A null pointer allocates the storage without filling it; the clear at the start of each
        // frame gives it its contents.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w_, h_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        // The same sprite, premultiplied RGBA.
        std::vector<uint8_t> rgba;
        const Bitmap& b = image.bitmap();
        for (int y = 0; y < b.height(); ++y) {
            for (int x = 0; x < b.width(); ++x) {
                const uint8_t* p = b.row(y) + x * 4;
                // The bitmap stores blue first and GL_RGBA wants red first, so bytes 0 and 2
                // change places. Alpha is already multiplied in and stays as it is.
                rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
            }
        }
        glGenTextures(1, &sprite_);
        glBindTexture(GL_TEXTURE_2D, sprite_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, b.width(), b.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // The default minifying filter uses mipmaps, and this texture has only level 0. Without
        // this line it would be incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        program_ = glCreateProgram();
        const char* vertex = "attribute vec4 position; attribute vec4 texCoord0; uniform mat4 modelViewProjection;"
                             "varying vec2 textureCoordinate; void main() { gl_Position = modelViewProjection * "
                             "position; textureCoordinate = texCoord0.st; }";
        const char* fragment = "precision highp float; uniform vec4 color; uniform bool useTexture; uniform "
                               "sampler2D texture0; varying vec2 textureCoordinate; void main() { vec4 c = color; "
                               "if (useTexture) { c *= texture2D(texture0, textureCoordinate); } gl_FragColor = c; }";
        for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program_, shader);
            // An attached shader is only marked for deletion here and lives on as long as the
            // program holds it.
            glDeleteShader(shader);
        }
        // Attribute locations take effect at the next link, so both must be bound before
        // glLinkProgram. They have to match the slots drawScene uses.
        glBindAttribLocation(program_, GLBaseEffect::Position, "position");
        glBindAttribLocation(program_, GLBaseEffect::TexCoord0, "texCoord0");
        glLinkProgram(program_);
        matrix_ = glGetUniformLocation(program_, "modelViewProjection");
        color_ = glGetUniformLocation(program_, "color");
        useTexture_ = glGetUniformLocation(program_, "useTexture");
        sampler_ = glGetUniformLocation(program_, "texture0");
        // Four bytes a pixel: 1125 × 1800 × 4 = 8,100,000 bytes, allocated once so that the timed
        // frames do not pay for it.
        pixels_.resize(static_cast<size_t>(w_) * h_ * 4);
    }

    void makeCurrent() { eglMakeCurrent(display_, surface_, surface_, context_); }

    // Draws the scene and reads it back. The returned byte is the red of the first pixel of row
    // 900, halfway up; glViewRatio does not use it.
    uint8_t frame(const Scene& scene) {
        // The view draws in a context of its own on the same thread, so this one has to be made
        // current again for each frame.
        makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, w_, h_);
        const GLMatrix4 mvp = pageMatrix();
        Binder binder{[&](const std::array<float, 4>& color, bool textured) {
            glUseProgram(program_);
            glUniformMatrix4fv(matrix_, 1, GL_FALSE, mvp.m.data());
            // The temporary array lives until the end of the full expression, and GL copies the
            // values during the call. White leaves the sampled colour unchanged in the shader's
            // multiplication.
            glUniform4fv(color_, 1, textured ? std::array<float, 4>{1, 1, 1, 1}.data() : color.data());
            glUniform1i(useTexture_, textured ? 1 : 0);
            glUniform1i(sampler_, 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, textured ? sprite_ : 0);
        }};
        drawScene(scene, sprite_, binder);
        // Reading the pixels waits until the drawing is finished, so the time taken by the caller
        // covers the rendering and not just the queuing of commands.
        glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        return pixels_[pixels_.size() / 2];
    }

private:
    int w_, h_;
    EGLDisplay display_;
    EGLContext context_;
    EGLSurface surface_;
    GLuint target_ = 0, framebuffer_ = 0, sprite_ = 0, program_ = 0;
    // Minus one is the location GL ignores when a uniform is set.
    GLint matrix_ = -1, color_ = -1, useTexture_ = -1, sampler_ = -1;
    std::vector<uint8_t> pixels_;
};

// Returns the median time of the view's frame divided by that of the bare one: 1 means equal,
// above 1 means the view is slower.
double glViewRatio() {
    Screen::main().setScale(3);
    Scene scene;
    auto image = sprite();
    auto context = GLContext::create();
    if (!context) {
        die("no GL context");
    }
    auto view = GLView::create(Rect(0, 0, kWidth, kHeight), context);
    view->setEnableSetNeedsDisplay(false);
    auto delegate = std::make_shared<SceneDelegate>();
    delegate->scene = &scene;
    delegate->image = image;
    view->setDelegate(delegate);
    BareEGL bare(static_cast<int>(kWidth * 3), static_cast<int>(kHeight * 3), *image);
    // Warm both (shaders, textures, the framebuffers).
    GLContext::setCurrentContext(context);
    view->display();
    bare.frame(scene);
    std::vector<double> ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Steady::now();
        view->display();
        ours.push_back(microsSince(start));
        // Checked after the clock was read, so it costs the figure nothing. The width of 1125 is
        // 375 points at scale 3 and shows that the layer got a full-resolution frame.
        if (!view->layer()->contents() || view->layer()->contents()->pixelWidth() != 1125) {
            die("the GL view showed no frame");
        }
        start = Steady::now();
        bare.frame(scene);
        peer.push_back(microsSince(start));
    }
    std::printf("gl_view_frame_ms = %.2f\n", median(ours) / 1000);
    std::printf("bare_egl_frame_ms = %.2f\n", median(peer) / 1000);
    return median(ours) / median(peer);
}

// 10 s of 640 × 360 at 30 frames a second: moving bars over a gradient, the last frame marked white in
// its top-left corner.
constexpr int kMovieFrames = 300;
// The colours are packed as alpha, red, green, blue from the highest byte down. Nearly every pixel
// changes between frames, so the decoder has real work in each of them.
void paintFrame(int index, Bitmap& frame) {
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(frame.row(y));
        for (int x = 0; x < frame.width(); ++x) {
            // Bars 40 pixels wide move left by 4 pixels a frame. At x = 0 the value is 40 for
            // frames 0 to 9 and 180 from frame 10, where (0 + 40) / 40 is 1.
            const uint32_t bar = ((x + index * 4) / 40) % 2 ? 180u : 40u;
            const uint32_t g = static_cast<uint32_t>(y * 255 / frame.height());
            const uint32_t b = static_cast<uint32_t>((x * 3 + y + index * 7) % 256);
            uint32_t pixel = 0xff000000u | bar << 16 | g << 8 | b;
            if (x < 64 && y < 64) {
                // Black in all earlier frames, so the corner's turn to white cannot be confused
                // with the moving pattern.
                pixel = index == kMovieFrames - 1 ? 0xffffffffu : 0xff000000u;
            }
            row[x] = pixel;
        }
    }
}

// Tests a point well inside the 64-pixel mark, away from its blurred edges. The threshold of 200
// rather than 255 leaves room for lossy compression and colour conversion.
bool lastFrame(const std::shared_ptr<const Image>& image) {
    return image && image->bitmap().pixel(16, 16).red > 200 && image->bitmap().pixel(16, 16).green > 200;
}

double bareDecodeMs(const std::string& uri) {
    const auto start = Steady::now();
    GError* error = nullptr;
    // With sync=false the sink hands frames over without waiting for their presentation time. At
    // three queued buffers the decoder is held back instead of frames being dropped, which the
    // count below depends on.
    std::string description = "uridecodebin uri=" + uri +
                              " ! videoconvert ! video/x-raw,format=BGRA ! appsink name=sink sync=false max-buffers=3";
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        die("no bare pipeline");
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    int frames = 0;
    // Blocks until a frame is ready and returns null at the end of the stream, which ends the
    // loop. Each sample belongs to the caller and must be released, or its frame memory stays
    // held.
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        ++frames;
        gst_sample_unref(sample);
    }
    // A pipeline has to be in the NULL state before its last reference goes. The sink was returned
    // with a reference of its own, hence the separate unref.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (frames != kMovieFrames) {
        die("the bare pipeline lost frames");
    }
    return microsSince(start) / 1000;
}

double playerDecodeMs(const URL& url, VirtualTime& time) {
    const auto start = Steady::now();
    auto item = VideoPlayerItem::create(url);
    auto player = VideoPlayer::create(item);
    player->setRate(8);
    // Loading happens on other threads in real time, so the loop is pumped until the item is ready
    // or has failed before the virtual clock is moved.
    time.pumpUntil([&] { return item->status() != VideoPlayerItem::Status::Unknown; });
    // The clock runs ahead of the decoder to the end (1.25 s at rate 8), so every frame is due as soon as
    // it is decoded; the main loop then takes the frames as they come until the last one shows.
    time.advanceBy(10.0 / 8);
    if (!time.pumpUntil([&] { return lastFrame(item->currentFrame()); }) ||
        item->status() == VideoPlayerItem::Status::Failed) {
        die("the player did not show the last frame");
    }
    return microsSince(start) / 1000;
}

double decodeRatio(const std::filesystem::path& folder, VirtualTime& time) {
    const auto path = folder / "bars.ogg";
    Error error;
    if (!TestMovie::write(path.string(), 640, 360, 30, kMovieFrames, paintFrame, &error)) {
        die(error.localizedDescription().c_str());
    }
    const URL url = URL::fileURL(path.string());
    // One untimed run of each, so loading plugins and reading the file for the first time do not
    // fall into a timed round.
    bareDecodeMs(url.absoluteString());
    playerDecodeMs(url, time);
    std::vector<double> ours, peer;
    for (int round = 0; round < 5; ++round) {
        ours.push_back(playerDecodeMs(url, time));
        peer.push_back(bareDecodeMs(url.absoluteString()));
    }
    std::printf("player_decode_ms = %.1f\n", median(ours));
    std::printf("bare_gst_decode_ms = %.1f\n", median(peer));
    return median(ours) / median(peer);
}

// CPU time of the calling thread: the main thread's share of the work, apart from GStreamer's threads
// (decoding, and the seeks handed to them).
double mainThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // For example, 2 s and 500,000 ns give 2,000,500 microseconds. Only the difference between two
    // readings on the same thread means anything.
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Returns the main thread's CPU time per delivered event. All 100 players work on the same short
// file, and one counter takes both rate observations and end notifications.
double playerEventMicros(const std::filesystem::path& folder, VirtualTime& time) {
    const auto path = folder / "short.ogg";
    // Two seconds at two frames a second: the figure is the players' own work, not decoding.
    if (!TestMovie::writeSolid(path.string(), {{Color::rgba(1, 0, 0, 1), 1}, {Color::rgba(0, 1, 0, 1), 1}}, 64, 48,
                               2)) {
        die("no short movie");
    }
    constexpr int kPlayers = 100;
    std::vector<std::shared_ptr<VideoPlayer>> players;
    std::vector<std::shared_ptr<Observation>> tokens;
    uint64_t events = 0;
    for (int i = 0; i < kPlayers; ++i) {
        auto item = VideoPlayerItem::create(URL::fileURL(path.string()));
        players.push_back(VideoPlayer::create(item));
        tokens.push_back(players.back()->observeRate([&events](double) { ++events; }));
    }
    auto ends = NotificationCenter::defaultCenter().addObserver(VideoPlayerItem::didPlayToEndNotification, Value(),
                                                                [&events](const Notification&) { ++events; });
    time.pumpUntil([&] {
        for (const auto& p : players) {
            if (p->currentItem()->status() != VideoPlayerItem::Status::ReadyToPlay) {
                return false;
            }
        }
        return true;
    });
    // Drops whatever was counted while the players were being set up, so the count and the clocks
    // cover the same span.
    events = 0;
    const auto start = Steady::now();
    const double cpuStart = mainThreadCpuMicros();
    constexpr double kStep = 0.5;
    // 600 / 0.5 gives 1200 steps, each visiting all 100 players.
    for (int step = 0; step < static_cast<int>(600 / kStep); ++step) {
        for (int i = 0; i < kPlayers; ++i) {
            VideoPlayer& p = *players[i];
            // Each player goes through play, rate 2, seek, pause, play and a step left alone.
            // Adding i shifts the phase, so every step has 16 or 17 players in each case rather
            // than all doing the same thing.
            switch ((step + i) % 6) {
            case 0:
                p.play();
                break;
            case 1:
                p.setRate(2);
                break;
            case 2:
                // Targets run from 0 to 1.8 s, inside the two-second movie. At step 3 player 5 has
                // phase 2 and seeks to 0.1 * (26 % 19) = 0.7 s. Late targets let a player reach
                // its end within the step and post the notification.
                p.seek(0.1 * ((step * 7 + i) % 19));
                break;
            case 3:
                p.pause();
                break;
            case 4:
                p.play();
                break;
            default:
                break;
            }
        }
        time.advanceBy(kStep);
    }
    const double wall = microsSince(start);
    const double micros = mainThreadCpuMicros() - cpuStart;
    // The observer's closure refers to the local counter, so it must be gone before this function
    // returns.
    NotificationCenter::defaultCenter().removeObserver(ends);
    std::printf("player_events = %llu\n", static_cast<unsigned long long>(events));
    std::printf("player_events_wall_s = %.2f (seeks run on GStreamer's side)\n", wall / 1e6);
    if (events == 0) {
        die("no player events");
    }
    // Wall time is only printed; the figure uses CPU time, so waiting for other threads does not
    // count. The check above keeps the divisor from being zero.
    return micros / static_cast<double>(events);
}

} // namespace

int main() {
    // Zero makes llvmpipe render on the calling thread. It is read when the driver starts, so it
    // must be set before the first GL context is made.
    setenv("LP_NUM_THREADS", "0", 1);
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // movies.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zev-media-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const double glRatio = glViewRatio();
    double decode = 0;
    double event = 0;
    {
        // Shared by both video measurements and gone before the folder with their movies is
        // removed. The GL frames are timed before it exists.
        VirtualTime time;
        decode = decodeRatio(folder, time);
        event = playerEventMicros(folder, time);
    }
    std::filesystem::remove_all(folder);
    std::printf("player_event_us: %.2f\n", event);
    std::printf("video_decode_vs_gst_ratio: %.3f\n", decode);
    std::printf("gl_view_frame_vs_bare_egl_ratio: %.3f\n", glRatio);
    return 0;
}
