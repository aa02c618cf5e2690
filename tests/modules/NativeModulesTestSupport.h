#pragma once
// The fixtures of the biometric, gesture-lock, pie-chart and share tests. Both run under virtual time on
// the pinned phone screen (375 × 812 points at scale 3), system version "16.0", the platform's scripted
// devices at their default script, a fresh home folder (so the app's defaults start empty), the engine's
// log captured at every level and a key window with synthetic touches.
//
// - ModulesTest: views, modules and components used directly.
// - ModulesPageTest: the real engine (the bridge thread with JavaScriptCore and the framework script, the
//   core and the component manager, the framework's modules installed as start-up installs them and
//   registered by the container's registration list). A Vue page is hosted over a plain view controller,
//   the window's root. The test drives the page's script through "_root" events: "module" calls a
//   module method by its script name, "element" calls a component method of an element by its ref, "set"
//   changes an element's attributes through the page's state. Callback answers and listeners reach the
//   test through the "probe" module as notes.

#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Point.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class VLBridgeManager;

namespace modtest {

// What the page's probe module was told, in order: (name, text).
using Note = std::pair<std::string, std::string>;

// Whether the pixel is the colour 0xRRGGBB (opaque), each channel within `tolerance`.
bool isColour(const platform::Pixel& pixel, uint32_t rgb, int tolerance = 8);
// A pixel as "#rrggbb/aa", for failure messages.
std::string describe(const platform::Pixel& pixel);

class ModulesTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window as the screen shows it now, and the pixel under a point (window space) of such a picture.
    std::shared_ptr<const platform::Image> snapshot() const;
    static platform::Pixel pixelAt(const platform::Image& image, platform::Point point);

    std::vector<std::string> logLines() const { return log_->lines(); }
    bool logged(const std::string& text) const { return log_->contains(text); }
    // How many captured lines contain the text.
    size_t loggedCount(const std::string& text) const;

    std::unique_ptr<zevtest::TempDir> home_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::TouchInjector> touches_;
    std::unique_ptr<vltest::LogCapture> log_;
};

class ModulesPageTest : public ModulesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Renders a page in the host controller and waits until its root view is shown. `render` is the
    // script expression of the page's tree; in it `el(type, ref, style, props)` makes an element whose
    // attributes are `attrs[ref]` (a dictionary per ref, kept in the page's state), `refs[ref]` is its
    // node and `note(name, value)` tells the probe.
    void openPage(const std::string& render, const platform::Value& attrs = platform::Value::dictionary());
    // Calls a module method from the page; with `answerAs` a callback is passed last, whose answers are
    // noted under that name. Returns once the page and the engine have run what they queued.
    void callModule(const std::string& module, const std::string& method, std::vector<platform::Value> args,
                    const std::string& answerAs = {});
    // The same, then waits for the answer and returns it ("(no answer)" when none came).
    std::string askModule(const std::string& module, const std::string& method, std::vector<platform::Value> args);
    // Calls a component method of the element `ref` from the page.
    void callElement(const std::string& ref, const std::string& method, std::vector<platform::Value> args = {});
    // Changes the element's attributes as the page's state changes them.
    void setAttributes(const std::string& ref, const platform::Value& attrs);
    // Runs what the page and the engine have queued.
    void flushPage();
    // Waits until something is noted under the name, at most `seconds` of virtual time.
    bool waitForNote(const std::string& name, double seconds = 30);

    std::vector<Note> notes() const;
    // The texts noted under the name, in order.
    std::vector<std::string> notesNamed(const std::string& name) const;
    void clearNotes();

    // The page's components of class C, in view order.
    template <typename C> std::vector<std::shared_ptr<C>> components() const {
        std::vector<std::shared_ptr<C>> found;
        if (!instance_ || !instance_->rootView()) {
            return found;
        }
        std::vector<std::shared_ptr<platform::View>> stack{instance_->rootView()};
        while (!stack.empty()) {
            std::shared_ptr<platform::View> view = stack.back();
            stack.pop_back();
            if (auto component = std::dynamic_pointer_cast<C>(vl_component(*view))) {
                if (component->view() == view) {
                    found.push_back(component);
                }
            }
            const auto children = view->subviews();
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                stack.push_back(*it);
            }
        }
        return found;
    }

    std::shared_ptr<platform::ViewController> host_;
    std::shared_ptr<VLSDKInstance> instance_;

private:
    void fire(const std::string& type, const platform::Value& params);

    std::shared_ptr<VLBridgeManager> bridge_;
};

} // namespace modtest
