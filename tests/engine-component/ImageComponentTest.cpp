// The "image" component through the real core, views and update queue: when and what it asks its loader
// (a fake that holds its completions until the test answers), what reaches the view and the "load" event,
// the view-setting path, save: and the size statistics; the default loader's choice between the
// container's facade and the image kit; and a picture served on loopback shown in a window snapshot.

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/image/VLImageComponent.h"
#include "engine/component/image/VLImgLoaderDefaultImpl.h"
#include "engine/component/image/VLImgLoaderProtocol.h"
#include "engine/component/image/kit/VLImageKit.h"
#include "engine/runtime/handler/VLApmProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/loading/VLURLRewriteDefaultImpl.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Window.h"
#include "tests/engine-component/ComponentProbe.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeContainerFacade.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"

#include <fstream>
#include <gmock/gmock.h>

namespace comptest {
namespace {

using platform::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Draws at scale 1, so pixels and points agree and a 3 x 2 picture has a natural width of 3. Each
// call makes a new object, and the tests tell pictures apart by pointer, not by colour.
std::shared_ptr<const platform::Image> solidImage(int width, int height, const platform::Color& color) {
    auto context = platform::BitmapContext::create(platform::Size{double(width), double(height)}, 1);
    context->setFillColor(color);
    context->fillRect(platform::Rect(0, 0, width, height));
    return context->image();
}

// The string is built from iterators because PNG data contains zero bytes, at which a C-string
// conversion would stop.
std::string pngOf(int width, int height, const platform::Color& color) {
    std::vector<uint8_t> bytes = solidImage(width, height, color)->pngData();
    return std::string(bytes.begin(), bytes.end());
}

// Records the events the image fires (the page would receive them through the bridge).
class RecordingImage : public VLImageComponent {
public:
    // The base method is not called, so nothing fired here goes on to the bridge. The end-to-end
    // test registers the plain component for that reason.
    void fireEvent(const std::string& name, const Value& params) override {
        std::lock_guard lock(mutex());
        fired().push_back(Value::dictionary({{"type", name}, {"params", params}}));
    }
    // Copies out the parameters of the "load" events in firing order. The copy is made under the
    // lock, so callers may index it while further events arrive.
    static std::vector<Value> loads() {
        std::lock_guard lock(mutex());
        std::vector<Value> out;
        for (const Value& event : fired()) {
            if (event["type"].stringValue() == "load") {
                out.push_back(event["params"]);
            }
        }
        return out;
    }
    // The list is static and outlives a test, so SetUp empties it. Tests that wait for "some load
    // event" also call this between cases, or an earlier event would end the wait.
    static void clear() {
        std::lock_guard lock(mutex());
        fired().clear();
    }

private:
    // Static storage, because the factory creates the components and a test reads the events
    // without holding one. Images of all pages therefore write into the same list.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Value>& fired() {
        static std::vector<Value> list;
        return list;
    }
};

// A loader that records what it is asked and answers only when the test says so.
class FakeLoader : public VLImgLoaderProtocol {
public:
    // One held request. The flag is shared with the handle returned to the component, which lets a
    // test see a cancellation after the fact.
    struct Download {
        std::string url;
        platform::Rect frame;
        Value userInfo;
        Completion completion;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    // One view-setting request. Of the progress callback only its presence is kept: the tests use
    // it to tell the first load of the main picture, which has one, from a placeholder or a
    // repeated load, which have none.
    struct SetView {
        std::shared_ptr<platform::ImageView> view;
        std::string url;
        Value options;
        bool hasProgress = false;
        SetImageCompletion completion;
    };
    // Cancelling only raises the flag. The recorded completion stays callable, which is how a test
    // can finish a load that has already been superseded.
    class Handle : public VLImageOperationProtocol {
    public:
        explicit Handle(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
        void cancel() override { flag_->store(true); }

    private:
        std::shared_ptr<std::atomic<bool>> flag_;
    };

