/*
 * Backs the component tests with a journal of text lines and a fixture that builds pages through
 * the real core. The recording classes override steps the manager drives and write a line for
 * them, so a test checks what happened by reading the journal. Components run on two threads, so
 * the journal is locked and some lines end in the thread's name. SetUp resets the runtime,
 * installs the bridge and manager and registers the classes; it has to run before makePage, and
 * createCorePage then gives a page its tree. TearDown unloads the pages made, then resets the
 * runtime again.
 */
#include "tests/engine-component/ComponentTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/manager/VLDisplayLinkManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Thread.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

namespace comptest {

std::string threadName() {
    if (platform::Thread::isMainThread()) {
        return "main";
    }
    return VLIsComponentThread() ? "component" : "other";
}

// The function-local static is built once, on the first call from whichever thread gets here
// first.
Journal& Journal::shared() {
    // Components may still be released after the test's end.
    static platform::Immortal<Journal> journal;
    return journal.get();
}

void Journal::add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

// Returns a copy made under the lock, so a caller can walk the lines while another thread goes on
// adding.
std::vector<std::string> Journal::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// Works on the copy from lines(), which takes the lock itself; locking mutex_ here as well would
// deadlock, since std::mutex is not recursive.
std::vector<std::string> Journal::linesStartingWith(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const auto& line : lines()) {
        // Searching backwards from position 0 can match at the start alone, so "destroy:" finds
        // "destroy:a@main" but not a line that holds it further on.
        if (line.rfind(prefix, 0) == 0) {
            matching.push_back(line);
        }
    }
    return matching;
}

void Journal::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

// The thread in the line is the one that dropped the last reference, which is how a test sees
// where a component dies.
RecordingComponent::~RecordingComponent() {
    Journal::shared().add("destroy:" + ref() + "@" + threadName());
}

// The base stores the frame first. std::to_string writes six decimals, so an x of 10 appears as
// "10.000000" in the line.
void RecordingComponent::_assignCalculatedFrame(const platform::Rect& frame) {
    VLComponent::_assignCalculatedFrame(frame);
    Journal::shared().add("frame:" + ref() + " " + std::to_string(frame.origin.x) + "," +
                          std::to_string(frame.origin.y) + "," + std::to_string(frame.size.width) + "," +
                          std::to_string(frame.size.height));
}

// Runs the base, then writes one line such as "styles:a [color=red] reset [opacity]". The
// isUpdateStyles flag is passed on but not written down.
void RecordingComponent::_updateStylesOnComponentThread(const platform::Value& styles,
                                                        const std::vector<std::string>& resetStyles,
                                                        bool isUpdateStyles) {
    VLComponent::_updateStylesOnComponentThread(styles, resetStyles, isUpdateStyles);
    std::string reset;
    for (const auto& key : resetStyles) {
        reset += (reset.empty() ? "" : ",") + key;
    }
    std::string normal;
    // Styles that are not a dictionary leave the first pair of brackets empty.
    if (auto dictionary = styles.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            normal += (normal.empty() ? "" : ",") + key + "=" + value.stringValue();
        }
    }
    Journal::shared().add("styles:" + ref() + " [" + normal + "] reset [" + reset + "]");
}

// Writes the keys of the four maps and no values, and does not call the base, so the base's own
// handling of bindings does not run for this class.
void RecordingComponent::_storeBindingsWithProps(const platform::Value& props, const platform::Value& styles,
                                                 const platform::Value& attributes, const platform::Value& events) {
    auto keys = [](const platform::Value& map) {
        std::string text;
        if (auto dictionary = map.asDictionary()) {
            for (const auto& key : dictionary->allKeys()) {
                text += (text.empty() ? "" : ",") + key;
            }
        }
        return text;
    };
    Journal::shared().add("bindings:" + ref() + " props[" + keys(props) + "] styles[" + keys(styles) + "] attrs[" +
                          keys(attributes) + "] events[" + keys(events) + "]");
}

// Replaces the base step instead of extending it: nothing is placed in a view here. The
// subcomponent must not be null, as its ref goes into the line.
void RecordingComponent::insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    Journal::shared().add("insertSubview:" + ref() + " " + subcomponent->ref() + " " + std::to_string(index) + "@" +
                          threadName());
}

void RecordingComponent::removeFromSuperview() {
    Journal::shared().add("removeFromSuperview:" + ref() + "@" + threadName());
}

// Journals the call without the reuse flag and without running the base unload.
void RecordingComponent::_unloadViewWithReusing(bool) {
    Journal::shared().add("unloadView:" + ref() + "@" + threadName());
}

void RecordingComponent::layoutDidFinish() {
    Journal::shared().add("layoutDidFinish:" + ref() + "@" + threadName());
}

void RecordingComponent::_addEventOnMainThread(const std::string& eventName) {
    Journal::shared().add("addEvent:" + ref() + " " + eventName + "@" + threadName());
}

// Forwards to the base and adds no line, so this step does not show in the journal for these
// components.
void RecordingComponent::readyToRender() {
    VLComponent::readyToRender();
}

void RecordingComponent::_updateAttributesOnComponentThread(const platform::Value& attributes) {
    VLComponent::_updateAttributesOnComponentThread(attributes);
    // Calling an empty std::function throws, so the hook is tested first. It runs after the base
    // has taken the new attributes.
    if (onAttributeUpdate()) {
        onAttributeUpdate()();
    }
}

// Hands out a reference, so a test sets the hook by assignment. One hook serves every recording
// component, and the fixture clears it before and after a test because it may capture that test's
// locals.
std::function<void()>& RecordingComponent::onAttributeUpdate() {
    static std::function<void()> hook;
    return hook;
}

