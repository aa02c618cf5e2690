// A Vue page with a "text" and a "richtext" through the whole engine: the shipped framework on the real
// bridge, the real core, the component manager with the component families, composited in a window.
// The page listens to the rich text's "itemclick" and reports it through a probe module.
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/text/VLRichText.h"
#include "engine/components/text/VLRichTextView.h"
#include "engine/components/text/VLTextComponent.h"
#include "engine/components/text/VLTextView.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Font.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Window.h"
#include "tests/engine-components/TextTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/LogCapture.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <mutex>

namespace texttest {
namespace {

// Runs a page script through the whole engine and checks the result on screen and back in the
// script. SetUp resets the shared singletons and installs the engine, open writes the script to a
// file and renders it into the window, and find fetches the components once their views exist. The
// test reads colours from a picture of the window, then taps the link. The script answers through
// the probe module, which stores a note that the test polls for. This mutex guards those notes,
// since the script's calls and the test's polling need not share a thread.
std::mutex gNotesMutex;
// Pairs of name and text in the order they were noted. They outlive a test, so SetUp clears them.
std::vector<std::pair<std::string, std::string>> gNotes;

// The page's way to report back: its script gets this module as 'probe' and calls note, whose two
// arguments end up in gNotes.
class TextProbeModule : public VLModuleProtocol {
public:
    // The two colons in "note::" stand for the method's two arguments.
    static void vl_exports(VLExportTable& table) { table.sync("note::", &TextProbeModule::note); }
    int note(std::string name, std::string text) {
        std::lock_guard lock(gNotesMutex);
        gNotes.emplace_back(std::move(name), std::move(text));
        return 0;
    }
};

// Returns copies made under the lock, so the caller can use them while further notes arrive.
std::vector<std::string> notesNamed(const std::string& name) {
    std::lock_guard lock(gNotesMutex);
    std::vector<std::string> texts;
    for (const auto& [noted, text] : gNotes) {
        if (noted == name) {
            texts.push_back(text);
        }
    }
    return texts;
}

// One page unit per point (a viewport as wide as the window).
constexpr const char* kPage = R"(const { createApp, h } = Vue;
const probe = requireModule('probe');
const font = { fontFamily: 'DejaVu Sans', fontSize: 40 };
createApp({
  render: () => h('div', { style: { width: 375, alignItems: 'flex-start' } }, [
    h('text', { style: Object.assign({ color: '#ff0000' }, font) }, 'Hello'),
    h('richtext', {
      style: { width: 375 },
      value: [
        { type: 'span', style: Object.assign({ color: '#0000ff' }, font), attr: { value: 'Blue ' } },
        { type: 'span', style: Object.assign({ color: '#00ff00' }, font), attr: { value: 'link', pseudoRef: 'tapped' } },
      ],
      onItemclick: (e) => probe.note('itemclick', String(e.pseudoRef)),
    }),
  ]),
}).mount();
)";

// Builds the engine anew for each test and takes it down afterwards, because the managers and
// handlers are process-wide and would otherwise carry state from one test to the next.
class TextEndToEndTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        {
            // The inner block ends the lock before the rest of the set-up runs.
            std::lock_guard lock(gNotesMutex);
            gNotes.clear();
        }
        platform::Screen::main().setBounds({375, 812});
        // At scale 3 the window of 375 × 812 points gives a picture of 1125 × 2436 pixels, which
        // is why pixel checks multiply by the scale.
        platform::Screen::main().setScale(3);
        platform::Device::current().setSystemVersion("16.0");
        // Using the test font as the system family keeps measures independent of the fonts
        // installed on the machine.
        platform::Font::setSystemFamily(kLatin);
        VellCore::RenderManager::GetInstance().resetForTesting();
        ResetConvertersForTesting();
        VLRichText::resetHandlersForTesting();
        bridge_ = VLBridgeManager::sharedManager();
        bridge_->resetForTesting();
        VLBridgeManagerInterface::setShared(bridge_);
        // As start-up does: the components' bridges and converters, the component classes, the engine.
        VLCoreBridgeRuntime::installIntoRuntime();
        VLCoreBridge::install();
        VLCoreBridge::setDeviceSize({375, 812});
        VLComponentManager::install();
        VLEngineComponents::install();
        VLSDKEngine::initSDKEnvironment();
        // The class is registered under its name first, because the next line looks it up by that
        // name. Both must be done before a page script asks for 'probe'.
        VLClassObject::registerClass<TextProbeModule>("TextProbeModule");
        VLSDKEngine::registerModule("probe", VLClassObject::named("TextProbeModule"));
        window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
        window_->makeKeyAndVisible();
        settle();
    }
    void TearDown() override {
        // Null when a test never opened a page.
        if (instance_) {
            instance_->destroyInstance();
            instance_.reset();
        }
        // Lets the work queued by destroying the instance run out before the bridge is reset; the
        // second settle does the same for the reset itself.
        settle();
        bridge_->resetForTesting();
        settle();
        window_.reset();
        VellCore::RenderManager::GetInstance().resetForTesting();
        VLRichText::resetHandlersForTesting();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    void open(const std::string& script) {
        const std::filesystem::path file = folder_.write("page.js", script);
        // The folder is allowed before rendering starts, since the page is loaded from a file
        // inside it.
        VLResourceLoader::addAllowedFileRoot(folder_.path().string());
        instance_ = VLSDKInstance::create();
        instance_->setFrame(window_->bounds());
        instance_->setViewportWidth(375);
        // The callback holds the window weakly, so an instance that keeps the callback does not
        // keep the window alive.
        std::weak_ptr<platform::Window> window = window_;
        // Set before rendering starts, so the root view cannot be created before there is a
        // callback to put it in the window.
        instance_->setOnCreate([window](const std::shared_ptr<platform::View>& root) {
            if (auto shown = window.lock(); shown && root) {
                shown->addSubview(root);
            }
        });
        instance_->renderWithURL(platform::URL::fileURL(file.string()));
    }

    // The first view of the class under the page's root, with its component.
    template <typename V, typename C> std::shared_ptr<C> find() const {
        // Returning null before there is a root view lets a caller poll this while the page is
        // still loading.
        if (!instance_ || !instance_->rootView()) {
            return nullptr;
        }
        // Walks the tree depth first with a stack. Children are pushed in order and taken from the
        // end, so with several matches the last sibling is found first; the page here has one view
        // of each kind.
        std::vector<std::shared_ptr<platform::View>> stack{instance_->rootView()};
        while (!stack.empty()) {
            auto view = stack.back();
            stack.pop_back();
            if (std::dynamic_pointer_cast<V>(view)) {
                // A view of the right class whose component is of another type does not end the
                // search.
                if (auto component = std::dynamic_pointer_cast<C>(vl_component(*view))) {
                    return component;
                }
            }
            for (const auto& child : view->subviews()) {
                stack.push_back(child);
            }
        }
        return nullptr;
    }

    std::shared_ptr<VLBridgeManager> bridge_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<VLSDKInstance> instance_;
    zevtest::TempDir folder_{"text-pages"};
    std::unique_ptr<vltest::LogCapture> log_;
};

