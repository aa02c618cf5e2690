#include "tests/engine-components/TextTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/text/VLRichTextView.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/module/VLClassObject.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <algorithm>

namespace texttest {

using platform::Value;

std::shared_ptr<VLImageOperationProtocol> HeldImageLoader::downloadImageWithURL(const std::string& url,
                                                                                const platform::Rect& imageFrame,
                                                                                const Value&, Completion completed) {
    // The completion is stored and not called, so the image stays pending until release. The null
    // return means the caller gets no operation object to hold on to.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({url, imageFrame, std::move(completed)});
    return nullptr;
}

std::vector<HeldImageLoader::Request> HeldImageLoader::requests() const {
    // Returns a copy made under the lock, so a test can walk through it while new requests arrive.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t HeldImageLoader::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

void HeldImageLoader::release(size_t index, const platform::Color& color) {
    // The request is copied under the lock, but its completion runs after the lock is given up. A
    // completion that asks for another image comes back into downloadImageWithURL, which would
    // deadlock on this mutex if it were still held. The request stays in the list, so later
    // indexes do not shift, and an index out of range throws from at().
    Request request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request = requests_.at(index);
    }
    auto context = platform::BitmapContext::create(request.frame.size, 1);
    context->setFillColor(color);
    context->fillRect(platform::Rect(platform::Point(), request.frame.size));
    request.completion(context->image(), platform::Error(), true);
}

Value InvertingDarkScheme::getInvertedColorFor(const Value& color, int64_t scene, const Value& defaultColor) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The scene is noted before the colour is looked at, so scenes() also lists the requests
        // that changed nothing.
        scenes_.push_back(scene);
    }
    // A value that holds no colour gives a null handle and falls through to the default. The whole
    // rgba is compared, so black with another alpha is not inverted. What comes back for other
    // colours is the caller's default, not the colour that was passed in.
    auto given = color.asHandle<platform::Color>();
    if (given && given->rgba() == platform::Color::black().rgba()) {
        return Value::handle(std::make_shared<platform::Color>(black_), "UIColor");
    }
    return defaultColor;
}

std::vector<int64_t> InvertingDarkScheme::scenes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scenes_;
}

void CountingText::setNeedsRepaint() {
    // Counts the request and then hands it on, so the component still repaints as an ordinary text
    // does. Leaving out the base call would make the tests watch a component that never updates.
    ++repaints();
    VLTextComponent::setNeedsRepaint();
}

platform::Size CountingText::calculateTextHeightWithWidth(double width) {
    ++measures();
    return VLTextComponent::calculateTextHeightWithWidth(width);
}

// One count for all instances in the process, so a test with several counting texts sees their
// sum. It is atomic because measuring happens on the component thread while the test reads from
// its own.
std::atomic<int>& CountingText::repaints() {
    static std::atomic<int> count{0};
    return count;
}

std::atomic<int>& CountingText::measures() {
    static std::atomic<int> count{0};
    return count;
}

// The order matters: the old state is cleared first, then the device is pinned, then the engine is
// installed and started, and only then are handlers, window and pages added. A reset placed later
// would wipe out what had just been installed.
void TextTest::SetUp() {
    // The process's own bridge manager is made once; the recording one replaces it in the slot.
    VLSDKManager::bridgeMgr();
    vltest::resetRuntimeForTesting();
    ResetConvertersForTesting();
    VLRichText::resetHandlersForTesting();
    log_ = std::make_unique<vltest::LogCapture>();
    // The screen's size and scale fix the pixel grid that measured sizes are rounded to, so the
    // results do not depend on the machine running the tests.
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    platform::Device::current().setSystemVersion("16.0");
    // Texts that name no font family fall back to the system's, so pinning it gives them known
    // metrics too.
    platform::Font::setSystemFamily(kLatin);
    platform::MenuController::shared().reset();
    platform::Pasteboard::general().clear();
    CountingText::repaints() = 0;
    CountingText::measures() = 0;
    bridge_ = vltest::FakeBridgeManager::install();
    // As start-up does: the components' bridges and converters in the runtime's slots, the component
    // classes, then the engine, whose default table finds them by name.
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLComponentManager::install();
    VLEngineComponents::install();
    VLSDKEngine::initSDKEnvironment();
    // This only makes the class known by name. "text" keeps its ordinary class until a test
    // registers "CountingText" for it, so the other tests are not affected.
    VLClassObject::registerClass<CountingText>("CountingText", "VLTextComponent");
    navigator_ = std::make_shared<RecordingNavigator>();
    loader_ = std::make_shared<HeldImageLoader>();
    VLSDKEngine::registerHandler<VLNavigationProtocol>(navigator_);
    VLSDKEngine::registerHandler<VLImgLoaderProtocol>(loader_);
    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();
}

