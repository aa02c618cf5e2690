#pragma once
// The fixture of the engine-module tests: the real engine (the bridge thread with JavaScriptCore and the
// framework script, the core and the component manager, the classes installed as start-up installs them)
// under virtual time, on the pinned phone screen (375 × 812 points at scale 3), system version "16.0", a
// fresh home folder, the engine's log captured at every level and a key window whose root is a plain
// view controller hosting the page.
//
// The test drives the page's script through "_root" events: "module" calls a module method by its
// script name; callback answers reach the test through the "probe" module as notes (JSON texts).

#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VLBridgeManager;

namespace emtest {

// What the page's probe module was told, in order: (name, text).
using Note = std::pair<std::string, std::string>;

class EngineModulesTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    bool logged(const std::string& text) const { return log_->contains(text); }
    std::vector<std::string> logLines() const { return log_->lines(); }

    std::unique_ptr<zevtest::TempDir> home_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<vltest::LogCapture> log_;
};

class EngineModulesPageTest : public EngineModulesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Renders a Vue page whose tree is the script expression `render` (with `h`) and waits until its
    // root view is shown.
    void openPage(const std::string& render);
    // Renders a page that mounts nothing: its tree is whatever the test builds through "dom". Waits
    // until the page's script listens. With a URL, the page's bundle is loaded from there (the test's
    // resource handler serves `barePageScript()` under it); else from a file.
    void openBarePage(const std::optional<platform::URL>& bundleURL = std::nullopt);
    static std::string barePageScript();
    // Calls a module method from the page; with `answerAs` a callback is passed after the arguments,
    // whose answers are noted under that name, and with `progressAs` a second one after it (the order of
    // fetch's callback and progress callback). Returns once the page and the engine ran what they queued.
    void callModule(const std::string& module, const std::string& method, std::vector<platform::Value> args,
                    const std::string& answerAs = {}, const std::string& progressAs = {});
    // The same with one callback, then waits for its first answer and returns it parsed ("(no answer)"
    // as a text when none came).
    platform::Value askModule(const std::string& module, const std::string& method, std::vector<platform::Value> args);
    // Runs what the page and the engine have queued.
    void flushPage();

    std::vector<Note> notes() const;
    std::vector<std::string> notesNamed(const std::string& name) const;
    void clearNotes();

    std::shared_ptr<platform::ViewController> host_;
    std::shared_ptr<VLSDKInstance> instance_;

private:
    void render(const std::string& script, bool waitForRoot, const std::optional<platform::URL>& bundleURL);

    std::shared_ptr<VLBridgeManager> bridge_;
};

} // namespace emtest