    explicit FakeLoader(bool viewSetting) : viewSetting_(viewSetting) {}
    // Gives the same reply for whichever operation is asked about. True puts the component on the
    // view-setting path, where requests land in sets_; false puts it on the queue path, where they
    // land in downloads_.
    bool answers(Operation) const override { return viewSetting_; }
    std::shared_ptr<VLImageOperationProtocol> downloadImageWithURL(const std::string& url, const platform::Rect& frame,
                                                                   const Value& userInfo,
                                                                   Completion completed) override {
        // The record and the handle own this flag together, so it stays valid whichever of them
        // goes first.
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        downloads_.push_back({url, frame, userInfo, std::move(completed), flag});
        return std::make_shared<Handle>(flag);
    }
    void setImageViewWithURL(const std::shared_ptr<platform::ImageView>& view, const std::optional<platform::URL>& url,
                             std::shared_ptr<const platform::Image>, const Value& options, Progress progress,
                             SetImageCompletion completed) override {
        // A missing URL is recorded as empty text, and the placeholder image argument is dropped.
        // No handle is returned here, so unlike a download this request has no cancelled flag to
        // inspect.
        std::lock_guard lock(mutex_);
        sets_.push_back({view, url ? url->absoluteString() : "", options, bool(progress), std::move(completed)});
    }
    // Returns a copy, so a test can call a recorded completion without holding the mutex. A
    // completion may lead to a further request, which takes the same non-recursive mutex.
    std::vector<Download> downloads() const {
        std::lock_guard lock(mutex_);
        return downloads_;
    }
    std::vector<std::string> downloadURLs() const {
        std::vector<std::string> urls;
        for (const auto& download : downloads()) {
            urls.push_back(download.url);
        }
        return urls;
    }
    std::vector<SetView> sets() const {
        std::lock_guard lock(mutex_);
        return sets_;
    }
    // A view-setting load ends as such a loader ends it: the picture set into the view, then the completion.
    void finishSet(size_t index, std::shared_ptr<const platform::Image> image, const platform::Error& error = {}) {
        // Works on a copy because the completion can make the component set another picture at
        // once. That call locks the mutex and appends to sets_, which could move the entry in use.
        // An index out of range throws from at().
        SetView set = sets().at(index);
        // A failed load passes no picture, and the view then keeps what it shows.
        if (image && set.view) {
            set.view->setImage(image);
        }
        if (set.completion) {
            set.completion(image, error, 0, platform::URL::make(set.url));
        }
    }

private:
    const bool viewSetting_;
    mutable std::mutex mutex_;
    std::vector<Download> downloads_;
    std::vector<SetView> sets_;
};

// Points per page unit on the fixture's screen (390 points wide upright, pages 750 units wide).
constexpr double kPoint = 390.0 / 750;
// In points this is 104 x 52, as one page unit is 390 / 750 = 0.52 points.
const Value kImageStyle = Value::dictionary({{"width", 200}, {"height", 100}});

// The description given here is the text a failed "load" event is expected to carry as its
// errorDesc.
platform::Error notFound() {
    return platform::Error::withDescription("test", 404, "not found");
}

// Runs the image component inside a real page with a recording subclass in its place. A test
// installs a loader, renders one image with the ref "img", answers the held requests and then
// looks at the view and the recorded events. The loader must be installed before the render, since
// the render may already ask it.
class ImageComponentTest : public ComponentBaseTest {
protected:
    void SetUp() override {
        ComponentBaseTest::SetUp();
        // The event list, the photo album, the image kit and the component's loader are shared by
        // the whole process, so each test begins by resetting them.
        RecordingImage::clear();
        platform::PhotoAlbum::resetForTesting();
        VLImageKit::resetForTesting();
        VLImageComponent::resetImageLoaderForTesting();
        // The base class is installed before the recording one, which names it as its parent. The
        // factory is then pointed at the recording class, so an "image" element in a rendered page
        // becomes a RecordingImage.
        VLImageComponent::install();
        VLClassObject::registerClass<RecordingImage>("RecordingImage", "VLImageComponent");
        VLComponentFactory::registerComponent("image", "RecordingImage", Value::dictionary());
    }
    void TearDown() override {
        // The base teardown comes first, while the loader, kit and album are still as the test
        // left them; the shared state is reset after it.
        ComponentBaseTest::TearDown();
        VLImageComponent::resetImageLoaderForTesting();
        VLImageKit::resetForTesting();
        platform::PhotoAlbum::resetForTesting();
    }

