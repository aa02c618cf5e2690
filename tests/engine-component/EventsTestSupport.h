#pragma once
// The fixture of the event and pseudo-class tests: a page whose root view sits 10 points below the top of
// a window, the recording bridge manager installed, synthetic touches in that window, and helpers that
// build elements with listeners and read back the events the bridge manager received.

#include "platform/testing/TouchInjector.h"
#include "tests/engine-component/ComponentProbe.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <memory>
#include <string>
#include <vector>

namespace comptest {

class EventsTest : public ComponentBaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The root view at window (0, 10); the page's scale is 0.5 points per page unit.
    Page makeEventPage();
    static platform::Value node(const std::string& type, const std::string& ref, const platform::Value& style,
                                std::vector<std::string> events = {}, std::vector<platform::Value> children = {},
                                const platform::Value& attr = platform::Value::dictionary());
    // An absolutely placed box, in page units.
    static platform::Value box(double left, double top, double width, double height);
    // The events of that name the bridge manager received (questions left out), in order.
    std::vector<platform::Value> sent(const std::string& type) const;
    std::vector<platform::Value> questions() const;
    // Adds or removes a listener as the page script does, then lets the UI tasks run.
    void addEvent(const Page& page, const std::string& ref, const std::string& name);
    void removeEvent(const Page& page, const std::string& ref, const std::string& name);

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::unique_ptr<platform::TouchInjector> touches_;
};

} // namespace comptest
