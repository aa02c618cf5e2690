#pragma once
// The fixture of the text and rich-text tests: the runtime reset, the recording bridge manager, the core
// bridge, the component manager and the component families installed before the engine starts (so the
// engine's default table registers "text" and "richtext"), the system version and the system font family
// pinned, pages whose root view fills a window, pages built from element dictionaries through the real
// core, drawing a component into a small bitmap, and the stand-ins of the seams: a navigation handler
// that records pushes, an image loader whose answers the test releases, and a dark-scheme handler that
// inverts black.

#include "engine/component/image/VLImgLoaderProtocol.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/text/VLRichText.h"
#include "engine/components/text/VLTextComponent.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLNavigationProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/graphics/Bitmap.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class Window;
}

namespace texttest {

constexpr const char* kLatin = "DejaVu Sans";
constexpr const char* kCJK = "WenQuanYi Micro Hei";

// Records every push with its parameters; the other operations do nothing.
class RecordingNavigator : public VLNavigationProtocol {
public:
    std::shared_ptr<platform::NavigationController> navigationControllerOfContainer(const Container&) override {
        return nullptr;
    }
    void setNavigationBarHidden(bool, bool, const Container&) override {}
    void setNavigationBackgroundColor(const platform::Value&, const Container&) override {}
    void setNavigationItemWithParam(const platform::Value&, int64_t, Completion, const Container&) override {}
    void clearNavigationItemWithParam(const platform::Value&, int64_t, Completion, const Container&) override {}
    void pushViewControllerWithParam(const platform::Value& param, Completion, const Container&) override {
        pushes.push_back(param);
    }
    void popViewControllerWithParam(const platform::Value&, Completion, const Container&) override {}
    std::vector<platform::Value> pushes;
};

// Keeps every request; the test answers one with a picture when it chooses.
class HeldImageLoader : public VLImgLoaderProtocol {
public:
    struct Request {
        std::string url;
        platform::Rect frame;
        Completion completion;
    };
    std::shared_ptr<VLImageOperationProtocol> downloadImageWithURL(const std::string& url,
                                                                   const platform::Rect& imageFrame,
                                                                   const platform::Value& userInfo,
                                                                   Completion completed) override;
    std::vector<Request> requests() const;
    size_t requestCount() const;
    // Answers the request with a picture of one colour of the request's size (from the asking thread).
    void release(size_t index, const platform::Color& color);

private:
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

// Inverts black to the colour the test names and keeps every other colour.
class InvertingDarkScheme : public VLDarkSchemeProtocol {
public:
    explicit InvertingDarkScheme(platform::Color black) : black_(black) {}
    bool defaultInvertValueForRootComponent() override { return false; }
    void configureView(const std::shared_ptr<platform::View>&, const std::shared_ptr<VLComponent>&) override {}
    platform::Value getInvertedColorFor(const platform::Value& color, int64_t scene,
                                        const platform::Value& defaultColor) override;
    std::vector<int64_t> scenes() const;

private:
    platform::Color black_;
    mutable std::mutex mutex_;
    std::vector<int64_t> scenes_;
};

// A "text" component that counts its repaints and its line-path measures.
class CountingText : public VLTextComponent {
public:
    void setNeedsRepaint() override;
    platform::Size calculateTextHeightWithWidth(double width) override;
    static std::atomic<int>& repaints();
    static std::atomic<int>& measures();
};

class TextTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct Page {
        std::shared_ptr<VLSDKInstance> instance;
        std::shared_ptr<VLComponentManager> manager;
        std::string id() const { return instance->instanceId(); }
    };
    // A 375 × 812 page in the window at `scale` points per page unit.
    Page makePage(double scale = 1);

    static platform::Value node(const std::string& type, const std::string& ref,
                                const platform::Value& style = platform::Value::dictionary(),
                                const platform::Value& attr = platform::Value::dictionary(),
                                std::vector<std::string> events = {}, std::vector<platform::Value> children = {});
    // A body of the page's width holding the elements.
    static platform::Value body(std::vector<platform::Value> children, double width = 375);
    // Builds the page from the body through the core, lays it out and runs what reached the main thread.
    void render(const Page& page, const platform::Value& body);
    void flush(const Page& page);
    std::shared_ptr<VLComponent> component(const Page& page, const std::string& ref);
    std::shared_ptr<VLTextComponent> text(const Page& page, const std::string& ref);
    std::shared_ptr<VLRichText> richText(const Page& page, const std::string& ref);
    // Element commands as the page script sends them, then a flush.
    void updateAttributes(const Page& page, const std::string& ref, const platform::Value& attributes);
    void updateStyles(const Page& page, const std::string& ref, const platform::Value& styles);
    void addElement(const Page& page, const std::string& parentRef, const platform::Value& element);
    void removeElement(const Page& page, const std::string& ref);
    static void onComponentThread(const std::function<void()>& block);
    // The component's measure block at a width (NaN: unconstrained), on the component thread.
    static platform::Size measure(const std::shared_ptr<VLComponent>& component, double width);

    // The text component drawn into a bitmap of its frame's size at scale 1 (drawing as the display
    // pipeline does, on main).
    platform::Bitmap drawn(const std::shared_ptr<VLTextComponent>& component);
    // The rich text's view drawn into a bitmap of its size at scale 1.
    platform::Bitmap drawn(const std::shared_ptr<VLRichText>& component);

    // The events of that type the page received, in order.
    std::vector<platform::Value> sent(const std::string& type) const;

    vltest::LogCapture& log() { return *log_; }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<RecordingNavigator> navigator_;
    std::shared_ptr<HeldImageLoader> loader_;

private:
    std::unique_ptr<vltest::LogCapture> log_;
    std::vector<Page> pages_;
};

// Pixel helpers: the box of the pixels that match, and counts.
struct Box {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    bool empty() const { return maxX < 0; }
    int width() const { return empty() ? 0 : maxX - minX + 1; }
    int height() const { return empty() ? 0 : maxY - minY + 1; }
};
using PixelTest = std::function<bool(const platform::Pixel&)>;
Box boxOf(const platform::Bitmap& bitmap, const PixelTest& match, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);
int countOf(const platform::Bitmap& bitmap, const PixelTest& match);
bool isInk(const platform::Pixel& pixel);
bool isRed(const platform::Pixel& pixel);

} // namespace texttest
