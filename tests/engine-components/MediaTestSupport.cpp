/*
 * Holds image downloads and resource requests until a test answers them, and builds pictures and
 * canvas pages to test with. Each incoming request is stored under a mutex with its completion or
 * delegate; a later release finds it, by index for images and by URL for resources, and calls back
 * outside the lock. Image answers run on the releasing thread, while resource answers are queued
 * on the main queue, which must run before their effects can be checked. Canvas tests show a page
 * first, then send frames through its module and read pixels from the layer's contents.
 */
#include "tests/engine-components/MediaTestSupport.h"

#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/loading/VLResourceRequestDelegate.h"
#include "engine/runtime/loading/VLResourceResponse.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/GLContext.h"
#include "platform/ui/Layer.h"

#include <cstdlib>
#include <fstream>

namespace mediatest {

using platform::Value;

// ---- Image loader -----------------------------------------------------------------------------------

class RecordedOperation : public VLImageOperationProtocol {
public:
    // The index names the call's place in calls_; it works as a key because calls are only
    // appended, never removed one by one.
    RecordedOperation(std::weak_ptr<RecordingImageLoader> loader, size_t index)
        : loader_(std::move(loader)), index_(index) {}
    // Only marks the record. The completion stays stored, so release() can still answer a
    // cancelled call.
    void cancel() override {
        if (auto loader = loader_.lock()) {
            std::lock_guard<std::mutex> lock(loader->mutex_);
            // install() may have emptied the list since this operation was handed out.
            if (index_ < loader->calls_.size()) {
                loader->calls_[index_].cancelled = true;
            }
        }
    }

private:
    std::weak_ptr<RecordingImageLoader> loader_;
    size_t index_;
};

std::shared_ptr<RecordingImageLoader> RecordingImageLoader::shared() {
    static auto loader = std::make_shared<RecordingImageLoader>();
    return loader;
}

void RecordingImageLoader::install() {
    {
        // The lock ends with this inner scope, so the registration below runs without mutex_ held.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    VLHandlerFactory::registerHandler<VLImgLoaderProtocol>(shared());
}

std::shared_ptr<VLImageOperationProtocol> RecordingImageLoader::downloadImageWithURL(const std::string& url,
                                                                                     const platform::Rect& imageFrame,
                                                                                     const Value& userInfo,
                                                                                     Completion completed) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({url, imageFrame, userInfo, std::move(completed), false});
    // Taken under the same lock as the push, so the index is that of this call even when downloads
    // arrive from several threads; the third call gets index 2.
    return std::make_shared<RecordedOperation>(shared(), calls_.size() - 1);
}

// Returns a copy, which stays stable while further downloads are recorded.
std::vector<RecordingImageLoader::Call> RecordingImageLoader::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// The completion is copied out under the lock and called after it is released: it may start or
// cancel a download, and both lock mutex_, which is not recursive. Because it is copied and not
// moved, the same call can be answered more than once. An index past the end is ignored.
void RecordingImageLoader::release(size_t index, std::shared_ptr<const platform::Image> image,
                                   const platform::Error& error) {
    Completion completed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= calls_.size()) {
            return;
        }
        completed = calls_[index].completed;
    }
    completed(std::move(image), error, true);
}

// ---- Resource handler -----------------------------------------------------------------------------

std::shared_ptr<HeldResourceHandler> HeldResourceHandler::install() {
    // A new handler for each installation, so its records start empty, unlike the image loader's,
    // which are cleared.
    auto handler = std::make_shared<HeldResourceHandler>();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(handler);
    return handler;
}

// Keeps the request and its delegate alive until they are taken. The URL also goes to requested_,
// which never shrinks, so requested() still lists requests that were answered long ago.
void HeldResourceHandler::sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                                      const std::shared_ptr<VLResourceRequestDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back({request, delegate});
    requested_.emplace_back(request->url().absoluteString(), request->type());
}