    // Choosing viewSetting chooses the component's path for the whole test: false for downloads
    // that the component places into the view, true for requests that hand the view to the loader.
    std::shared_ptr<FakeLoader> installLoader(bool viewSetting = false) {
        auto loader = std::make_shared<FakeLoader>(viewSetting);
        VLHandlerFactory::registerHandler<VLImgLoaderProtocol>(loader);
        return loader;
    }
    // A page whose body holds one image of 200 × 100 page units unless styled otherwise.
    Page renderImage(const Value& attributes, const Value& style = kImageStyle,
                     const std::function<void(const Page&)>& beforeRender = nullptr,
                     const std::vector<std::string>& events = {}) {
        Page page = makeViewPage();
        // Runs after the page exists but before the image does, so a scheme name or script URL set
        // here already applies when the image first works out its source.
        if (beforeRender) {
            beforeRender(page);
        }
        Value img = element("image", "img", style, {}, attributes);
        Value names = Value::array();
        for (const std::string& name : events) {
            names.asArray()->addObject(name);
        }
        // Listeners written into the element exist from the start. This matters for a source that
        // fails at once, whose event could fire before a listener added later by listenToLoad.
        img.asDictionary()->setObject(names, "event");
        render(page, element("div", "root", Value::dictionary({{"width", 750}, {"height", 1000}}), {img}));
        return page;
    }
    // Gives null when the "image" element was made from another class, as in the end-to-end test.
    std::shared_ptr<RecordingImage> image(const Page& page) {
        return std::dynamic_pointer_cast<RecordingImage>(component(page, "img"));
    }
    // The block is queued rather than called, and settle then lets it and what it queued run, so
    // callers can assert directly afterwards.
    void onMain(const std::function<void()>& block) {
        platform::DispatchQueue::main()->async(block);
        settle();
    }
    void updateAttributes(const Page& page, const Value& attributes) {
        onComponentThread([&] { VLCoreBridge::callUpdateAttrs(page.id(), "img", attributes); });
        flush(page);
    }
    // Adds the listener after the render. That is early enough with the fake loader, because no
    // load can finish before the test answers it.
    void listenToLoad(const Page& page) {
        auto img = image(page);
        onMain([img] { img->_addEventOnMainThread("load"); });
    }
    // Waits for at least this many requests. Tests that care about the exact number compare the
    // size or the list of URLs as well.
    bool waitForDownloads(const FakeLoader& loader, size_t count) {
        return pumpUntil([&] { return loader.downloads().size() >= count; });
    }
    // Answers a held download from another thread, as loaders do, and lets the hop to main run.
    void answer(const FakeLoader& loader, size_t index, std::shared_ptr<const platform::Image> picture,
                const platform::Error& error = {}) {
        FakeLoader::Download download = loader.downloads().at(index);
        // Capturing by reference is sound because the thread is joined before the locals go out of
        // scope. After the join the completion has returned, and only the work it queued is left
        // for settle.
        std::thread([&] { download.completion(picture, error, true); }).join();
        settle();
    }
    // Null stands both for a view that shows nothing and for one that is not an image view.
    static std::shared_ptr<const platform::Image> shown(const std::shared_ptr<RecordingImage>& img) {
        auto view = std::dynamic_pointer_cast<platform::ImageView>(img->view());
        return view ? view->image() : nullptr;
    }
};

TEST_F(ImageComponentTest, AZeroSizeViewLoadsNothingUntilLayoutGivesItASize) {
    auto loader = installLoader();
    Page page = renderImage(Value::dictionary({{"src", " http://pics.test/a.png\n"}}),
                            Value::dictionary({{"width", 0}, {"height", 0}}));
    // Gives a premature request time to show up before its absence is checked. The pending flag
    // below then shows that the load was put off, not dropped.
    settle();
    EXPECT_TRUE(loader->downloads().empty());
    EXPECT_TRUE(image(page)->shouldUpdateImage());

    onComponentThread([&] {
        VLCoreBridge::callUpdateStyle(page.id(), "img", Value::dictionary({{"width", 200}, {"height", 100}}));
    });
    flush(page);
    ASSERT_TRUE(waitForDownloads(*loader, 1));
    const FakeLoader::Download first = loader->downloads()[0];
    EXPECT_EQ(first.url, "http://pics.test/a.png") << "the source is trimmed";
    // 200 x 100 page units times 0.52 is a frame of 104 x 52 points, so the loader is told the
    // laid-out size and not the style's numbers.
    EXPECT_EQ(first.frame.size, (platform::Size{200 * kPoint, 100 * kPoint}));
    // The element sets neither quality nor sharpness, so these are the values passed on when the
    // attributes are absent.
    EXPECT_EQ(first.userInfo["imageQuality"].integerValue(), 3);
    EXPECT_EQ(first.userInfo["imageSharp"].integerValue(), 0);
    EXPECT_EQ(first.userInfo["instanceId"].stringValue(), page.id());
    // Making the request clears the pending flag that was still set while the view had no size.
    EXPECT_FALSE(image(page)->shouldUpdateImage());
}

TEST_F(ImageComponentTest, TheSchemeChoosesTheSourceAndASwitchReloadsOnlyWithSchemeSources) {
    // The last field counts all downloads of the case, the one before the switch included. So 1
    // means that the switch reloads nothing.
    struct Case {
        const char* name;
        Value attributes;
        const char* darkChoice;
        size_t downloadsAfterSwitch;
    };
    // The page starts dark. With a dark source there is one download before the switch and one
    // after it, 2 in all. With only a plain source the switch changes nothing and the count stays
    // 1. A light placeholder makes the switch add two requests, which gives 3.
    const Case cases[] = {
        {"dark source set", Value::dictionary({{"src", "plain.png"}, {"darkSchemeSrc", "dark.png"}}), "dark.png", 2},
        {"no dark source", Value::dictionary({{"src", "plain.png"}}), "plain.png", 1},
        {"only a light placeholder", Value::dictionary({{"src", "plain.png"}, {"lightSchemePlaceholder", "lp.png"}}),
         "plain.png", 3},
    };
    for (const Case& c : cases) {
        // A new loader for each case makes the counts start from zero.
        VLImageComponent::resetImageLoaderForTesting();
        auto loader = installLoader();
        Page page = renderImage(c.attributes, Value::dictionary({{"width", 200}, {"height", 100}}),
                                [](const Page& p) { p.instance->storeSchemeName("dark"); });
        ASSERT_TRUE(waitForDownloads(*loader, 1)) << c.name;
        EXPECT_EQ(loader->downloads().back().url, c.darkChoice) << c.name;

        auto img = image(page);
        // The page's scheme is stored before the component is told, so a lookup through the page
        // during the call already finds the new name.
        page.instance->storeSchemeName("light");
        onMain([img] { img->schemeDidChange("light"); });
        // The result of this wait is not checked. The exact comparison below reports too few
        // downloads as well as too many.
        pumpUntil([&] { return loader->downloads().size() >= c.downloadsAfterSwitch; }, 1);
        EXPECT_EQ(loader->downloads().size(), c.downloadsAfterSwitch) << c.name;
    }
}

TEST_F(ImageComponentTest, TheFilterGivesTheLastBlurRadius) {
    struct Case {
        const char* filter;
        double radius;
    };
    // The unit may be missing and letter case does not matter. With two blur functions the later
    // one wins, so 3 followed by 9 gives 9. "blur(px)" holds no number and leaves the 5 set at
    // creation.
    const Case cases[] = {
        {"blur(12px)", 12},  {"blur(12)", 12}, {"BLUR(7PX)", 7}, {"blur(3px) brightness(2) blur(9px)", 9},
        {"grayscale(1)", 5}, // no blur function: the radius stays
        {"blur(px)", 5},
    };
    for (const Case& c : cases) {
        // The radius needs no page, so the component is created directly, with a null instance.
        // Starting from 5 rather than 0 lets the cases tell a kept radius from a reset one.
        auto img = std::make_shared<VLImageComponent>();
        img->initWithRef("r", "image", Value::dictionary({{"filter", "blur(5px)"}}), Value::dictionary(),
                         Value::array(), nullptr);
        ASSERT_EQ(img->blurRadius(), 5);
        img->updateStyles(Value::dictionary({{"filter", c.filter}}));
        EXPECT_EQ(img->blurRadius(), c.radius) << c.filter;
    }
}

TEST_F(ImageComponentTest, TheSameSourceDoesNothingAndANewOneClearsTheViewAtOnce) {
    auto loader = installLoader();
    Page page = renderImage(Value::dictionary({{"src", "a.png"}}));
    ASSERT_TRUE(waitForDownloads(*loader, 1));
    auto picture = solidImage(4, 4, platform::Color::blue());
    answer(*loader, 0, picture);
    auto img = image(page);
    EXPECT_EQ(shown(img), picture);
    EXPECT_TRUE(img->imageDownloadFinish());

    updateAttributes(page, Value::dictionary({{"src", "a.png"}}));
    // Waits for a second download that must not come. The limit keeps the wait short, and the size
    // check below gives the verdict.
    pumpUntil([&] { return loader->downloads().size() > 1; }, 1);
    EXPECT_EQ(loader->downloads().size(), 1u);
    EXPECT_EQ(shown(img), picture);

    updateAttributes(page, Value::dictionary({{"src", "b.png"}}));
    // Has to be checked before waiting for the second download. At this point b.png has not been
    // answered, so an empty view can only come from the source change itself.
    EXPECT_EQ(shown(img), nullptr) << "cleared before the new picture arrives";
    // The finished flag belongs to the current source: it was true for a.png and goes back to
    // false when b.png replaces it.
    EXPECT_FALSE(img->imageDownloadFinish());
    ASSERT_TRUE(waitForDownloads(*loader, 2));
    EXPECT_EQ(loader->downloads()[1].url, "b.png");
}

TEST_F(ImageComponentTest, APlaceholderArrivingAfterTheMainPictureIsNotShown) {
    auto loader = installLoader();
    Page page = renderImage(Value::dictionary({{"src", "main.png"}, {"placeholder", "hold.png"}}));
    ASSERT_TRUE(waitForDownloads(*loader, 2));
    // The order matters to the rest of the test: index 0 is the placeholder and index 1 the main
    // picture.
    EXPECT_THAT(loader->downloadURLs(), ElementsAre("hold.png", "main.png"));
    EXPECT_FALSE(loader->downloads()[0].userInfo["imageQuality"]) << "the placeholder carries the page only";

    auto main = solidImage(4, 4, platform::Color::blue());
    // Answered in reverse order, main picture first. The late placeholder is a different object,
    // so the pointer comparison would notice if it had replaced the main one.
    answer(*loader, 1, main);
    answer(*loader, 0, solidImage(4, 4, platform::Color::black()));
    EXPECT_EQ(shown(image(page)), main);
}

TEST_F(ImageComponentTest, ASupersededLoadFiresLoadButLeavesTheView) {
    auto loader = installLoader();
    Page page = renderImage(Value::dictionary({{"src", "old.png"}}));
    listenToLoad(page);
    ASSERT_TRUE(waitForDownloads(*loader, 1));
    updateAttributes(page, Value::dictionary({{"src", "new.png"}}));
    ASSERT_TRUE(waitForDownloads(*loader, 2));
    EXPECT_TRUE(loader->downloads()[0].cancelled->load()) << "the reload cancels the earlier load";

    // A load that could not be stopped (the worker's) still completes.
    answer(*loader, 0, solidImage(3, 2, platform::Color::black()));
    auto img = image(page);
    // The late answer is reported to the page but not drawn: the event says success with the old
    // picture's width of 3, while the view stays empty until new.png arrives.
    EXPECT_EQ(shown(img), nullptr);
    ASSERT_EQ(RecordingImage::loads().size(), 1u);
    EXPECT_EQ(RecordingImage::loads()[0]["success"].integerValue(), 1);
    EXPECT_EQ(RecordingImage::loads()[0]["size"]["naturalWidth"].doubleValue(), 3);

    auto fresh = solidImage(5, 5, platform::Color::blue());
    answer(*loader, 1, fresh);
    EXPECT_EQ(shown(img), fresh);
    // One event for each completed load, the superseded one included.
    EXPECT_EQ(RecordingImage::loads().size(), 2u);
}

TEST_F(ImageComponentTest, TheFacadesFailedAnswerGivesAFailedLoadEventForEitherURLForm) {
    // Set before the loads, since the log lines they write are checked at the end of the test.
    VLLog::setLogLevel(VLLogLevelInfo);
    auto facade = std::make_shared<vltest::FakeContainerFacade>();
    // With the port service off, a loopback address is answered by the facade instead of the image
    // kit. The facade then replies with status 404 and no picture.
    facade->setImagePortService(false);
    facade->setImageAnswer({404, nullptr});
    VLContainerFacadeInterface::setShared(facade);
    VLHandlerFactory::registerHandler<VLImgLoaderProtocol>(std::make_shared<VLImgLoaderDefaultImpl>());
    struct Case {
        const char* src;
        const char* asked;
    };
    // The second source has no scheme of its own, and the facade is expected to be asked for it
    // with "http:" in front.
    const Case cases[] = {
        {"http://127.0.0.1:9/a.png", "http://127.0.0.1:9/a.png"},
        {"//127.0.0.1:9/b.png", "http://127.0.0.1:9/b.png"},
    };
    // Neither the event list nor the facade's request list is emptied between the cases, so entry
    // 0 belongs to the first case and entry 1 to the second.
    size_t index = 0;
    for (const Case& c : cases) {
        Page page = renderImage(Value::dictionary({{"src", c.src}}), kImageStyle, nullptr, {"load"});
        ASSERT_TRUE(pumpUntil([&] { return RecordingImage::loads().size() > index; })) << c.src;
        ASSERT_EQ(facade->imageRequests().size(), index + 1);
        EXPECT_EQ(facade->imageRequests()[index].url, c.asked);
        EXPECT_EQ(facade->imageRequests()[index].type, "vell");
        const Value load = RecordingImage::loads()[index];
        EXPECT_EQ(load["success"].integerValue(), 0);
        EXPECT_EQ(load["size"]["naturalWidth"].doubleValue(), 0);
        EXPECT_THAT(load["errorDesc"].stringValue(), HasSubstr("404"));
        EXPECT_TRUE(image(page)->imageDownloadFinish()) << "readiness is reported on failure too";
        ++index;
    }
    EXPECT_TRUE(log().contains("加载图片出错:错误码404"));
    EXPECT_TRUE(log().contains("Error downloading image: http://127.0.0.1:9/a.png"));
}

// A source that was given but makes no URL never reaches the loader: its load fails at once as a failed
// download does, on either path, so the page's readiness and its "load" listener never wait for it.
TEST_F(ImageComponentTest, ASourceThatMakesNoURLFailsItsLoadAtOnce) {
    struct Case {
        const char* name;
        Value src;
    };
    // The last two texts are built with an explicit length, because a plain literal would end at
    // the NUL before reaching the string. The 23 is one NUL plus the 22 characters of the address.
    const Case cases[] = {
        {"empty text", Value("")},
        {"white space only", Value(" \n\t")},
        {"null", Value::null()},
        {"an object", Value::dictionary({{"uri", "a.png"}})},
        // The layout core carries attribute texts as C strings, so a text ends at its first NUL.
        {"a NUL text", Value(std::string("\0", 1))},
        {"a text that begins with a NUL", Value(std::string("\0http://pics.test/a.png", 23))},
    };
    for (bool viewSetting : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (viewSetting ? " (view-setting path)" : " (queue path)");
            // The wait below ends on any recorded event, so those of the previous case have to be
            // gone first.
            RecordingImage::clear();
            VLImageComponent::resetImageLoaderForTesting();
            auto loader = installLoader(viewSetting);
            Page page = renderImage(Value::dictionary({{"src", c.src}}), kImageStyle, nullptr, {"load"});
            ASSERT_TRUE(pumpUntil([] { return !RecordingImage::loads().empty(); })) << name;
            // Both lists are checked on both paths, so a request that took the wrong path would
            // not go unnoticed.
            EXPECT_TRUE(loader->downloads().empty()) << name;
            EXPECT_TRUE(loader->sets().empty()) << name;
            const Value load = RecordingImage::loads()[0];
            EXPECT_EQ(load["success"].integerValue(), 0) << name;
            EXPECT_EQ(load["size"]["naturalWidth"].doubleValue(), 0) << name;
            EXPECT_EQ(load["errorDesc"].stringValue(), "unsupported URL") << name;
            EXPECT_TRUE(image(page)->imageDownloadFinish()) << name;
            EXPECT_EQ(shown(image(page)), nullptr) << name;
        }
    }
    EXPECT_TRUE(log().contains("Error downloading image: "));

