// A Vue form with an "input", a "textarea" and a "switch" through the whole engine: the shipped framework
// on the real bridge, the real core, the component manager with the component families, in a window.
// The page reports the events it hears through a probe module and shows the typed name in a "text".
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/input/VLSwitchComponent.h"
#include "engine/components/input/VLSwitchView.h"
#include "engine/components/input/VLTextAreaComponent.h"
#include "engine/components/input/VLTextInputComponent.h"
#include "engine/components/input/VLTextInputView.h"
#include "engine/components/text/VLRichText.h"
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
#include "platform/testing/TypingInjector.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/Window.h"
#include "tests/engine-components/TextTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/LogCapture.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <mutex>

namespace inputtest {

using texttest::kLatin;
namespace {

// Drives one page script through the engine and checks both directions: typing and taps injected
// into native views come back as entries in gNotes, and state the page changes comes back as
// native text and switch position. SetUp resets the shared singletons and installs the engine,
// open() renders the script from a temporary file, and find() locates the live components. The
// test then alternates injected actions with pumpUntil waits, because the page's reactions arrive
// through the main loop. gNotes is a global that outlives the fixture, so it is emptied before
// each test and touched only under its mutex.
std::mutex gNotesMutex;
std::vector<std::pair<std::string, std::string>> gNotes;

class InputProbeModule : public VLModuleProtocol {
public:
    // The name has two colons for the two arguments of note(), which the page passes as
    // probe.note('input', e.value).
    static void vl_exports(VLExportTable& table) { table.sync("note::", &InputProbeModule::note); }
    int note(std::string name, std::string text) {
        // The same mutex guards notesNamed(), so a note can be added on one thread while the test
        // body reads on another.
        std::lock_guard lock(gNotesMutex);
        gNotes.emplace_back(std::move(name), std::move(text));
        return 0;
    }
};

// Copies the matching texts under the lock, in order of arrival, so callers compare them without
// holding it. With no such note the result is empty, which lets a wait poll it before the first
// event.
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
constexpr const char* kPage = R"(const { createApp, h, ref } = Vue;
const probe = requireModule('probe');
createApp({
  setup() {
    const name = ref('');
    const on = ref(false);
    return () => h('div', { style: { width: 375, alignItems: 'flex-start' } }, [
      h('input', {
        style: { width: 300, height: 40, fontSize: 20 },
        value: name.value,
        maxlength: 5,
        placeholder: 'Name',
        onInput: (e) => { name.value = e.value; probe.note('input', e.value); },
        onChange: (e) => probe.note('change', e.value),
      }),
      h('textarea', {
        style: { width: 300, fontSize: 16 },
        rows: 3,
        placeholder: 'Notes',
        onInput: (e) => probe.note('textarea', e.value),
      }),
      h('switch', {
        checked: on.value,
        onChange: (e) => { on.value = e.value; probe.note('switch', String(e.value)); },
      }),
      h('text', { style: { fontFamily: 'DejaVu Sans', fontSize: 20 } }, 'Hi ' + name.value),
    ]);
  },
}).mount();
)";

class InputEndToEndTest : public platform::MainLoopTest {
protected:
    // The order matters: shared state is cleared first, then the screen, system version and font
    // are pinned, then the bridges, components and engine are installed, and the probe module is
    // registered last, before any page can ask for it.
    void SetUp() override {
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        {
            std::lock_guard lock(gNotesMutex);
            gNotes.clear();
        }
        // The width matches the viewport width given in open(), so 375 page units cover 375 points
        // and the sizes in the page script can be compared directly.
        platform::Screen::main().setBounds({375, 812});
        platform::Screen::main().setScale(3);
        platform::Device::current().setSystemVersion("16.0");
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
        // The class must be known by name first, because the next line looks it up by that name to
        // bind it to the "probe" the page requires.
        VLClassObject::registerClass<InputProbeModule>("InputProbeModule");
        VLSDKEngine::registerModule("probe", VLClassObject::named("InputProbeModule"));
        window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
        window_->makeKeyAndVisible();
        platform::KeyboardService::shared().reset();
        settle();
    }
    void TearDown() override {
        // Editing ends while the instance is still alive, so the events this causes are handled by
        // a live page and not by one being destroyed.
        window_->endEditing(true);
        settle();
        platform::KeyboardService::shared().reset();
        // The instance is null when a test stops before open(), so teardown must cope with that.
        if (instance_) {
            instance_->destroyInstance();
            instance_.reset();
        }
        // Work queued by the destruction runs before the bridge is reset, and the window goes only
        // after another settle.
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
        // The folder is allowed before the render starts, since the loader is about to read the
        // page from it.
        VLResourceLoader::addAllowedFileRoot(folder_.path().string());
        instance_ = VLSDKInstance::create();
        instance_->setFrame(window_->bounds());
        instance_->setViewportWidth(375);
        // The callback is stored in the instance, so a strong pointer here would make the instance
        // keep the window alive. If the window is already gone, the root view is simply not
        // attached.
        std::weak_ptr<platform::Window> window = window_;
        instance_->setOnCreate([window](const std::shared_ptr<platform::View>& root) {
            if (auto shown = window.lock(); shown && root) {
                shown->addSubview(root);
            }
        });
        instance_->renderWithURL(platform::URL::fileURL(file.string()));
    }