// The box of the pixels that match over a view, in the window's picture (pixels of the screen's scale).
Box boxOver(const platform::Image& picture, const platform::View& view, const PixelTest& match) {
    // A null target converts to window coordinates, in points; the scale then turns them into
    // pixels, so x = 10 becomes column 30 at scale 3.
    const platform::Rect frame = view.convertRectTo(view.bounds(), nullptr);
    const double scale = platform::Screen::main().scale();
    return boxOf(picture.bitmap(), match, static_cast<int>(frame.origin.x * scale),
                 static_cast<int>(frame.origin.y * scale), static_cast<int>(frame.maxX() * scale),
                 static_cast<int>(frame.maxY() * scale));
}

// The limits leave out washed-out edge pixels: blue blended half with white is about (128, 128,
// 255), and its red and green are too high.
bool isBlue(const platform::Pixel& pixel) {
    return pixel.alpha > 100 && pixel.blue > 150 && pixel.red < 90 && pixel.green < 90;
}
// No pixel can pass both this and isBlue, as each wants the other's main channel below 90.
bool isGreen(const platform::Pixel& pixel) {
    return pixel.alpha > 100 && pixel.green > 150 && pixel.red < 90 && pixel.blue < 90;
}

TEST_F(TextEndToEndTest, AVuePagesTextAndRichTextAreCompositedAndAnItemclickReachesThePage) {
    open(kPage);
    std::shared_ptr<VLTextComponent> text;
    std::shared_ptr<VLRichText> rich;
    // Views can exist before their content does, so the wait also asks for rich text with
    // characters and a text with a height. The last poll leaves both components in the variables
    // above.
    ASSERT_TRUE(pumpUntil(
        [&] {
            text = find<VLTextView, VLTextComponent>();
            rich = find<VLRichTextView, VLRichText>();
            return text && rich && rich->textView()->attributedText().length() > 0 &&
                   text->calculatedFrame().size.height > 0;
        },
        30))
        << "the page's texts did not appear";
    // Lets pending work and a little more time pass, so that the picture below is taken of a
    // finished page.
    settle();
    advanceBy(0.1);
    EXPECT_EQ(text->text().stringValue(), "Hello") << "the element's text child is its value";
    EXPECT_EQ(rich->textView()->attributedText().string(), "Blue link");

    auto picture = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(picture);
    const double scale = platform::Screen::main().scale();
    // "Hello" in red: about as wide as the text measures, within its view, and nothing of it elsewhere.
    const Box hello = boxOver(*picture, *text->view(), isRed);
    ASSERT_FALSE(hello.empty());
    // Allows 8 points and a fifth of the rest for space around the glyphs: a view 108 points wide
    // needs 0.8 * 100 * 3 = 240 pixels of red.
    EXPECT_GT(hello.width(), 0.8 * (text->calculatedFrame().size.width - 8) * scale);
    EXPECT_GT(hello.height(), 20 * scale);
    EXPECT_EQ(boxOver(*picture, *rich->view(), isRed).width(), 0);
    // "Blue " in blue, then "link" in green to its right.
    const Box blue = boxOver(*picture, *rich->view(), isBlue);
    const Box green = boxOver(*picture, *rich->view(), isGreen);
    ASSERT_FALSE(blue.empty());
    ASSERT_FALSE(green.empty());
    // Strict order means the two spans sit side by side without overlapping.
    EXPECT_LT(blue.maxX, green.minX);
    EXPECT_GT(green.height(), 20 * scale);

    // A tap on "link" tells the page.
    auto view = rich->textView();
    const platform::TextLayout layout = view->textLayout();
    // In "Blue link" the character at index 6 is the "i" of "link", so these two points lie at its
    // left and right edges.
    const platform::Point before = layout.pointForCharacterIndex(6), after = layout.pointForCharacterIndex(7);
    // Aims at the middle of the "i", 8 points up from the layout's point. Adding the container's
    // inset turns layout coordinates into the view's own.
    const platform::Point inView((before.x + after.x) / 2 + view->textContainerInset().left,
                                 before.y - 8 + view->textContainerInset().top);
    platform::TouchInjector(window_, time_).tap(view->convertPointTo(inView, nullptr));
    // The event has to travel through the engine to the script and back into the probe, so the
    // test polls for the note.
    ASSERT_TRUE(pumpUntil([] { return !notesNamed("itemclick").empty(); }, 10));
    // Comparing the whole list also fails if one tap is reported twice. "tapped" is the pseudoRef
    // of the "link" span, so the right span was hit.
    EXPECT_EQ(notesNamed("itemclick"), std::vector<std::string>{"tapped"});
}

} // namespace
} // namespace texttest