    // A source that turns blank on an update fails the same way; one never given waits for a source.
    RecordingImage::clear();
    VLImageComponent::resetImageLoaderForTesting();
    auto loader = installLoader();
    Page page = renderImage(Value::dictionary({{"src", "a.png"}}), kImageStyle, nullptr, {"load"});
    ASSERT_TRUE(waitForDownloads(*loader, 1));
    // The download of a.png is held and never answered, so the event waited for next can only come
    // from the blank source.
    updateAttributes(page, Value::dictionary({{"src", ""}}));
    ASSERT_TRUE(pumpUntil([] { return !RecordingImage::loads().empty(); }));
    EXPECT_EQ(RecordingImage::loads()[0]["success"].integerValue(), 0);
    EXPECT_TRUE(image(page)->imageDownloadFinish());

    RecordingImage::clear();
    Page waiting = renderImage(Value::dictionary({{"placeholder", "hold.png"}}), kImageStyle, nullptr, {"load"});
    // The loader is still the one that holds a.png, which makes the placeholder its second
    // download.
    ASSERT_TRUE(waitForDownloads(*loader, 2));
    EXPECT_EQ(loader->downloads().back().url, "hold.png");
    // Lets an unwanted event arrive before its absence is checked. An image with only a
    // placeholder is neither failed nor finished.
    settle();
    EXPECT_TRUE(RecordingImage::loads().empty());
    EXPECT_FALSE(image(waiting)->imageDownloadFinish());
}

// "#GGGGGG" is a reference within the page's own address: the worker answers it with the page's script,
// which is no picture, so the load fails rather than reporting a picture of no size.
TEST_F(ImageComponentTest, AnAnswerThatIsNoPictureFailsTheLoad) {
    auto facade = std::make_shared<vltest::FakeContainerFacade>();
    facade->setImagePortService(false);
    // A successful status without a picture: the status alone must not make the load a success.
    facade->setImageAnswer({200, nullptr});
    VLContainerFacadeInterface::setShared(facade);
    VLHandlerFactory::registerHandler<VLImgLoaderProtocol>(std::make_shared<VLImgLoaderDefaultImpl>());
    VLHandlerFactory::registerHandler<VLURLRewriteProtocol>(std::make_shared<VLURLRewriteDefaultImpl>());
    // The other cases of the binary pass their sources on unrewritten.
    struct Unregister {
        // Being a destructor, this also runs when an ASSERT leaves the test early, so the
        // rewriting handler does not stay registered for the tests that follow.
        ~Unregister() { VLHandlerFactory::handlerConfigs()->removeObjectForKey(VLURLRewriteProtocol::kProtocolName); }
    } unregister;
    Page page = renderImage(
        Value::dictionary({{"src", "#GGGGGG"}}), kImageStyle,
        [](const Page& p) { p.instance->setScriptURL(platform::URL::make("http://127.0.0.1:9/p.js")); }, {"load"});
    ASSERT_TRUE(pumpUntil([] { return !RecordingImage::loads().empty(); }));
    ASSERT_EQ(facade->imageRequests().size(), 1u);
    EXPECT_EQ(facade->imageRequests()[0].url, "http://127.0.0.1:9/p.js#GGGGGG");
    const Value load = RecordingImage::loads()[0];
    EXPECT_EQ(load["success"].integerValue(), 0);
    EXPECT_EQ(load["errorDesc"].stringValue(), "Downloaded data is not an image");
    EXPECT_TRUE(image(page)->imageDownloadFinish());
}

TEST_F(ImageComponentTest, OnTheViewSettingPathAFailedMainPictureWithAPlaceholderStillFiresLoad) {
    auto loader = installLoader(true);
    // The attribute is spelled "placeHolder" here and "placeholder" in the next test, so both
    // spellings are covered.
    Page page =
        renderImage(Value::dictionary({{"src", "http://pics.test/m.png"}, {"placeHolder", "http://pics.test/p.png"}}));
    listenToLoad(page);
    // Entry 0 is the placeholder and entry 1 the main picture, the same order as on the queue
    // path.
    ASSERT_EQ(loader->sets().size(), 2u);
    EXPECT_EQ(loader->sets()[0].url, "http://pics.test/p.png");
    EXPECT_FALSE(loader->sets()[0].hasProgress);
    EXPECT_EQ(loader->sets()[1].url, "http://pics.test/m.png");
    EXPECT_TRUE(loader->sets()[1].hasProgress);
    EXPECT_TRUE(loader->downloads().empty()) << "the queue path is not taken";

    onMain([&] { loader->finishSet(1, nullptr, notFound()); });
    // The failed load triggers a third request from inside its own completion, which is why
    // finishSet must not hold the loader's lock while it calls back.
    ASSERT_EQ(loader->sets().size(), 3u) << "the placeholder is set again";
    EXPECT_EQ(loader->sets()[2].url, "http://pics.test/p.png");
    EXPECT_FALSE(loader->sets()[2].options["imageQuality"]);
    ASSERT_EQ(RecordingImage::loads().size(), 1u);
    EXPECT_EQ(RecordingImage::loads()[0]["success"].integerValue(), 0);
    EXPECT_EQ(RecordingImage::loads()[0]["errorDesc"].stringValue(), "not found");
    EXPECT_TRUE(image(page)->imageDownloadFinish());
}

TEST_F(ImageComponentTest, APlaceholderOverwritingTheMainPictureIsFollowedByTheMainAgain) {
    auto loader = installLoader(true);
    Page page =
        renderImage(Value::dictionary({{"src", "http://pics.test/m.png"}, {"placeholder", "http://pics.test/p.png"}}));
    ASSERT_EQ(loader->sets().size(), 2u);
    // Both loads finish within one block on the main queue, so no other main-queue work comes
    // between them. The black placeholder lands on top of the blue main picture, which is the
    // state the component has to repair.
    onMain([&] {
        loader->finishSet(1, solidImage(2, 2, platform::Color::blue()));
        loader->finishSet(0, solidImage(2, 2, platform::Color::black()));
    });
    ASSERT_EQ(loader->sets().size(), 3u);
    EXPECT_EQ(loader->sets()[2].url, "http://pics.test/m.png");
    // The repeated request for the main picture carries no progress callback, unlike the first
    // one.
    EXPECT_FALSE(loader->sets()[2].hasProgress);
}

TEST_F(ImageComponentTest, SizeStatisticsCountOncePerURL) {
    // At scale 2 a view needs twice its points in pixels, which is what the sizes in the cases
    // below are chosen against.
    platform::Screen::main().setScale(2);
    auto generator = std::make_shared<vltest::RecordingApmGenerator>();
    VLHandlerFactory::registerHandler<VLApmGeneratorProtocol>(generator);
    struct Case {
        const char* name;
        Value style; // page units
        int pixelWidth, pixelHeight;
        double wrong, large;
    };
    // In the first case 100 points need 200 pixels a side and the picture has 2000, so it counts
    // as wrongly sized and as large. In the second, 360.5 x 540.5 points need exactly 721 x 1081
    // pixels, so it fits and yet counts as large. The two counts are independent.
    const Case cases[] = {
        {"2000 px in 100 pt at 2x", Value::dictionary({{"width", 100 / kPoint}, {"height", 100 / kPoint}}), 2000, 2000,
         1, 1},
        {"721 x 1081 px in as many", Value::dictionary({{"width", 360.5 / kPoint}, {"height", 540.5 / kPoint}}), 721,
         1081, 0, 1},
    };
    for (const Case& c : cases) {
        VLImageComponent::resetImageLoaderForTesting();
        auto loader = installLoader(true);
        // Every case renders its own page, so the figures read from the page's instance below
        // start afresh.
        Page page = renderImage(Value::dictionary({{"src", "http://pics.test/big.png"}}), c.style);
        ASSERT_EQ(loader->sets().size(), 1u) << c.name;
        auto picture = solidImage(c.pixelWidth, c.pixelHeight, platform::Color::blue());
        onMain([&] { loader->finishSet(0, picture); });
        // The same URL again counts nothing.
        auto img = image(page);
        onMain([img] { img->updateImage(); });
        // Proves that the second load was really made. Without it, the unchanged counts would also
        // be explained by no load at all.
        ASSERT_EQ(loader->sets().size(), 2u);
        onMain([&] { loader->finishSet(1, picture); });
        settle();
        // The same figure is kept in two places, the page's performance record and its monitoring
        // statistics, and both are compared.
        EXPECT_EQ(page.instance->performance()->imgWrongSizeNum(), c.wrong) << c.name;
        const Value stats = page.instance->apmInstance()->recordStatsMap();
        EXPECT_EQ(stats["vlWrongImgSizeCount"].doubleValue(), c.wrong) << c.name;
        EXPECT_EQ(stats["vlLargeImgMaxCount"].doubleValue(), c.large) << c.name;
    }
}

TEST_F(ImageComponentTest, SaveAnswersItsChecksInOrder) {
    // Decides which usage keys are needed: at 16.0 the separate key for adding photos is required
    // as well, at 10.3 it is not.
    platform::Device::current().setSystemVersion("16.0");
    auto loader = installLoader();
    zevtest::TempDir bare("bundle");
    zevtest::TempDir readOnly("bundle");
    zevtest::TempDir full("bundle");
    // Turns a temporary directory into a minimal bundle. The three bundles hold neither usage key,
    // only the first, and both, so each of the checks can be made to fail in turn.
    auto writeInfo = [](const zevtest::TempDir& dir, const Value& info) {
        std::ofstream(dir / "Info.plist") << platform::PropertyList::write(info).value_or("");
    };
    writeInfo(bare, Value::dictionary({{"CFBundleName", "app"}}));
    writeInfo(readOnly, Value::dictionary({{"NSPhotoLibraryUsageDescription", "photos"}}));
    writeInfo(full, Value::dictionary(
                        {{"NSPhotoLibraryUsageDescription", "photos"}, {"NSPhotoLibraryAddUsageDescription", "save"}}));

    std::vector<Value> answers;
    // Also checks that the callback is released after each answer, since keepAlive has to be
    // false.
    VLModuleCallback callback = [&](const Value& result, bool keepAlive) {
        EXPECT_FALSE(keepAlive);
        answers.push_back(result);
    };
    // No picture is ever loaded into this component, so once the usage keys are in order, the
    // missing picture is the reason left for refusing. The first four answers are counted without
    // running the main loop, so save has to give these refusals before it returns.
    auto unloaded = std::make_shared<VLImageComponent>();
    unloaded->initWithRef("u", "image", Value::dictionary(), Value::dictionary(), Value::array(), nullptr);
    platform::Bundle::setMainPath(bare.path().string());
    unloaded->save(callback);
    platform::Bundle::setMainPath(readOnly.path().string());
    unloaded->save(callback);
    platform::Device::current().setSystemVersion("10.3");
    unloaded->save(callback);
    platform::Device::current().setSystemVersion("16.0");
    platform::Bundle::setMainPath(full.path().string());
    unloaded->save(callback);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]["errorDesc"].stringValue(), VLImageComponent::kNoUsageDescriptionText);
    EXPECT_EQ(answers[1]["errorDesc"].stringValue(), VLImageComponent::kNoAddUsageDescriptionText);
    EXPECT_EQ(answers[2]["errorDesc"].stringValue(), VLImageComponent::kNotReadyText)
        << "below 11 the add key is not needed";
    EXPECT_EQ(answers[3]["errorDesc"].stringValue(), VLImageComponent::kNotReadyText);
    for (const Value& answer : answers) {
        // The type is checked along with the value: a refusal before writing answers with the
        // integer 0, while the album's own result further down is a boolean.
        EXPECT_TRUE(answer["success"].isInteger());
        EXPECT_EQ(answer["success"].integerValue(), 0);
    }

