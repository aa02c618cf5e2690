#pragma once
// Pieces of the component-base tests: a probe component that writes its view hooks, redisplay and layout
// requests, readiness and destruction (with the thread) to the shared journal while doing what the base
// does; a scroller stand-in that records its sticky list; and a fixture that registers them, gives each
// page a root view in a window and builds pages from element dictionaries through the real core.

#include "engine/component/base/VLComponent.h"
#include "tests/engine-component/ComponentTestSupport.h"
#include "tests/support/engine-component/ScrollerProtocolStub.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
class Window;
}

namespace comptest {

class ProbeComponent : public VLComponent {
public:
    ~ProbeComponent() override;
    void viewWillLoad() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void setNeedsDisplay() override;
    void setNeedsLayout() override;
    void readyToRender() override;
    // Only journalled while set, so that layout passes do not flood the journal.
    static bool& journalRequests();
};

class FakeScroller : public ProbeComponent, public vltest::ScrollerProtocolStub {
public:
    void scrollToComponent(const std::shared_ptr<VLComponent>&, double, bool) override {}
    void addStickyComponent(const std::shared_ptr<VLComponent>& component) override;
    void removeStickyComponent(const std::shared_ptr<VLComponent>& component) override;
    void adjustSticky() override {}
    void addScrollToListener(const std::shared_ptr<VLComponent>&) override {}
    void removeScrollToListener(const std::shared_ptr<VLComponent>&) override {}
    std::vector<std::string> sticky() const;

private:
    std::vector<std::string> sticky_;
};

class ComponentBaseTest : public ComponentTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A page with a root view of 375 × 812 points in a window.
    Page makeViewPage();
    // Builds the page from a body element dictionary through the core, lays it out and runs the UI tasks.
    void render(const Page& page, const platform::Value& body);
    // Ticks the page and runs what reached the main thread.
    void flush(const Page& page);
    static platform::Value element(const std::string& type, const std::string& ref,
                                   const platform::Value& style = platform::Value::dictionary(),
                                   std::vector<platform::Value> children = {},
                                   const platform::Value& attr = platform::Value::dictionary());

    std::shared_ptr<platform::Window> window_;
};

} // namespace comptest