std::vector<std::pair<std::string, unsigned>> HeldResourceHandler::requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

// Moves the matching requests out in one locked step, so no request is answered twice. Two
// requests for one URL both come back, in the order they arrived; an unknown URL gives an empty
// vector.
std::vector<HeldResourceHandler::Held> HeldResourceHandler::take(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Held> taken;
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->request->url().absoluteString() == url) {
            taken.push_back(*it);
            // erase() already answers the element after the removed one; advancing again would
            // skip it.
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

bool HeldResourceHandler::release(const std::string& url, int status, const std::string& body) {
    std::vector<Held> taken = take(url);
    for (const Held& held : taken) {
        // The block runs after this method has returned, so it captures its own copies of the
        // request, status and body. It replays a load in order: response, data, finish. An empty
        // body still produces the data call, with no bytes.
        platform::DispatchQueue::main()->async([held, status, body] {
            held.delegate->requestDidReceiveResponse(
                held.request, VLResourceResponse::make(held.request->url(), status, "HTTP/1.1", {}));
            held.delegate->requestDidReceiveData(held.request, std::vector<uint8_t>(body.begin(), body.end()));
            held.delegate->requestDidFinishLoading(held.request);
        });
    }
    // True means that answers were queued, not that the delegates have received them.
    return !taken.empty();
}

bool HeldResourceHandler::fail(const std::string& url) {
    std::vector<Held> taken = take(url);
    for (const Held& held : taken) {
        // The error is the delegate's only callback here; no response, data or finish goes with
        // it.
        platform::DispatchQueue::main()->async([held] {
            held.delegate->requestDidFailWithError(held.request,
                                                   platform::Error::withDescription("test", -1, "refused"));
        });
    }
    return !taken.empty();
}

// ---- Pictures -------------------------------------------------------------------------------------

namespace {

// Bounds are not checked, so callers must keep x and y inside the bitmap. With four bytes to a
// pixel, x = 3 starts at byte 12 of its row.
void put(platform::Bitmap& bitmap, int x, int y, platform::Pixel p) {
    // ARGB32 rows hold blue, green, red, alpha; the colours here are opaque.
    uint8_t* at = bitmap.row(y) + x * 4;
    at[0] = p.blue;
    at[1] = p.green;
    at[2] = p.red;
    at[3] = p.alpha;
}

} // namespace

std::shared_ptr<const platform::Image> solidImage(int width, int height, platform::Pixel color) {
    platform::Bitmap bitmap(width, height, platform::PixelFormat::ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            put(bitmap, x, y, color);
        }
    }
    return platform::Image::fromBitmap(std::move(bitmap));
}

std::shared_ptr<const platform::Image> quadrantImage(int side, platform::Pixel topLeft, platform::Pixel topRight,
                                                     platform::Pixel bottomLeft, platform::Pixel bottomRight) {
    platform::Bitmap bitmap(side, side, platform::PixelFormat::ARGB32);
    // An odd side gives the extra row and column to the bottom and right: a side of 5 has half 2,
    // so the top left quadrant is 2 by 2 and the bottom right 3 by 3.
    const int half = side / 2;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            put(bitmap, x, y, y < half ? (x < half ? topLeft : topRight) : (x < half ? bottomLeft : bottomRight));
        }
    }
    return platform::Image::fromBitmap(std::move(bitmap));
}

std::string pngBytes(const platform::Image& image) {
    std::vector<uint8_t> data = image.pngData();
    // Built from the iterator range so that zero bytes inside the PNG data do not end the string.
    return std::string(data.begin(), data.end());
}

bool nearPixel(platform::Pixel a, platform::Pixel b, int tolerance) {
    // The int parameters let the difference go negative before abs. The limit is inclusive: with a
    // tolerance of 3, 252 matches 255 and 251 does not.
    auto close = [tolerance](int x, int y) { return std::abs(x - y) <= tolerance; };
    return close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue) && close(a.alpha, b.alpha);
}