    Page page = renderImage(Value::dictionary({{"src", "a.png"}}));
    ASSERT_TRUE(waitForDownloads(*loader, 1));
    auto picture = solidImage(2, 2, platform::Color::blue());
    answer(*loader, 0, picture);
    auto img = image(page);
    // With a picture loaded and both keys present, save gets as far as the album. The first
    // attempt meets the error set here; the second runs after it has been cleared.
    platform::PhotoAlbum::setWriteError(platform::Error::withDescription("album", 1, "album full"));
    onMain([&] { img->save(callback); });
    platform::PhotoAlbum::setWriteError(platform::Error());
    onMain([&] { img->save(callback); });
    platform::Bundle::setMainPath("");
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[4]["success"], Value(false));
    EXPECT_EQ(answers[4]["errorDesc"].stringValue(), "album full");
    EXPECT_EQ(answers[5]["success"], Value(true));
    EXPECT_FALSE(answers[5]["errorDesc"]);
    // Two saves reached the album but only one picture is in it, so the failed write left nothing
    // behind. It is the very object the loader delivered.
    EXPECT_THAT(platform::PhotoAlbum::savedImages(), ElementsAre(picture));
}

TEST(ImageLoaderTest, OnlyTheParsedHostMakesALoopbackURL) {
    struct Case {
        const char* url;
        bool loopback;
    };
    // The address counts only as the complete host. It does not count as the start of a longer
    // host name, inside the path or in the query, and the last text has no scheme and so yields no
    // host.
    const Case cases[] = {
        {"http://127.0.0.1:8080/a.png", true},
        {"https://127.0.0.1/a.png", true},
        {"http://127.0.0.1.example.net/a.png", false},
        {"http://pics.test/127.0.0.1/a.png", false},
        {"http://pics.test/a.png?from=127.0.0.1", false},
        {"127.0.0.1/a.png", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLImgLoaderDefaultImpl::isLoopbackURL(c.url), c.loopback) << c.url;
    }
}