void TextTest::TearDown() {
    // Pages are unloaded and closed on the component thread, where their elements were built,
    // while their instances are still held by pages_. The main loop is settled before those
    // references go, so that work posted by the unload still finds its page.
    for (const auto& page : pages_) {
        onComponentThread([&] {
            page.manager->unload();
            VellCore::RenderManager::GetInstance().ClosePage(page.id());
        });
    }
    settle();
    pages_.clear();
    window_.reset();
    // Settled a second time for whatever the release of the pages and the window has put on the
    // main loop, before the shared state is reset.
    settle();
    platform::MenuController::shared().reset();
    log_.reset();
    VLRichText::resetHandlersForTesting();
    vltest::resetRuntimeForTesting();
    bridge_.reset();
}

TextTest::Page TextTest::makePage(double scale) {
    Page page;
    page.instance = VLSDKInstance::create();
    page.instance->storeFrame(platform::Rect(0, 0, 375, 812));
    page.instance->storeScreenSize(platform::Size(375, 812));
    // The viewport is the page's width in page units: a scale of 0.5 gives 375 / 0.5 = 750 units
    // across 375 points, so a font size of 64 shows at 32 points.
    page.instance->setViewportWidth(375 / scale);
    page.manager = std::dynamic_pointer_cast<VLComponentManager>(page.instance->componentManager());
    auto root = platform::View::create(platform::Rect(0, 0, 375, 812));
    page.instance->setRootView(root);
    window_->addSubview(root);
    // An empty synchronous block acts as a barrier: it returns once the component thread has got
    // through the work that setting up the instance queued before it.
    onComponentThread([] {});
    // The stored copy shares the instance and manager with the one returned, which is how TearDown
    // can close pages the test itself has forgotten.
    pages_.push_back(page);
    return page;
}

Value TextTest::node(const std::string& type, const std::string& ref, const Value& style, const Value& attr,
                     std::vector<std::string> events, std::vector<Value> children) {
    Value eventList = Value::array();
    for (const auto& name : events) {
        eventList.asArray()->addObject(name);
    }
    return Value::dictionary({{"type", type},
                              {"ref", ref},
                              {"style", style},
                              {"attr", attr},
                              {"event", eventList},
                              {"children", Value::array(std::move(children))}});
}

Value TextTest::body(std::vector<Value> children, double width) {
    // Aligning to the start lets each child keep its measured width; stretched children would all
    // be as wide as the body. The width is in page units, so the default of 375 covers 187.5
    // points on a page of scale 0.5.
    return node("div", "_root", Value::dictionary({{"width", width}, {"alignItems", "flex-start"}}),
                Value::dictionary(), {}, std::move(children));
}

void TextTest::render(const Page& page, const Value& body) {
    // Both calls share one block, so no other work on the component thread can come between
    // creating the body and finishing it.
    onComponentThread([&] {
        VLCoreBridge::callCreateBody(page.id(), body);
        VLCoreBridge::callCreateFinish(page.id());
    });
    flush(page);
}

void TextTest::flush(const Page& page) {
    // Layout is driven by calling the display link handler by hand, without waiting for a real
    // frame. One round may not be enough, since work run on the main loop can ask the component
    // thread for more; three rounds give such follow-ups time to finish.
    for (int i = 0; i < 3; ++i) {
        onComponentThread([&] { page.manager->handleDisplayLink(); });
        settle();
    }
}

std::shared_ptr<VLComponent> TextTest::component(const Page& page, const std::string& ref) {
    std::shared_ptr<VLComponent> found;
    // The manager is asked on its own thread. An unknown reference leaves the result null, and
    // text() and richText() also return null for a component of another type.
    onComponentThread([&] { found = page.manager->vlComponentForRef(ref); });
    return found;
}

std::shared_ptr<VLTextComponent> TextTest::text(const Page& page, const std::string& ref) {
    return std::dynamic_pointer_cast<VLTextComponent>(component(page, ref));
}

std::shared_ptr<VLRichText> TextTest::richText(const Page& page, const std::string& ref) {
    return std::dynamic_pointer_cast<VLRichText>(component(page, ref));
}

