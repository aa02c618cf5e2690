// The canvas's frame against bare GL, medians of alternated rounds in one run. A 375 × 600-point canvas
// at screen scale 3 (1125 × 1800 pixels) of a page built through the core draws one frame: a clearRect
// of the whole canvas, 100 fillRect and 100 strokeRect actions, and one drawImages of 500 items from a
// 256 × 256 PNG (every other item with a matrix), at global alpha 0.5 in every other frame. It is timed
// from the "canvas" module's call to the layer's new contents: the ref looked up on the component
// thread, the hop back to the main thread, the actions read and drawn, the pixels read back. The peer
// makes the same GL calls with the same vertex data on a bare GLContext (its own framebuffer, the same
// base effect) and reads the pixels back the same way. llvmpipe renders on the calling thread, as in
// the tests. The headline figures come last.
#include "bench/support/BenchTiming.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/media/VLCanvasComponent.h"
#include "engine/components/media/VLCanvasModule.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/GLBaseEffect.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/GLTextureLoader.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#ifndef GL_PACK_REVERSE_ROW_ORDER_ANGLE
// Some GLES headers lack this token from the ANGLE_pack_reverse_row_order extension.
// BareCanvas::frame needs it to have glReadPixels write the top row first.
#define GL_PACK_REVERSE_ROW_ORDER_ANGLE 0x93A4
#endif

namespace {

using namespace platform;
using Steady = benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;

// main runs 2 * kRounds = 22 rounds, which gives 11 frames at each of the two alphas for each
// side.
constexpr int kRounds = 11;
// Sizes are in points. At scale 3 they become the 1125 × 1800 pixels that main checks for in the
// layer's contents.
constexpr float kWidth = 375, kHeight = 600;
// kSide is the picture's side in pixels. Scene keeps its source rectangles within it, and
// ImageGeometry divides by it.
constexpr int kRects = 100, kItems = 500, kSide = 256;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "canvas: %s\n", what);
    std::exit(1);
}

// The frame's geometry in points (one point per page unit), made once; both sides draw it.
struct Scene {
    // Each entry is x, y, width, height.
    std::vector<std::array<float, 4>> rects;
    // Each item: source (4), destination (4) and, for every other one, a matrix by columns (9).
    std::vector<std::vector<float>> items;

    // The seed is fixed, so each run draws the same frame. The values depend on the order of the
    // calls to next, which braced lists evaluate from left to right; adding or moving a call
    // changes everything generated after it.
    Scene() {
        uint32_t seed = 11;
        auto next = [&seed](float lo, float hi) {
            // The multiplication wraps modulo 2^32 by the rules for unsigned integers. The low 8
            // bits are dropped because the low bits of such a generator repeat after short
            // periods. The 16 bits kept, divided by 65535, can reach both lo and hi.
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * ((seed >> 8) & 0xffff) / 65535.0f;
        };
        for (int i = 0; i < kRects; ++i) {
            // The ranges keep each rectangle on the canvas: x is at most 295 and the width at most
            // 80, which makes 375, and y is at most 520 with a height of at most 80, which makes
            // 600.
            rects.push_back({next(0, kWidth - 80), next(0, kHeight - 80), next(20, 80), next(20, 80)});
        }
        for (int i = 0; i < kItems; ++i) {
            // The source stays inside the picture, as 192 + 64 = 256. Before any matrix the
            // destination stays on the canvas: 327 + 48 = 375 across and 552 + 48 = 600 down.
            std::vector<float> item = {next(0, 192),         next(0, 192),          next(16, 64), next(16, 64),
                                       next(0, kWidth - 48), next(0, kHeight - 48), next(16, 48), next(16, 48)};
            if (i % 2) {
                const float a = next(0.8f, 1.2f), b = next(-0.2f, 0.2f);
                // The columns are (a, b, 0), (-b, a, 0) and (tx, ty, 1), a rotation with scale and
                // then a shift. With a = 1, b = 0.1 and a shift of (10, 0), the point (100, 200)
                // goes to (100 - 20 + 10, 10 + 200) = (90, 210). The item now has 17 numbers, the
                // length by which ImageGeometry tells that it carries a matrix.
                item.insert(item.end(), {a, b, 0, -b, a, 0, next(-20, 20), next(-20, 20), 1});
            }
            items.push_back(std::move(item));
        }
    }
};