// Checks whether the default loader sends a request to the image kit or to the container's facade.
// A real loopback server stands behind the kit and a fake behind the facade, so the side that
// recorded a request shows which way it went.
class ImageKitRoutingTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        // The kit keeps loaded pictures, so without this reset one cached by an earlier test could
        // answer in place of the server.
        VLImageKit::resetForTesting();
        facade_ = std::make_shared<vltest::FakeContainerFacade>();
        VLContainerFacadeInterface::setShared(facade_);
        // The picture is 6 points wide, so a load that reached the server gives 6.
        server_.answer("GET", "/p.png", {200, pngOf(6, 3, platform::Color::blue()), "image/png"});
        server_.start();
    }
    void TearDown() override {
        // The kit's session lets its kept-alive connections go first, so the server stops at once.
        VLImageKit::resetForTesting();
        server_.stop();
        VLContainerFacadeInterface::resetForTesting();
    }
    // The default loader's answer to the URL: the picture's width, or -1 on error.
    double load(const std::string& url) {
        // The starting width of 0 is neither the expected 6 nor the -1 of an error, so a load that
        // never completes cannot pass for either.
        std::atomic<double> width{0};
        std::atomic<bool> done{false};
        VLImgLoaderDefaultImpl loader;
        loader.downloadImageWithURL(
            url, platform::Rect(), Value::dictionary(),
            [&](std::shared_ptr<const platform::Image> image, const platform::Error& error, bool finished) {
                EXPECT_TRUE(finished);
                // The width is written before done is set. The waiting side reads it only once
                // done is true, so it never sees a half-finished result.
                width = error || !image ? -1 : image->size().width;
                done = true;
            });
        // The server answers outside virtual time: the clock stays while the transfer runs.
        EXPECT_TRUE(time_.pumpUntil([&] { return done.load(); }));
        return width;
    }
    std::shared_ptr<vltest::FakeContainerFacade> facade_;
    zevtest::LoopbackServer server_;
};