void TextTest::updateAttributes(const Page& page, const std::string& ref, const Value& attributes) {
    onComponentThread([&] { VLCoreBridge::callUpdateAttrs(page.id(), ref, attributes); });
    flush(page);
}

void TextTest::updateStyles(const Page& page, const std::string& ref, const Value& styles) {
    onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, styles); });
    flush(page);
}

void TextTest::addElement(const Page& page, const std::string& parentRef, const Value& element) {
    onComponentThread([&] { VLCoreBridge::callAddElement(page.id(), parentRef, element, -1); });
    flush(page);
}

void TextTest::removeElement(const Page& page, const std::string& ref) {
    onComponentThread([&] { VLCoreBridge::callRemoveElement(page.id(), ref); });
    flush(page);
}

void TextTest::onComponentThread(const std::function<void()>& block) {
    // Waits for the block to finish. The helpers rely on this when they capture locals by
    // reference and read the result on the next line.
    VLPerformBlockSyncOnComponentThread(block);
}

platform::Size TextTest::measure(const std::shared_ptr<VLComponent>& component, double width) {
    platform::Size size;
    onComponentThread([&] {
        // A component without a measure block gives the default size, which looks the same as a
        // measured size of nothing. The NaN height leaves the height unconstrained.
        if (auto block = component->measureBlock()) {
            size = block(width, std::numeric_limits<double>::quiet_NaN());
        }
    });
    return size;
}

platform::Bitmap TextTest::drawn(const std::shared_ptr<VLTextComponent>& component) {
    // The bitmap takes its size from the laid-out frame, so the page has to be rendered before
    // drawing.
    const platform::Rect bounds(platform::Point(), component->calculatedFrame().size);
    auto context = platform::BitmapContext::create(bounds.size, 1);
    // Without a context, the answer is an empty bitmap, in which the pixel helpers find no match.
    if (!context) {
        return {};
    }
    component->drawTextWithContext(*context, bounds, component->padding());
    // The main loop is settled before the bitmap is read, so work that drawing has put there is
    // done by then.
    settle();
    return context->bitmap();
}

platform::Bitmap TextTest::drawn(const std::shared_ptr<VLRichText>& component) {
    auto view = component->textView();
    // A rich text is drawn through its view, so the bounds come from the view and not from the
    // calculated frame used for plain texts.
    const platform::Rect bounds = view->bounds();
    auto context = platform::BitmapContext::create(bounds.size, 1);
    if (!context) {
        return {};
    }
    view->draw(*context, bounds);
    return context->bitmap();
}

std::vector<Value> TextTest::sent(const std::string& type) const {
    std::vector<Value> result;
    for (const Value& event : bridge_->events()) {
        if (event["type"].stringValue() == type) {
            result.push_back(event);
        }
    }
    return result;
}

Box boxOf(const platform::Bitmap& bitmap, const PixelTest& match, int x0, int y0, int x1, int y1) {
    Box box;
    // The right and bottom limits are exclusive, and a negative one means the bitmap's edge.
    // Limits beyond the bitmap are cut back, so no pixel outside it is read.
    x1 = x1 < 0 ? bitmap.width() : std::min(x1, bitmap.width());
    y1 = y1 < 0 ? bitmap.height() : std::min(y1, bitmap.height());
    for (int y = std::max(0, y0); y < y1; ++y) {
        for (int x = std::max(0, x0); x < x1; ++x) {
            if (match(bitmap.pixel(x, y))) {
                // The box includes its outermost pixels: matches from x = 3 to x = 7 give a width
                // of 7 - 3 + 1 = 5. With no match maxX stays at -1, which is what Box::empty()
                // tests.
                box.minX = std::min(box.minX, x);
                box.minY = std::min(box.minY, y);
                box.maxX = std::max(box.maxX, x);
                box.maxY = std::max(box.maxY, y);
            }
        }
    }
    return box;
}

int countOf(const platform::Bitmap& bitmap, const PixelTest& match) {
    int count = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            count += match(bitmap.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

bool isInk(const platform::Pixel& pixel) {
    // The threshold leaves out the faint pixels at the smoothed edges of glyphs, so a box of ink
    // may be slightly tighter than everything that was touched.
    return pixel.alpha > 100;
}

bool isRed(const platform::Pixel& pixel) {
    // Uses the same alpha limit as isInk, so a red pixel counts as ink too. Red 200 with green and
    // blue at 40 passes; black text fails on red and white fails on green.
    return pixel.alpha > 100 && pixel.red > 150 && pixel.green < 90 && pixel.blue < 90;
}

} // namespace texttest