    // The first view of the class under the page's root, with its component.
    template <typename V, typename C> std::shared_ptr<C> find() const {
        // Before the page has created its root this answers null instead of failing, so the search
        // can be repeated inside pumpUntil.
        if (!instance_ || !instance_->rootView()) {
            return nullptr;
        }
        // A depth-first walk with its own stack. Children are pushed in order and popped from the
        // back, so with subviews A and B, B and everything below it are searched before A. The
        // page has one element of each searched kind, so the order does not affect this test.
        std::vector<std::shared_ptr<platform::View>> stack{instance_->rootView()};
        while (!stack.empty()) {
            auto view = stack.back();
            stack.pop_back();
            if (std::dynamic_pointer_cast<V>(view)) {
                // A matching view class is not enough: if its component is of another type, the
                // walk goes on into its children.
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
    zevtest::TempDir folder_{"input-pages"};
    std::unique_ptr<vltest::LogCapture> log_;
};

TEST_F(InputEndToEndTest, AVueFormTakesTypingAndFlipsAndHearsItsEvents) {
    open(kPage);
    std::shared_ptr<VLTextInputComponent> input;
    std::shared_ptr<VLTextAreaComponent> area;
    std::shared_ptr<VLSwitchComponent> toggle;
    // The positive height is part of the condition because a component can be found before layout
    // has given it a frame.
    ASSERT_TRUE(pumpUntil(
        [&] {
            input = find<VLTextInputView, VLTextInputComponent>();
            area = find<platform::TextView, VLTextAreaComponent>();
            toggle = find<VLSwitchView, VLSwitchComponent>();
            return input && area && toggle && area->calculatedFrame().size.height > 0;
        },
        30))
        << "the form did not appear";
    settle();
    // The page sets no size on the switch, so this is the component's own, and alignItems
    // 'flex-start' keeps the column from stretching it.
    EXPECT_EQ(toggle->calculatedFrame().size, platform::Size(51, 31));
    // The page gives no height either: it follows from rows. Three lines of 16-point text need
    // more than 48 points, as a line is taller than its font size.
    EXPECT_GT(area->calculatedFrame().size.height, 3 * 16);
    EXPECT_EQ(input->inputView()->attributedPlaceholder()->string(), "Name");

    platform::TypingInjector typing(time_);
    input->view()->becomeFirstResponder();
    settle();
    ASSERT_TRUE(typing.type("Ada Lovelace"));
    // "Ada Lovelace" has 12 characters and each keystroke is reported, even those after the fifth,
    // where maxlength already cuts the text to "Ada L".
    ASSERT_TRUE(pumpUntil([] { return notesNamed("input").size() == 12; }, 10));
    EXPECT_EQ(input->inputView()->text(), "Ada L");
    EXPECT_EQ(notesNamed("input").back(), "Ada L");
    // The page's own copy follows: its text shows the name.
    std::shared_ptr<VLTextComponent> greeting;
    // The greeting changes only after the input event has reached the page and its re-render has
    // come back, so its text is polled.
    ASSERT_TRUE(pumpUntil(
        [&] {
            greeting = find<VLTextView, VLTextComponent>();
            return greeting && greeting->text().stringValue() == "Hi Ada L";
        },
        10));
    EXPECT_EQ(input->inputView()->text(), "Ada L") << "the page's value update kept the text";

    // Moving focus to the textarea ends editing in the input, which is what sends "change".
    // Comparing the whole list proves that twelve input events led to exactly one change.
    area->view()->becomeFirstResponder();
    settle();
    ASSERT_TRUE(pumpUntil([] { return notesNamed("change") == std::vector<std::string>{"Ada L"}; }, 10));
    typing.type("hi");
    ASSERT_TRUE(pumpUntil([] { return notesNamed("textarea").size() == 2; }, 10));
    EXPECT_EQ(notesNamed("textarea").back(), "hi");
    window_->endEditing(true);
    settle();

    // Converting to nullptr gives window coordinates, which the tap needs because the injector
    // works on the window, not on the switch's parent.
    const platform::Rect frame = toggle->view()->convertRectTo(toggle->view()->bounds(), nullptr);
    platform::TouchInjector(window_, time_).tap({frame.midX(), frame.midY()});
    ASSERT_TRUE(pumpUntil([] { return !notesNamed("switch").empty(); }, 10));
    // The wait ends at the first note, and comparing the whole list then also catches a duplicate
    // event.
    EXPECT_EQ(notesNamed("switch"), std::vector<std::string>{"true"});
    // The DOM change already gave the page's element "checked": the page's re-render sends nothing
    // that would flip the switch back.
    settle();
    // The extra time lets the page's re-render arrive, so the check covers the state after it and
    // not just the immediate effect of the tap.
    advanceBy(0.5);
    EXPECT_TRUE(toggle->switchView()->isOn());
}

} // namespace
} // namespace inputtest