TEST_F(ImageKitRoutingTest, ThePortServiceOrAnotherHostSendsThePictureToTheKit) {
    // The port service on: a loopback URL goes to the kit, which prepares the request.
    VLImageKit::setRequestPreparation([](platform::URLRequest& request) { request.setValue("vell", "stage-type"); });
    EXPECT_EQ(load(server_.url() + "/p.png"), 6);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("stage-type"), "vell");

    // The port service off: a host that only begins with the address is not the worker's. The kit's
    // preparation sees it and sends it on to the loopback server, so no name is looked up.
    facade_->setImagePortService(false);
    std::vector<std::string> prepared;
    const std::string target = server_.url() + "/p.png";
    VLImageKit::setRequestPreparation([&](platform::URLRequest& request) {
        // Notes the address the kit was asked for before the next line replaces it with the
        // server's.
        prepared.push_back(request.url().absoluteString());
        request.setURL(*platform::URL::make(target));
    });
    EXPECT_EQ(load("http://127.0.0.1.example.net/p.png"), 6);
    EXPECT_THAT(prepared, ElementsAre("http://127.0.0.1.example.net/p.png"));
    // Having the port service off is not enough to involve the facade: the host has to be the
    // loopback address as well.
    EXPECT_TRUE(facade_->imageRequests().empty());

    // The kit's cache answers the same URL again without a fetch; a failed answer is an error.
    facade_->setImagePortService(true);
    // The preparation set above captures locals of this test by reference, so it is removed before
    // they go out of scope.
    VLImageKit::setRequestPreparation(nullptr);
    EXPECT_EQ(load(server_.url() + "/p.png"), 6);
    // The first load and the redirected one make 2 requests. The third load succeeded without
    // adding one, so its picture came from the cache. The missing address is asked for only
    // afterwards, as it would raise the count.
    EXPECT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(load(server_.url() + "/missing.png"), -1);
}

