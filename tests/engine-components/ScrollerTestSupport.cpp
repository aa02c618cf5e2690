/*
 * Runs scroller pages in a window on a freshly reset runtime and records what the scroller tells
 * its children, its delegate and the page. SetUp must have built the runtime before makePage can
 * add a page. From then on, render and the element helpers hand their commands to the core on the
 * component thread and flush, so layout and main-thread work are done when a test looks. Events to
 * the page collect in the fake bridge and are read from a mark that clearSent moves forward.
 */
#include "tests/engine-components/ScrollerTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

namespace scrolltest {

using platform::Value;

// One list for both recording classes, so the order of calls between a refresh and a loading child
// can be checked. It outlives a single test, which is why SetUp empties it.
std::vector<std::string>& childCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// None of this class's overrides call the base method, so a call leaves its record and has no
// other effect.
void RecordingRefresh::refresh() {
    childCalls().push_back("refresh");
}

// The shared list gets only the name. The payload stays with this object, so the nth entry of
// pulls belongs to its nth pullingdown call.
void RecordingRefresh::pullingdown(const Value& payload) {
    childCalls().push_back("pullingdown");
    pulls.push_back(payload);
}

void RecordingRefresh::setIndicatorHidden(bool hidden) {
    childCalls().push_back(std::string("setIndicatorHidden ") + (hidden ? "YES" : "NO"));
}

void RecordingLoading::loading() {
    childCalls().push_back("loading");
}

void RecordingLoading::resizeFrame() {
    childCalls().push_back("resizeFrame");
    // The area's place decides when it is in view.
    VLLoadingComponent::resizeFrame();
}

// A key counts as set even when its value is false or equal to the default. With "k" stored as
// false, asking with a default of true returns false and writes false to isDefault, which may be
// null.
Value FakeConfigCenter::configForKey(const std::string& key, const Value& defaultValue, bool* isDefault) {
    auto found = values.find(key);
    if (isDefault != nullptr) {
        *isDefault = found == values.end();
    }
    return found == values.end() ? defaultValue : found->second;
}

void RecordingPageEvents::notifyScrollEvent(const std::string& instanceId, const platform::Point& from,
                                            const platform::Point& to) {
    calls.push_back({instanceId, from, to});
}

// Copies the point as it stands when this delegate is called, so a later change through the
// pointer is not seen. The pointer must not be null.
void RecordingDelegate::scrollViewWillEndDragging(platform::ScrollView&, platform::Point, platform::Point* given) {
    lines.push_back("willEndDragging");
    target = *given;
}

void RecordingDelegate::scrollViewDidEndDragging(platform::ScrollView&, bool decelerate) {
    lines.push_back(std::string("didEndDragging ") + (decelerate ? "decelerating" : "still"));
}

void ScrollerTest::SetUp() {
    // The process's own bridge manager is made once; the recording one replaces it in the slot.
    VLSDKManager::bridgeMgr();
    vltest::resetRuntimeForTesting();
    ResetConvertersForTesting();
    childCalls().clear();
    log_ = std::make_unique<vltest::LogCapture>();
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    bridge_ = vltest::FakeBridgeManager::install();
    // As start-up does: the components' bridges and converters in the runtime's slots, the component
    // classes, then the engine, whose default table finds them by name.
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLComponentManager::install();
    VLEngineComponents::install();
    VLSDKEngine::initSDKEnvironment();
    // The recording classes come after the engine's start, so its default table cannot afterwards
    // put another class behind "refresh" or "loading". Each class is registered before the
    // component type that refers to it by name.
    VLClassObject::registerClass<RecordingRefresh>("RecordingRefresh", "VLRefreshComponent");
    VLClassObject::registerClass<RecordingLoading>("RecordingLoading", "VLLoadingComponent");
    VLComponentFactory::registerComponent("refresh", "RecordingRefresh", Value::dictionary({{"append", "tree"}}));
    VLComponentFactory::registerComponent("loading", "RecordingLoading", Value::dictionary({{"append", "tree"}}));
    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();
    driver_ = std::make_unique<platform::ScrollDriver>(time_);
}

void ScrollerTest::TearDown() {
    // Each page is unloaded and then closed in the core within one block, so no other
    // component-thread work comes between the two steps.
    for (const auto& page : pages_) {
        onComponentThread([&] {
            page.manager->unload();
            VellCore::RenderManager::GetInstance().ClosePage(page.id());
        });
    }
    // Runs what the unloading sent to the main thread while the window, the driver and the pages
    // still exist. The second settle below does the same for work caused by releasing them.
    settle();
    pages_.clear();
    driver_.reset();
    window_.reset();
    settle();
    log_.reset();
    vltest::resetRuntimeForTesting();
    // Let go only after the runtime reset, so the fixture keeps the fake bridge alive throughout
    // it.
    bridge_.reset();
}

// The view is always 375 points wide, and the scale changes only how many page units cover it. At
// 0.5 the viewport is 375 / 0.5 = 750 units, so a block 200 units high takes 100 points. A scale
// of 0 must not be passed.
ScrollerTest::Page ScrollerTest::makePage(double scale) {
    Page page;
    page.instance = VLSDKInstance::create();
    page.instance->storeFrame(platform::Rect(0, 0, 375, 812));
    page.instance->storeScreenSize(platform::Size(375, 812));
    page.instance->setViewportWidth(375 / scale);
    page.manager = std::dynamic_pointer_cast<VLComponentManager>(page.instance->componentManager());
    auto root = platform::View::create(platform::Rect(0, 0, 375, 812));
    page.instance->setRootView(root);
    window_->addSubview(root);
    // The empty block makes this thread wait for the component thread before the page is handed
    // out.
    onComponentThread([] {});
    // The stored copy shares the instance and manager with the returned page, so TearDown can
    // close pages a test has already dropped.
    pages_.push_back(page);
    return page;
}

Value ScrollerTest::node(const std::string& type, const std::string& ref, const Value& style, const Value& attr,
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

// blocks("b", 3, 100) gives b0, b1 and b2, each 100 units high with no width of its own. A count
// of 0 gives an empty list.
std::vector<Value> ScrollerTest::blocks(const std::string& prefix, int count, double height,
                                        std::vector<std::string> events) {
    std::vector<Value> made;
    for (int i = 0; i < count; ++i) {
        made.push_back(node("div", prefix + std::to_string(i), Value::dictionary({{"height", height}}),
                            Value::dictionary(), events));
    }
    return made;
}

void ScrollerTest::render(const Page& page, const Value& body) {
    onComponentThread([&] {
        VLCoreBridge::callCreateBody(page.id(), body);
        VLCoreBridge::callCreateFinish(page.id());
    });
    flush(page);
}

// The second tick takes up whatever the first leaves for a following one. Settling waits until the
// block has returned, because the main-thread work runs from here.
void ScrollerTest::flush(const Page& page) {
    onComponentThread([&] {
        page.manager->handleDisplayLink();
        page.manager->handleDisplayLink();
    });
    settle();
}

std::shared_ptr<VLComponent> ScrollerTest::component(const Page& page, const std::string& ref) {
    std::shared_ptr<VLComponent> found;
    onComponentThread([&] { found = page.manager->vlComponentForRef(ref); });
    return found;
}

// Null when the ref belongs to a component of another class.
std::shared_ptr<VLScrollerComponent> ScrollerTest::scroller(const Page& page, const std::string& ref) {
    return std::dynamic_pointer_cast<VLScrollerComponent>(component(page, ref));
}

// Checks that the view is loaded before asking for it, so a test's look never requests a view the
// scroller has not loaded. A null scroller also gives null.
std::shared_ptr<platform::ScrollView> ScrollerTest::viewOf(const std::shared_ptr<VLScrollerComponent>& scroller) {
    return scroller && scroller->isViewLoaded() ? std::dynamic_pointer_cast<platform::ScrollView>(scroller->view())
                                                : nullptr;
}

void ScrollerTest::updateAttributes(const Page& page, const std::string& ref, const Value& attributes) {
    onComponentThread([&] { VLCoreBridge::callUpdateAttrs(page.id(), ref, attributes); });
    flush(page);
}

void ScrollerTest::addEvent(const Page& page, const std::string& ref, const std::string& name) {
    onComponentThread([&] { VLCoreBridge::callAddEvent(page.id(), ref, name); });
    flush(page);
}

void ScrollerTest::removeEvent(const Page& page, const std::string& ref, const std::string& name) {
    onComponentThread([&] { VLCoreBridge::callRemoveEvent(page.id(), ref, name); });
    flush(page);
}

// The index passed is fixed at -1, so callers cannot choose a place among the siblings.
void ScrollerTest::addElement(const Page& page, const std::string& parentRef, const Value& element) {
    onComponentThread([&] { VLCoreBridge::callAddElement(page.id(), parentRef, element, -1); });
    flush(page);
}

void ScrollerTest::removeElement(const Page& page, const std::string& ref) {
    onComponentThread([&] { VLCoreBridge::callRemoveElement(page.id(), ref); });
    flush(page);
}

// Waits for the block to finish, which is what lets callers capture locals by reference and read
// results right after.
void ScrollerTest::onComponentThread(const std::function<void()>& block) {
    VLPerformBlockSyncOnComponentThread(block);
}

std::vector<Value> ScrollerTest::sent(const std::string& type) const {
    std::vector<Value> result;
    const auto events = bridge_->events();
    for (size_t i = sentFrom_; i < events.size(); ++i) {
        if (events[i]["type"].stringValue() == type) {
            result.push_back(events[i]);
        }
    }
    return result;
}

std::vector<Value> ScrollerTest::sentEvents() const {
    const auto events = bridge_->events();
    // The mark is held to the number of events, since an iterator past the end would be invalid.
    // With a mark of 5 and 2 events the range starts at 2 and is empty.
    return std::vector<Value>(events.begin() + static_cast<std::ptrdiff_t>(std::min(sentFrom_, events.size())),
                              events.end());
}

std::vector<std::string> ScrollerTest::sentTypes() const {
    std::vector<std::string> result;
    const auto events = bridge_->events();
    for (size_t i = sentFrom_; i < events.size(); ++i) {
        result.push_back(events[i]["type"].stringValue());
    }
    return result;
}

// Deletes nothing from the bridge. After 4 events the mark is 4, so the next event, at index 4, is
// the first one the readers return.
void ScrollerTest::clearSent() {
    sentFrom_ = bridge_->events().size();
}

} // namespace scrolltest
