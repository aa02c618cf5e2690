#pragma once
// What the video and canvas tests share, over the scroller tests' page fixture (the real core, component
// manager and views in a window): an image loader and a resource handler whose answers the test
// releases, pictures made by code as PNG bytes, and the canvas fixture (GL on Mesa in the calling thread,
// pages of one "canvas" element, frames sent through the engine's "canvas" module, pixels read back).

#include "engine/component/image/VLImgLoaderProtocol.h"
#include "engine/components/media/VLCanvasComponent.h"
#include "engine/components/media/VLCanvasModule.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "platform/graphics/Bitmap.h"
#include "tests/engine-components/ScrollerTestSupport.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
inline void PrintTo(const Pixel& p, std::ostream* out) {
    *out << "rgba(" << int(p.red) << ", " << int(p.green) << ", " << int(p.blue) << ", " << int(p.alpha) << ")";
}
} // namespace platform

namespace mediatest {

// An image loader that records each download and answers only when the test releases it.
class RecordingImageLoader : public VLImgLoaderProtocol {
public:
    struct Call {
        std::string url;
        platform::Rect imageFrame;
        platform::Value userInfo;
        Completion completed;
        bool cancelled = false;
    };
    // One for the process: the video view keeps the first loader it finds.
    static std::shared_ptr<RecordingImageLoader> shared();
    // Forgets the calls and registers the loader as the engine's.
    void install();

    std::shared_ptr<VLImageOperationProtocol> downloadImageWithURL(const std::string& url,
                                                                   const platform::Rect& imageFrame,
                                                                   const platform::Value& userInfo,
                                                                   Completion completed) override;
    std::vector<Call> calls() const;
    // Answers call `index` with the image or the error, on the calling thread.
    void release(size_t index, std::shared_ptr<const platform::Image> image, const platform::Error& error = {});

private:
    friend class RecordedOperation;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// A resource handler that records each request and answers it only when the test releases its URL.
class HeldResourceHandler : public VLResourceRequestHandler {
public:
    static std::shared_ptr<HeldResourceHandler> install();

    void sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                     const std::shared_ptr<VLResourceRequestDelegate>& delegate) override;
    // The URLs asked for so far, in order, with their resource types.
    std::vector<std::pair<std::string, unsigned>> requested() const;
    // Answers every held request of the URL on the main queue; false when none is held.
    bool release(const std::string& url, int status, const std::string& body);
    bool fail(const std::string& url);

private:
    struct Held {
        std::shared_ptr<VLResourceRequest> request;
        std::shared_ptr<VLResourceRequestDelegate> delegate;
    };
    std::vector<Held> take(const std::string& url);

    mutable std::mutex mutex_;
    std::vector<Held> held_;
    std::vector<std::pair<std::string, unsigned>> requested_;
};

// Opaque pictures made by code: one colour, or four quadrants (top left, top right, bottom left, bottom
// right) of a square of `side` pixels.
std::shared_ptr<const platform::Image> solidImage(int width, int height, platform::Pixel color);
std::shared_ptr<const platform::Image> quadrantImage(int side, platform::Pixel topLeft, platform::Pixel topRight,
                                                     platform::Pixel bottomLeft, platform::Pixel bottomRight);
std::string pngBytes(const platform::Image& image);

constexpr platform::Pixel kRed{255, 0, 0, 255};
constexpr platform::Pixel kGreen{0, 255, 0, 255};
constexpr platform::Pixel kBlue{0, 0, 255, 255};
constexpr platform::Pixel kWhite{255, 255, 255, 255};
constexpr platform::Pixel kClear{0, 0, 0, 0};

// Sets the screen's scale for a test's small surfaces. The engine reads the screen's scale once per
// process (its pixel grid); it is read here at the platform default first, so that the tests that run
// after this one in the same process still lay out on the grid they expect.
void setScreenScale(double scale);

// Whether each channel is within `tolerance` of the other's.
bool nearPixel(platform::Pixel a, platform::Pixel b, int tolerance = 3);

class CanvasTest : public scrolltest::ScrollerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct CanvasPage {
        Page page;
        std::shared_ptr<VLCanvasComponent> canvas;
        std::string id() const { return page.id(); }
    };
    // A page at `scale` points per page unit holding one "canvas" element (ref "canvas") of the given
    // size in page units at its top left, with the attributes and listeners given; its view is loaded.
    CanvasPage showCanvas(double width, double height, double scale = 1,
                          const platform::Value& attributes = platform::Value::dictionary(),
                          std::vector<std::string> events = {});
    // The page's "canvas" module, as the engine made it for the page.
    std::shared_ptr<VLCanvasModule> moduleOf(const CanvasPage& page);
    // A module method called as the page script calls it, then everything that follows run.
    void callModule(const CanvasPage& page, const std::string& method, platform::Value arguments);
    // One frame for the canvas of ref "canvas" through the module.
    void frame(const CanvasPage& page, platform::Value actions);
    // The pixel the canvas's layer shows at (x, y) of its framebuffer; clear before any frame.
    static platform::Pixel pixel(const CanvasPage& page, int x, int y);
    static bool hasContents(const CanvasPage& page);
    // A PNG file of the image in the test's allowed folder; answers its file URL.
    std::string writeImage(const std::string& name, const platform::Image& image);

    zevtest::TempDir dir_{"zev-canvas"};
};

// Draw actions as pages write them.
platform::Value action(const std::string& name, std::vector<platform::Value> arguments);
platform::Value numbers(std::vector<double> values);

} // namespace mediatest
