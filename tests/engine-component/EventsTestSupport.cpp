/*
 * Puts a page into a window, drives it with synthetic touches and reads back what a recording
 * bridge received. The base fixture is set up first because the touch injector is built from its
 * window and clock. Trees come from node and box, and listener changes run on the component thread
 * and are flushed before they return. The recorded events are split by their "withResult" entry:
 * sent takes those without it, questions those with it.
 */
#include "tests/engine-component/EventsTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-component/EventFakes.h"

namespace comptest {

using platform::Value;

void EventsTest::SetUp() {
    ComponentBaseTest::SetUp();
    vltest::registerEventFakes();
    bridge_ = vltest::FakeBridgeManager::install();
    touches_ = std::make_unique<platform::TouchInjector>(window_, time_);
}

void EventsTest::TearDown() {
    // The injector was built from the base fixture's window and clock, so it is released before
    // the base teardown.
    touches_.reset();
    ComponentBaseTest::TearDown();
    bridge_.reset();
}

ComponentTest::Page EventsTest::makeEventPage() {
    Page page = makePage();
    // A 375-point screen: 0.5 points per page unit of the 750-unit viewport.
    page.instance->storeScreenSize(platform::Size(375, 812));
    // The offset of 10 points makes window and page coordinates differ, so a mix-up of the two
    // shows in a test.
    auto root = platform::View::create(platform::Rect(0, 10, 375, 812));
    page.instance->setRootView(root);
    window_->addSubview(root);
    return page;
}

Value EventsTest::node(const std::string& type, const std::string& ref, const Value& style,
                       std::vector<std::string> events, std::vector<Value> children, const Value& attr) {
    // With no names given, the element still carries an empty "event" array rather than lacking
    // the entry.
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

Value EventsTest::box(double left, double top, double width, double height) {
    return Value::dictionary(
        {{"position", "absolute"}, {"left", left}, {"top", top}, {"width", width}, {"height", height}});
}

std::vector<Value> EventsTest::sent(const std::string& type) const {
    std::vector<Value> result;
    for (const auto& event : bridge_->events()) {
        if (event["type"].stringValue() == type && !event["withResult"]) {
            result.push_back(event);
        }
    }
    return result;
}

std::vector<Value> EventsTest::questions() const {
    std::vector<Value> result;
    for (const auto& event : bridge_->events()) {
        if (event["withResult"]) {
            result.push_back(event);
        }
    }
    return result;
}

void EventsTest::addEvent(const Page& page, const std::string& ref, const std::string& name) {
    onComponentThread([&] { VLCoreBridge::callAddEvent(page.id(), ref, name); });
    flush(page);
}

void EventsTest::removeEvent(const Page& page, const std::string& ref, const std::string& name) {
    onComponentThread([&] { VLCoreBridge::callRemoveEvent(page.id(), ref, name); });
    flush(page);
}

} // namespace comptest