// The quotes around the parent's ref keep an empty one visible as ''. The attributes are left out
// of the line.
void FakeRichText::addChildNode(const std::string& nodeType, const std::string& ref, const platform::Value& styles,
                                const platform::Value&, const std::string& superNodeRef) {
    Journal::shared().add("richAdd:" + nodeType + " " + ref + " under '" + superNodeRef + "' color " +
                          styles["color"].stringValue());
}

// Records how many styles came, not which ones.
void FakeRichText::updateChildNodeStyles(const platform::Value& styles, const std::string& ref,
                                         const std::string& parentRef) {
    Journal::shared().add("richStyles:" + ref + " in '" + parentRef + "' " + std::to_string(styles.count()));
}

void FakeRichText::updateChildNodeAttributes(const platform::Value& attributes, const std::string& ref,
                                             const std::string& parentRef) {
    Journal::shared().add("richAttrs:" + ref + " in '" + parentRef + "' " + std::to_string(attributes.count()));
}

void FakeRichText::removeChildNode(const std::string& ref, const std::string& superNodeRef) {
    Journal::shared().add("richRemove:" + ref + " from '" + superNodeRef + "'");
}

// Fills the object in the order styles, attributes, defaults, then passes ownership to the caller.
// The maps are sorted, so styles go in by key and not in the order the test wrote them.
std::unique_ptr<VellCore::RenderObject> element(const std::string& pageId, const std::string& ref,
                                                const std::string& type,
                                                const std::map<std::string, std::string>& styles,
                                                const std::map<std::string, std::string>& attributes) {
    std::unique_ptr<VellCore::RenderObject> object = VellCore::RenderCreator::Instance().CreateRender(type, ref);
    object->page_id = pageId;
    for (const auto& [key, value] : styles) {
        object->AddStyle(key, value, false);
    }
    for (const auto& [key, value] : attributes) {
        object->AddAttr(key, value);
    }
    object->ApplyDefaultStyle(false);
    object->ApplyDefaultAttr();
    return object;
}

void ComponentTest::SetUp() {
    vltest::resetRuntimeForTesting();
    ResetConvertersForTesting();
    // Drops lines that components of an earlier test may have written on their late release.
    Journal::shared().clear();
    RecordingComponent::onAttributeUpdate() = nullptr;
    log_ = std::make_unique<vltest::LogCapture>();
    // A device held in landscape: the core is told the upright size whatever the orientation.
    platform::Screen::main().setBounds({844, 390});
    platform::Screen::main().setScale(3);
    VLCoreBridge::install();
    VLComponentManager::install();
    VLClassObject::registerClass<RecordingComponent>("RecordingComponent", "VLComponent");
    VLClassObject::registerClass<BareComponent>("BareComponent", "VLComponent");
    VLClassObject::registerClass<FakeRichText>("FakeRichText", "VLComponent");
    // These names tie element types to the classes above; "div", "text" and "tpl" share one class,
    // and "tpl" differs by its isTemplate option.
    VLComponentFactory::registerComponent("div", "RecordingComponent", platform::Value::dictionary());
    VLComponentFactory::registerComponent("text", "RecordingComponent", platform::Value::dictionary());
    VLComponentFactory::registerComponent("bare", "BareComponent", platform::Value::dictionary());
    VLComponentFactory::registerComponent("richtext", "FakeRichText", platform::Value::dictionary());
    VLComponentFactory::registerComponent("tpl", "RecordingComponent",
                                          platform::Value::dictionary({{"isTemplate", true}}));
}

void ComponentTest::TearDown() {
    // Every page this test made leaves the core and the display link.
    for (const auto& page : pages_) {
        onComponentThread([&] {
            page.manager->unload();
            VellCore::RenderManager::GetInstance().ClosePage(page.id());
        });
    }
    // Runs while pages_ still holds the instances and managers, so work left over from the
    // unloading finds them alive.
    settle();
    pages_.clear();
    RecordingComponent::onAttributeUpdate() = nullptr;
    log_.reset();
    vltest::resetRuntimeForTesting();
}

// Because the call waits, blocks may capture the caller's locals by reference, as the helpers
// below do.
void ComponentTest::onComponentThread(const std::function<void()>& block) {
    VLPerformBlockSyncOnComponentThread(block);
}

ComponentTest::Page ComponentTest::makePage() {
    Page page;
    page.instance = VLSDKInstance::create();
    page.instance->storeFrame(platform::Rect(0, 0, 375, 812));
    page.manager = std::dynamic_pointer_cast<VLComponentManager>(page.instance->componentManager());
    // The manager registers for ticks on the component thread; wait for it.
    onComponentThread([] {});
    // The fixture keeps its own copy, sharing ownership, so TearDown can unload the page even
    // after the test has let go of it.
    pages_.push_back(page);
    return page;
}

void ComponentTest::createCorePage(const Page& page,
                                   const std::function<std::unique_ptr<VellCore::RenderObject>()>& build) {
    onComponentThread([&] {
        // The core page takes the instance's id, which is also the id TearDown closes it by.
        VellCore::RenderManager::GetInstance().CreatePage(page.id(), [&](VellCore::RenderPage&) { return build(); });
    });
}

std::shared_ptr<VLComponent> ComponentTest::component(const Page& page, const std::string& ref) {
    std::shared_ptr<VLComponent> found;
    onComponentThread([&] { found = page.manager->vlComponentForRef(ref); });
    return found;
}

void ComponentTest::tick(const Page& page, int ticks) {
    // The ticks run in a single block, straight after one another, and call the manager directly
    // instead of waiting for the display. A count of 0 does nothing.
    onComponentThread([&] {
        for (int i = 0; i < ticks; ++i) {
            page.manager->handleDisplayLink();
        }
    });
}

} // namespace comptest