// These must stay equal to the colour strings in frameActions, or main's pixel comparison can
// fail: 51 / 255 = 0.2, 128 / 255 is about 0.5, and 230 / 255 about 0.9.
constexpr std::array<float, 4> kFill = {0.2f, 0.5f, 0.9f, 0.7f};
constexpr std::array<float, 4> kStroke = {0.9f, 0.3f, 0.1f, 1};

// Page numbers travel as doubles, so each float is widened; that loses nothing.
Value numbers(const float* values, size_t count) {
    Value list = Value::array();
    for (size_t i = 0; i < count; ++i) {
        list.asArray()->addObject(Value(static_cast<double>(values[i])));
    }
    return list;
}

// An action is a pair, the name and then the list of its arguments, even when there is just one
// argument.
Value act(const char* name, Value args) {
    return Value::array({Value(name), std::move(args)});
}

// The frame as a page script sends it.
Value frameActions(const Scene& scene, const std::string& image, float alpha) {
    Value actions = Value::array();
    auto add = [&](Value action) { actions.asArray()->addObject(std::move(action)); };
    add(act("setFillStyle", Value::array({"rgba(51, 128, 230, 0.7)"})));
    add(act("setStrokeStyle", Value::array({"rgb(230, 77, 26)"})));
    add(act("setLineWidth", Value::array({1})));
    const float whole[] = {0, 0, kWidth, kHeight};
    add(act("clearRect", numbers(whole, 4)));
    // Fill and stroke alternate for each rectangle, and the peer keeps the same order. Rectangles
    // overlap and blend, so drawing all fills first would give another picture as well as another
    // sequence of state changes.
    for (const auto& r : scene.rects) {
        add(act("fillRect", numbers(r.data(), 4)));
        add(act("strokeRect", numbers(r.data(), 4)));
    }
    // This comes after the rectangles, so in this list it governs the images alone. The peer
    // likewise uses alpha just in its image pass.
    add(act("setGlobalAlpha", Value::array({static_cast<double>(alpha)})));
    Value items = Value::array();
    for (const auto& item : scene.items) {
        items.asArray()->addObject(numbers(item.data(), item.size()));
    }
    add(act("drawImages", Value::array({Value(image), items})));
    return actions;
}

// The vertex data of the image items, as the canvas builds it (scale 1).
struct ImageGeometry {
    // Both hold three floats for each vertex. With four vertices to an item, 500 items make 2000
    // vertices and 6000 floats in each array.
    std::vector<float> positions, coordinates;
    std::vector<uint32_t> indices;