TEST_F(ImageKitRoutingTest, ACancelledKitLoadNeverCompletes) {
    // Counts instead of keeping a flag, and is atomic because a completion may arrive on another
    // thread.
    std::atomic<int> completions{0};
    auto handle = VLImageKit::sharedManager()->downloadImageWithURL(
        *platform::URL::make(server_.url() + "/p.png"),
        [&](std::shared_ptr<const platform::Image>, const platform::Error&, bool) { ++completions; });
    handle->cancel();
    // A later load of another URL completes, so the cancelled one had its chance to.
    EXPECT_EQ(load(server_.url() + "/missing.png"), -1);
    settle();
    EXPECT_EQ(completions.load(), 0);
}

TEST_F(ImageComponentTest, EndToEndALoopbackPictureAppearsInTheViewsFrame) {
    zevtest::LoopbackServer server;
    // The picture's 40 x 20 has the same 2:1 shape as the 100 x 50 frame below, so it can fill the
    // view without empty bars or cropping.
    server.answer("GET", "/red.png", {200, pngOf(40, 20, platform::Color::rgba(1, 0, 0)), "image/png"});
    server.start();
    VLHandlerFactory::registerHandler<VLImgLoaderProtocol>(std::make_shared<VLImgLoaderDefaultImpl>());
    // The plain component, whose "load" goes through the base to the bridge manager.
    VLComponentFactory::registerComponent("image", "VLImageComponent", Value::dictionary());
    auto bridge = vltest::FakeBridgeManager::install();

    // Page units per point, about 1.92. Multiplying by it lets the style below be written in
    // points: 100 * f units lay out as 100 points.
    const double f = 1 / kPoint;
    Page page = renderImage(
        Value::dictionary({{"src", server.url() + "/red.png"}}),
        Value::dictionary({{"width", 100 * f}, {"height", 50 * f}, {"marginLeft", 20 * f}, {"marginTop", 30 * f}}),
        nullptr, {"load"});
    // The fixture's image() helper would give null here, because the element is now a plain
    // VLImageComponent and not a RecordingImage.
    auto img = std::dynamic_pointer_cast<VLImageComponent>(component(page, "img"));
    auto view = std::dynamic_pointer_cast<platform::ImageView>(img->view());
    ASSERT_TRUE(time_.pumpUntil([&] { return view->image() != nullptr; }));
    flush(page);

    ASSERT_EQ(bridge->events().size(), 1u);
    const Value event = bridge->events()[0];
    EXPECT_EQ(event["type"].stringValue(), "load");
    EXPECT_EQ(event["ref"].stringValue(), "img");
    EXPECT_EQ(event["params"]["success"].integerValue(), 1);
    // The event reports the size of the picture itself, 40 x 20, and not the 100 x 50 of the view
    // showing it.
    EXPECT_EQ(event["params"]["size"]["naturalWidth"].doubleValue(), 40);
    EXPECT_EQ(event["params"]["size"]["naturalHeight"].doubleValue(), 20);

    zevtest::TempDir dir("snapshot");
    const std::string path = (dir / "window.png").string();
    ASSERT_TRUE(platform::WindowSnapshot::png(window_, path));
    auto snapshot = platform::Image::fromFile(path);
    ASSERT_TRUE(snapshot);
    // Pixels per point, taken from the snapshot instead of being assumed, so the probes below do
    // not depend on the screen's scale.
    const double scale = snapshot->pixelWidth() / window_->bounds().size.width;
    // The probes address the whole window, so the view's bounds are converted to window
    // coordinates first.
    const platform::Rect frame = view->convertRectTo(view->bounds(), window_.get());
    // Layout places the view on the screen's pixel grid.
    EXPECT_NEAR(frame.origin.x, 20, 0.5);
    EXPECT_NEAR(frame.origin.y, 30, 0.5);
    EXPECT_NEAR(frame.size.width, 100, 0.5);
    EXPECT_NEAR(frame.size.height, 50, 0.5);
    auto pixel = [&](double x, double y) {
        return snapshot->bitmap().pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // The probes sit 2 points inside or outside an edge, well clear of the half point that layout
    // may shift. With the origin at (20, 30), the points (22, 32) and (118, 78) must be red, while
    // (18, 40), left of the view, and (30, 82), below it, must not.
    EXPECT_EQ(pixel(frame.origin.x + 2, frame.origin.y + 2), (platform::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel(frame.origin.x + 98, frame.origin.y + 48), (platform::Pixel{255, 0, 0, 255}));
    EXPECT_NE(pixel(frame.origin.x - 2, frame.origin.y + 10), (platform::Pixel{255, 0, 0, 255}));
    EXPECT_NE(pixel(frame.origin.x + 10, frame.origin.y + 52), (platform::Pixel{255, 0, 0, 255}));
    // The kit is reset here and not left to the fixture's teardown, because its open connections
    // have to go before the server stops.
    VLImageKit::resetForTesting();
    server.stop();
}

} // namespace
} // namespace comptest
