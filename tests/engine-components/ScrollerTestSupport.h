#pragma once
// The fixture of the scroller tests: the runtime reset, the recording bridge manager, the core bridge,
// the component manager and the component families installed before the engine starts (so the engine's
// default table registers "scroller"), pages whose root view fills a window, pages built from element
// dictionaries through the real core, and helpers that read back what reached the page. Also the
// stand-ins of the seams: recording refresh and loading children, configuration and page-event handlers
// and an extra scroll delegate.

#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/scroller/VLLoadingComponent.h"
#include "engine/components/scroller/VLRefreshComponent.h"
#include "engine/components/scroller/VLScrollerComponent.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/handler/VLPageEventNotifyEventProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/graphics/Rect.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/testing/ScrollDriver.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace platform {
class Window;
// Values print as their description in failure messages.
inline void PrintTo(const Value& value, std::ostream* out) {
    *out << value.description();
}
// Geometry prints as its numbers.
inline void PrintTo(const Point& point, std::ostream* out) {
    *out << "(" << point.x << ", " << point.y << ")";
}
inline void PrintTo(const Size& size, std::ostream* out) {
    *out << size.width << " x " << size.height;
}
inline void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << " x " << rect.size.height
         << ")";
}
} // namespace platform

namespace scrolltest {

// Calls of the scroller into its children, in order, as "name" or "name <detail>".
std::vector<std::string>& childCalls();

class RecordingRefresh : public VLRefreshComponent {
public:
    void refresh() override;
    void pullingdown(const platform::Value& payload) override;
    void setIndicatorHidden(bool hidden) override;
    bool displayState() const override { return shown; }
    bool shown = false;
    std::vector<platform::Value> pulls;
};

// Records, and places itself as the real one does.
class RecordingLoading : public VLLoadingComponent {
public:
    void loading() override;
    bool displayState() const override { return shown; }
    void resizeFrame() override;
    bool shown = false;
};

// Answers every switch with the value the test sets for its key, else the caller's default.
class FakeConfigCenter : public VLConfigCenterProtocol {
public:
    bool answers(Operation operation) const override { return operation == Operation::ConfigForKey; }
    platform::Value configForKey(const std::string& key, const platform::Value& defaultValue, bool* isDefault) override;
    std::map<std::string, platform::Value> values;
};

class RecordingPageEvents : public VLPageEventNotifyEventProtocol {
public:
    bool answers(Operation operation) const override { return operation == Operation::NotifyScrollEvent; }
    void notifyScrollEvent(const std::string& instanceId, const platform::Point& from,
                           const platform::Point& to) override;
    struct Call {
        std::string instanceId;
        platform::Point from, to;
    };
    std::vector<Call> calls;
};

// An extra scroll delegate writing "<name>" lines, with the target it was handed at release.
class RecordingDelegate : public platform::ScrollViewDelegate {
public:
    void scrollViewDidScroll(platform::ScrollView&) override { lines.push_back("didScroll"); }
    void scrollViewWillBeginDragging(platform::ScrollView&) override { lines.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(platform::ScrollView&, platform::Point, platform::Point* target) override;
    void scrollViewDidEndDragging(platform::ScrollView&, bool decelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView&) override { lines.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(platform::ScrollView&) override { lines.push_back("didEndAnimation"); }
    std::vector<std::string> lines;
    platform::Point target{-100, -100};
};

class ScrollerTest : public platform::MainLoopTest {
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
    // `count` blocks of `height` page units, refs "<prefix>0"…, each listening for `events`.
    static std::vector<platform::Value> blocks(const std::string& prefix, int count, double height,
                                               std::vector<std::string> events = {});
    // Builds the page from the body through the core, lays it out and runs what reached the main thread.
    void render(const Page& page, const platform::Value& body);
    // Ticks the page's manager and settles.
    void flush(const Page& page);
    // The component of a ref, and the same as a scroller.
    std::shared_ptr<VLComponent> component(const Page& page, const std::string& ref);
    std::shared_ptr<VLScrollerComponent> scroller(const Page& page, const std::string& ref);
    // The scroller's loaded view.
    static std::shared_ptr<platform::ScrollView> viewOf(const std::shared_ptr<VLScrollerComponent>& scroller);
    // Element commands as the page script sends them, then a flush.
    void updateAttributes(const Page& page, const std::string& ref, const platform::Value& attributes);
    void addEvent(const Page& page, const std::string& ref, const std::string& name);
    void removeEvent(const Page& page, const std::string& ref, const std::string& name);
    void addElement(const Page& page, const std::string& parentRef, const platform::Value& element);
    void removeElement(const Page& page, const std::string& ref);
    static void onComponentThread(const std::function<void()>& block);

    // The events of that type the page received, in order, and all of them.
    std::vector<platform::Value> sent(const std::string& type) const;
    std::vector<platform::Value> sentEvents() const;
    std::vector<std::string> sentTypes() const;
    void clearSent();

    vltest::LogCapture& log() { return *log_; }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::ScrollDriver> driver_;

private:
    std::unique_ptr<vltest::LogCapture> log_;
    std::vector<Page> pages_;
    size_t sentFrom_ = 0;
};

} // namespace scrolltest