    // BareCanvas runs this once in its constructor, so the peer's timed frames contain no geometry
    // work, while the canvas's time covers reading the actions.
    explicit ImageGeometry(const Scene& scene) {
        for (const auto& n : scene.items) {
            const float dx = n[4], dy = n[5], dw = n[6], dh = n[7];
            // The order is bottom left, bottom right, top left, top right, with y growing
            // downwards. The texture coordinates below must follow the same order. The third
            // component is 1 so that the matrix's translation column takes effect.
            float corners[4][3] = {{dx, dy + dh, 1}, {dx + dw, dy + dh, 1}, {dx, dy, 1}, {dx + dw, dy, 1}};
            if (n.size() == 17) {
                for (auto& c : corners) {
                    // x and y are copied first because c[0] is overwritten before the other two
                    // rows are computed from them.
                    const float x = c[0], y = c[1];
                    c[0] = n[8] * x + n[11] * y + n[14];
                    c[1] = n[9] * x + n[12] * y + n[15];
                    c[2] = n[10] * x + n[13] * y + n[16];
                }
            }
            // Source pixels become fractions of the picture. A source of (64, 32, 64, 32) gives sx
            // = 0.25, sy = 0.125, sx2 = 0.5 and sy2 = 0.25. The operands from n are floats, so the
            // division is not an integer one.
            const float sx = n[0] / kSide, sy = n[1] / kSide, sx2 = (n[0] + n[2]) / kSide, sy2 = (n[1] + n[3]) / kSide;
            const float t[12] = {sx, sy2, 1, sx2, sy2, 1, sx, sy, 1, sx2, sy, 1};
            // This has to be read before the item's own corners are appended. For the second item
            // positions holds 12 floats, so base is 4 and its indices are 4, 5, 6, 5, 6, 7.
            const auto base = static_cast<uint32_t>(positions.size() / 3);
            for (const auto& c : corners) {
                positions.insert(positions.end(), c, c + 3);
            }
            coordinates.insert(coordinates.end(), t, t + 12);
            // Two triangles share the diagonal between corners 1 and 2. They wind in opposite
            // directions, so face culling, which GL leaves off by default, must stay off.
            for (uint32_t k : {0u, 1u, 2u, 1u, 2u, 3u}) {
                indices.push_back(base + k);
            }
        }
    }
};

// The peer: the same GL calls on a bare context and framebuffer, read back into a layer.
class BareCanvas {
public:
    // The scene is kept by reference and must outlive this object; main declares it earlier, in
    // the outer scope. The geometry, the texture and the framebuffer are all made here, so frame()
    // pays for none of them.
    BareCanvas(const Scene& scene, const Image& image) : scene_(scene), geometry_(scene) {
        context_ = GLContext::create();
        // GL calls go to whichever context is current on the thread, so this must succeed before
        // the first gl call below.
        if (!context_ || !GLContext::setCurrentContext(context_)) {
            die("no GL context");
        }
        w_ = static_cast<int>(kWidth * 3);
        h_ = static_cast<int>(kHeight * 3);
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        // A null pointer reserves the storage without filling it. The contents are undefined until
        // frame() overwrites the whole area with its first quad.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w_, h_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        texture_ = GLTextureLoader::textureWithImage(&image, true);
        if (!texture_) {
            die("no texture");
        }
        // The projection has y growing upwards and the modelview turns it over, so page y becomes
        // 600 - y. The page point (10, 20) lands at height 580, which is pixel row 1740 from the
        // bottom, or 60 from the top.
        effect_.projectionMatrix = GLMatrix4::ortho(0, kWidth, 0, kHeight, -1024, 1024);
        effect_.modelviewMatrix = GLMatrix4::translation(0, kHeight, 0) * GLMatrix4::scale(1, -1, 1);
        layer_ = Layer::create();
    }

