#pragma once
// The fixture of the map tests: the real engine (bridge thread with JavaScriptCore and the framework
// script, the core and the component manager, the framework's modules installed and registered as
// start-up does) under virtual time on a pinned phone screen (375 x 812 at scale 3; pages 750 units
// wide, so one unit is half a point), with the platform's scripted map kit, location and geocoder, and
// a loopback server for marker icons (the worker's port service on, so loopback pictures are fetched
// as any others).
//
// A page is a tree of named nodes ({name, type, props, style, on, children}) that a Vue page renders;
// each listener in `on` ("zoomchange", "onReceiveLocation"…) becomes the listener prop the framework
// maps to that event ("onZoomchange", "onOnReceiveLocation") and notes the event's parameters (without
// the timestamp) under "<node>.<event>". The test drives the page through "_root" events: props set
// as the page's state changes them, nodes hidden (removed), module methods called with a callback
// whose answer is noted. The page's host is a plain view controller in the window.

#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/Value.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class VLBridgeManager;
class VLComponent;
class VLMapViewComponent;

namespace platform {
inline void PrintTo(const Value& value, std::ostream* out) {
    *out << value.description();
}
} // namespace platform

namespace maptest {

using Note = std::pair<std::string, std::string>;

// A node of the page's tree.
platform::Value node(const std::string& name, const std::string& type,
                     platform::Value props = platform::Value::dictionary(), std::vector<platform::Value> children = {},
                     std::vector<std::string> on = {}, platform::Value style = platform::Value::dictionary());
// A map 750 x 1000 units (375 x 500 points).
platform::Value mapNode(const std::string& name, platform::Value props, std::vector<platform::Value> children = {},
                        std::vector<std::string> on = {});
// [longitude, latitude].
platform::Value position(double longitude, double latitude);

class MapPageTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Renders the tree (a list of nodes) in the host and waits until every node is made and every
    // map's view is loaded.
    void openPage(const platform::Value& tree);
    void flushPage();

    // Page state changes.
    void setProps(const std::string& name, const platform::Value& props);
    void hide(const std::string& name);
    // Adds a listener to the node, as a page that starts listening later does.
    void listen(const std::string& name, const std::string& event);
    // A module method called from the page: each argument {"$ref": name} becomes that node's ref, and a
    // callback comes last whose answer is noted under the name returned. A synchronous method's return
    // value is noted under "<method>:returned".
    std::string send(const std::string& module, const std::string& method, std::vector<platform::Value> args,
                     bool sync = false);
    // The answer noted under the name, awaited for up to the virtual seconds; none when none came. An
    // answer that came twice fails the test.
    std::optional<std::string> answerOf(const std::string& noteName, double maxSeconds = 20);
    // Both at once.
    std::optional<std::string> call(const std::string& module, const std::string& method,
                                    std::vector<platform::Value> args, bool sync = false);
    static platform::Value ref(const std::string& name) { return platform::Value::dictionary({{"$ref", name}}); }

    // The engine's ref of a node, and its component.
    std::string refOf(const std::string& name) const;
    std::shared_ptr<VLComponent> component(const std::string& name) const;
    std::shared_ptr<VLMapViewComponent> map(const std::string& name) const;

    std::vector<Note> notes() const;
    std::vector<std::string> notesNamed(const std::string& name) const;
    // The notes under the name, parsed as JSON.
    std::vector<platform::Value> eventsNamed(const std::string& name) const;
    // Forgets every note but the nodes' refs.
    void clearNotes();
    bool logged(const std::string& text) const { return log_->contains(text); }

    // A picture for icons: a PNG of the size, in one colour.
    static std::string pngOf(int width, int height, uint8_t red, uint8_t green, uint8_t blue);

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::ViewController> host_;
    std::shared_ptr<VLSDKInstance> instance_;
    std::unique_ptr<vltest::LogCapture> log_;
    zevtest::LoopbackServer server_;
    zevtest::TempDir bundle_{"map-bundle"};

private:
    std::shared_ptr<VLBridgeManager> bridge_;
    size_t expectedNodes_ = 0;
};

} // namespace maptest