// Gives the pair [name, [arguments]]; without arguments the inner array is still there, empty.
Value action(const std::string& name, std::vector<Value> arguments) {
    return Value::array({Value(name), Value::array(std::move(arguments))});
}

Value numbers(std::vector<double> values) {
    Value list = Value::array();
    for (double v : values) {
        list.asArray()->addObject(Value(v));
    }
    return list;
}

void setScreenScale(double scale) {
    // The result is dropped: the call counts only for happening before setScale.
    VLScreenScale();
    platform::Screen::main().setScale(scale);
}

// ---- Canvas fixture -------------------------------------------------------------------------------

void CanvasTest::SetUp() {
    // llvmpipe on the calling thread: repeatable, and clean under the sanitizers.
    setenv("LP_NUM_THREADS", "0", 1);
    // Runs after the variable is set, because llvmpipe reads its thread count when it starts up.
    ScrollerTest::SetUp();
    // Small surfaces: one pixel per point unless a test asks for more.
    setScreenScale(1);
    // writeImage() puts its files here, so the URLs it answers fall under an allowed root.
    VLResourceLoader::addAllowedFileRoot(dir_.path().string());
}

void CanvasTest::TearDown() {
    ScrollerTest::TearDown();
    // The current context belongs to the thread and not to the fixture, so it would otherwise
    // carry over into the next test.
    platform::GLContext::setCurrentContext(nullptr);
}

CanvasTest::CanvasPage CanvasTest::showCanvas(double width, double height, double scale, const Value& attributes,
                                              std::vector<std::string> events) {
    CanvasPage shown;
    shown.page = makePage(scale);
    // The root's height is divided by the scale so that it stays 812 points: at scale 2 it is 406
    // page units.
    render(shown.page, node("div", "_root", Value::dictionary({{"height", 812 / scale}}), Value::dictionary(), {},
                            {node("canvas", "canvas", Value::dictionary({{"width", width}, {"height", height}}),
                                  attributes, std::move(events))}));
    shown.canvas = std::dynamic_pointer_cast<VLCanvasComponent>(component(shown.page, "canvas"));
    // The cast leaves canvas null when the component is missing or of another type; pixel() and
    // hasContents() accept that.
    if (shown.canvas) {
        shown.canvas->view();
    }
    return shown;
}

std::shared_ptr<VLCanvasModule> CanvasTest::moduleOf(const CanvasPage& page) {
    return std::dynamic_pointer_cast<VLCanvasModule>(
        page.page.instance->moduleForClass(VLClassObject::named("VLCanvasModule")));
}

void CanvasTest::callModule(const CanvasPage& page, const std::string& method, Value arguments) {
    VLModuleMethod("canvas", method, arguments, Value::dictionary(), page.page.instance).invoke();
    // Pending work is run before returning, so a test can check the outcome on its next line.
    settle();
}

void CanvasTest::frame(const CanvasPage& page, Value actions) {
    callModule(page, "addDrawActions", Value::array({Value("canvas"), std::move(actions)}));
}

// A missing canvas, view or contents gives the default pixel, so a clear answer alone does not
// prove that a frame was drawn; hasContents() tells the two apart.
platform::Pixel CanvasTest::pixel(const CanvasPage& page, int x, int y) {
    auto view = page.canvas ? page.canvas->glkview() : nullptr;
    auto contents = view ? view->layer()->contents() : nullptr;
    return contents ? contents->bitmap().pixel(x, y) : platform::Pixel();
}

bool CanvasTest::hasContents(const CanvasPage& page) {
    auto view = page.canvas ? page.canvas->glkview() : nullptr;
    return view && view->layer()->contents() != nullptr;
}

std::string CanvasTest::writeImage(const std::string& name, const platform::Image& image) {
    const auto path = dir_.write(name, pngBytes(image));
    return platform::URL::fileURL(path.string()).absoluteString();
}

} // namespace mediatest