    void frame(float alpha) {
        // The canvas under test draws through GL in between, so the context, framebuffer and
        // viewport are set again for each frame instead of being taken as left by the last one.
        GLContext::setCurrentContext(context_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, w_, h_);
        const float whole[] = {0, 0, kWidth, kHeight};
        // With these factors the source replaces the destination, so the transparent quad writes
        // zeros. Under ordinary alpha blending it would leave the previous frame showing.
        glBlendFunc(GL_ONE, GL_ZERO);
        solid({0, 0, 0, 0}, GL_TRIANGLE_STRIP, strip(whole).data(), 4);
        for (const auto& r : scene_.rects) {
            // With blending on, the source alpha also multiplies itself in the alpha channel. A
            // fill of alpha 0.7 over a cleared pixel leaves red at 0.2 × 0.7 = 0.14 and alpha at
            // 0.7 × 0.7 = 0.49.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            solid(kFill, GL_TRIANGLE_STRIP, strip(r.data()).data(), 4);
            // The corners run top left, bottom left, bottom right, top right. The first is
            // repeated as the fifth point because GL_LINE_STRIP does not close itself.
            const float outline[] = {r[0],        r[1],        r[0], r[1] + r[3], r[0] + r[2],
                                     r[1] + r[3], r[0] + r[2], r[1], r[0],        r[1]};
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // GL measures line width in pixels, so this line is a third of a point wide at scale
            // 3.
            glLineWidth(1);
            solid(kStroke, GL_LINE_STRIP, outline, 5);
        }
        glEnable(GL_BLEND);
        // The picture's colours are already multiplied by its alpha, hence GL_ONE for the source.
        // An exact comparison works because main passes exactly 1 or 0.5.
        if (alpha == 1) {
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            // Here the source is scaled by the constant alpha and added, and the background is not
            // reduced. A texel channel of 0.8 at alpha 0.5 over 0.3 gives 0.4 + 0.3 = 0.7; sums
            // above 1 are clamped by the 8-bit target.
            glBlendColor(1, 1, 1, alpha);
            glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
        }
        // solid() leaves the effect with a constant colour and no texture, so both are switched
        // back before prepareToDraw applies the fields.
        effect_.useConstantColor = false;
        effect_.texture2d0 = {true, texture_->name};
        effect_.prepareToDraw();
        glEnableVertexAttribArray(GLBaseEffect::Position);
        glEnableVertexAttribArray(GLBaseEffect::TexCoord0);
        // No buffer object is bound here, so GL reads straight from the vectors' memory, which
        // must stay unchanged until glDrawElements returns.
        glVertexAttribPointer(GLBaseEffect::Position, 3, GL_FLOAT, GL_FALSE, 0, geometry_.positions.data());
        glVertexAttribPointer(GLBaseEffect::TexCoord0, 3, GL_FLOAT, GL_FALSE, 0, geometry_.coordinates.data());
        // OpenGL ES 2 accepts 32-bit indices just through an extension. The type must match the
        // uint32_t elements of indices.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(geometry_.indices.size()), GL_UNSIGNED_INT,
                       geometry_.indices.data());
        // Both arrays are switched off again, so that the next solid() draw does not fetch texture
        // coordinates through a stale pointer.
        glDisableVertexAttribArray(GLBaseEffect::TexCoord0);
        glDisableVertexAttribArray(GLBaseEffect::Position);
        // Read back as the GL view does: BGRA, top row first, into a bitmap that becomes the contents.
        Bitmap bitmap = Bitmap::forOverwrite(w_, h_, PixelFormat::ARGB32);
        // A row is 1125 × 4 = 4500 bytes, already a multiple of 4, so this alignment adds no
        // padding between rows.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
        // glReadPixels into client memory returns after the drawing has finished, so the frame's
        // time includes the rendering and not just the issuing of commands.
        glReadPixels(0, 0, w_, h_, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bitmap.bytes());
        glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
        layer_->setContents(Image::fromBitmap(std::move(bitmap), 3));
    }

    const std::shared_ptr<Layer>& layer() const { return layer_; }

private:
    // The order is top left, bottom left, top right, bottom right, as a triangle strip needs to
    // cover the rectangle with two triangles.
    static std::array<float, 8> strip(const float* r) {
        return {r[0], r[1], r[0], r[1] + r[3], r[0] + r[2], r[1], r[0] + r[2], r[1] + r[3]};
    }
    // vertices holds count pairs of x and y. It is read during glDrawArrays and not kept, so
    // callers may pass the data of a temporary array, which lives until the end of the calling
    // statement.
    void solid(const std::array<float, 4>& color, GLenum mode, const float* vertices, int count) {
        effect_.useConstantColor = true;
        effect_.constantColor = color;
        effect_.texture2d0.enabled = false;
        effect_.prepareToDraw();
        glEnableVertexAttribArray(GLBaseEffect::Position);
        glVertexAttribPointer(GLBaseEffect::Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        glDrawArrays(mode, 0, count);
        glDisableVertexAttribArray(GLBaseEffect::Position);
    }

    const Scene& scene_;
    ImageGeometry geometry_;
    std::shared_ptr<GLContext> context_;
    std::shared_ptr<const GLTextureInfo> texture_;
    GLBaseEffect effect_;
    std::shared_ptr<Layer> layer_;
    GLuint target_ = 0, framebuffer_ = 0;
    int w_ = 0, h_ = 0;
};

// The colours are premultiplied, and each stays at or below its alpha. At x = 100, y = 60 the
// alpha is 128 + 160 / 4 = 168, the first byte 100 × 168 / 256 = 65, the second 39 and the third
// 84. The largest alpha is 128 + 510 / 4 = 255, so the byte does not overflow.
std::shared_ptr<const Image> picture() {
    Bitmap bitmap(kSide, kSide, PixelFormat::ARGB32);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = bitmap.row(y) + x * 4;
            const auto a = static_cast<uint8_t>(128 + (x + y) / 4);
            p[0] = static_cast<uint8_t>(x * a / 256);
            p[1] = static_cast<uint8_t>(y * a / 256);
            p[2] = a / 2;
            p[3] = a;
        }
    }
    return Image::fromBitmap(std::move(bitmap));
}

Value node(const std::string& type, const std::string& ref, const Value& style, std::vector<Value> children = {}) {
    return Value::dictionary({{"type", type},
                              {"ref", ref},
                              {"style", style},
                              {"attr", Value::dictionary()},
                              {"event", Value::array()},
                              {"children", Value::array(std::move(children))}});
}

} // namespace

int main() {
    // This has to precede the first GL context, because llvmpipe reads the variable when it starts
    // up. Zero keeps the rendering on the calling thread.
    setenv("LP_NUM_THREADS", "0", 1);
    VirtualTime time;
    VLSDKManager::bridgeMgr();
    auto bridge = vltest::FakeBridgeManager::install();
    Screen::main().setBounds({375, 812});
    Screen::main().setScale(3);
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLComponentManager::install();
    VLEngineComponents::install();
    VLSDKEngine::initSDKEnvironment();

    // The picture as a file of the page's allowed folders: read at once by the first frame, then kept.
    const auto folder = std::filesystem::temp_directory_path() / ("zev-canvas-bench-" + std::to_string(getpid()));
    // The process id in the folder's name keeps runs at the same time apart.
    std::filesystem::create_directories(folder);
    auto image = picture();
    {
        const std::vector<uint8_t> png = image->pngData();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything can load it.
        std::ofstream(folder / "picture.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    VLResourceLoader::addAllowedFileRoot(folder.string());
    const std::string url = URL::fileURL((folder / "picture.png").string()).absoluteString();

    Scene scene;
    // Both action lists are built before any timing. The index is the round's parity: 0 for alpha
    // 1 and 1 for alpha 0.5, the same mapping as in drawPeer.
    const Value frames[2] = {frameActions(scene, url, 1), frameActions(scene, url, 0.5f)};
    std::vector<double> ours, peer;
    {
        auto window = Window::create(Rect(0, 0, 375, 812));
        window->makeKeyAndVisible();
        auto instance = VLSDKInstance::create();
        instance->storeFrame(Rect(0, 0, 375, 812));
        instance->storeScreenSize(Size(375, 812));
        // The viewport is as wide as the screen in points, which makes one page unit one point and
        // lets both sides use the scene's numbers unscaled.
        instance->setViewportWidth(375);
        auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
        auto root = View::create(Rect(0, 0, 375, 812));
        instance->setRootView(root);
        window->addSubview(root);
        const Value body =
            node("div", "_root", Value::dictionary({{"height", 812}}),
                 {node("canvas", "canvas", Value::dictionary({{"width", kWidth}, {"height", kHeight}}))});
        const std::string id = instance->instanceId();
        // The page is built on the component thread. The call waits for the block, so capturing
        // locals by reference works here.
        VLPerformBlockSyncOnComponentThread([&] {
            VLCoreBridge::callCreateBody(id, body);
            VLCoreBridge::callCreateFinish(id);
            manager->handleDisplayLink();
            manager->handleDisplayLink();
        });
        // Lets the work queued for the main thread run, so that the canvas's view can be loaded by
        // the check below.
        time.settle();
        std::shared_ptr<VLCanvasComponent> canvas;
        VLPerformBlockSyncOnComponentThread(
            [&] { canvas = std::dynamic_pointer_cast<VLCanvasComponent>(manager->vlComponentForRef("canvas")); });
        if (!canvas || !canvas->isViewLoaded()) {
            die("the canvas page did not build");
        }
        auto module =
            std::dynamic_pointer_cast<VLCanvasModule>(instance->moduleForClass(VLClassObject::named("VLCanvasModule")));
        if (!module) {
            die("no canvas module");
        }
        auto layer = canvas->glkview()->layer();
        BareCanvas bare(scene, *image);

        auto drawOurs = [&](int parity) {
            // Holding the old image keeps its address in use, so a new image cannot appear at the
            // same address and the pointer comparison below reliably shows whether the contents
            // were replaced.
            const auto before = layer->contents();
            const auto start = Steady::now();
            module->addDrawActions(Value("canvas"), frames[parity]);
            // This stays inside the timed span: the hops between the threads and the drawing
            // happen while it settles, after addDrawActions was called.
            time.settle();
            const double micros = microsSince(start);
            if (layer->contents() == before || layer->contents()->pixelWidth() != 1125) {
                die("the canvas showed no new frame");
            }
            return micros;
        };
        auto drawPeer = [&](int parity) {
            const auto start = Steady::now();
            bare.frame(parity ? 0.5f : 1);
            return microsSince(start);
        };
        // Warm both (shaders, the texture, the framebuffers).
        drawOurs(0);
        drawPeer(0);
        // The order changes every two rounds and the alpha every round, so over four rounds each
        // alpha is timed once with the canvas first and once with the peer first.
        for (int round = 0; round < 2 * kRounds; ++round) {
            const int parity = round % 2;
            if (round % 4 < 2) {
                ours.push_back(drawOurs(parity));
                peer.push_back(drawPeer(parity));
            } else {
                peer.push_back(drawPeer(parity));
                ours.push_back(drawOurs(parity));
            }
        }
        // The two sides drew the same picture.
        const Pixel a = layer->contents()->bitmap().pixel(500, 900);
        // The last round has parity 1 on both sides, so both layers hold the frame at alpha 0.5.
        // The comparison samples one pixel, at about point (167, 300).
        const Pixel b = bare.layer()->contents()->bitmap().pixel(500, 900);
        // The tolerance of 2 out of 255 leaves room for rounding, for example between the colour
        // strings and the peer's float colours.
        if (std::abs(a.red - b.red) > 2 || std::abs(a.green - b.green) > 2 || std::abs(a.blue - b.blue) > 2 ||
            std::abs(a.alpha - b.alpha) > 2) {
            die("the canvas and the bare peer drew different pictures");
        }

        // The components are unloaded on their own thread while the instance and its views still
        // exist. The settle that follows runs what this queued before the root view is detached.
        VLPerformBlockSyncOnComponentThread([&] {
            manager->unload();
            VellCore::RenderManager::GetInstance().ClosePage(id);
        });
        time.settle();
        root->removeFromSuperview();
    }
    time.settle();
    std::filesystem::remove_all(folder);

    // The medians are in microseconds and cover the frames of both alphas together.
    const double oursMs = median(ours) / 1000, peerMs = median(peer) / 1000;
    std::printf("frame: clearRect, %d fillRect + %d strokeRect, drawImages of %d items; 1125 x 1800 pixels; "
                "rounds = %d x 2\n",
                kRects, kRects, kItems, kRounds);
    std::printf("canvas_bare_gl_frame_ms: %.2f\n", peerMs);
    std::printf("canvas_frame_ms: %.2f\n", oursMs);
    std::printf("canvas_frame_vs_bare_gl_ratio: %.3f\n", oursMs / peerMs);
    return 0;
}
