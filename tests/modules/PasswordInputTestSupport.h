#pragma once
// The fixtures of the password-input tests. Both run under virtual time on a pinned phone screen with
// the real secure field and keyboards, an envelope key and a digest salt made for the test process, the
// engine's log captured at every level, and digits typed by synthetic touches on the numeric pad.
//
// - PasswordPageTest: the real engine (bridge thread with JavaScriptCore and the framework script, the
//   core and the component manager with the component families and the modules installed as start-up
//   installs them, "password-input" registered by the container's registration list). A Vue page of
//   password-input elements is hosted in a stage page (ZEVBaseViewController) whose stage context wraps
//   a worker context with a worker whose server time the test sets. The test drives the page's script
//   through "_root" events: "call" runs a component method (its answer noted), "set" changes an
//   element's attributes. The page's listeners and answers reach the test through the "probe" module.
// - PasswordElementTest: the page built from element dictionaries through the real core, without a
//   framework; events and answers are recorded by the recording bridge manager.

#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "modules/passwordinput/VellQKTextField.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/Window.h"
#include "security/field/QuillerUITextField.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/LogCapture.h"
#include "worker/Worker.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VLBridgeManager;
class ZEVBaseViewController;
class ZEVContext;
class iphoneNumberOther;

namespace platform {
// Values print as their description in failure messages.
inline void PrintTo(const Value& value, std::ostream* out) {
    *out << value.description();
}
inline void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << " x " << rect.size.height
         << ")";
}
} // namespace platform

namespace pwdtest {

// The digest salt the tests give the field.
inline constexpr const char* kTestSalt = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

// The framed text ("S" + timestamp + ":" + value) of a standard envelope made with the test's envelope
// key; none when the text is no such envelope.
std::optional<std::string> openEnvelope(const std::string& base64Envelope);
// Lower-case hex MD5 of the test salt followed by the text, as OpenSSL computes it.
std::string digestOf(const std::string& text);

// What the page's probe module was told, in order: (name, text).
using Note = std::pair<std::string, std::string>;

class PasswordInputTestBase : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The numeric pad shown for the field (none while none is shown).
    static std::shared_ptr<iphoneNumberOther> padOf(const QuillerUITextField& field);
    // Taps the field where a user would, which focuses it, and lets the keyboard slide in.
    void focusByTap(const QuillerUITextField& field);
    // Taps each digit's key of the shown ordered pad, and done.
    void typeDigits(const QuillerUITextField& field, const std::string& digits);
    void tapDone(const QuillerUITextField& field);

    std::vector<std::string> logLines() const { return log_->lines(); }
    bool logged(const std::string& text) const { return log_->contains(text); }

    // The screen (and the window) the page is shown on, at scale 3; a fixture that wants another sets
    // it before SetUp, since the engine reads it when it starts.
    platform::Size screen_{375, 812};
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::TouchInjector> touches_;
    std::unique_ptr<vltest::LogCapture> log_;
};

class PasswordPageTest : public PasswordInputTestBase {
protected:
    struct Element {
        platform::Value attrs = platform::Value::dictionary();
        platform::Value style = platform::Value::dictionary({{"width", 600}, {"height", 80}});
    };

    void SetUp() override;
    void TearDown() override;

    // Renders a page of one password-input per element (in a column, each listening to onTextChange,
    // close and onCaptured) in the stage page, and waits until every field's view is loaded.
    void openPage(const std::vector<Element>& elements, double viewportWidth = 750);
    // The server time the stage's worker answers from now on (Unix seconds).
    void setServerTime(int64_t seconds);

    // Runs a component method from the page script on element `index`; with `answered` a callback is
    // passed last, and its answer is waited for and returned.
    std::string call(const std::string& method, std::vector<platform::Value> args = {}, size_t index = 0,
                     bool answered = true);
    // Changes element `index`'s attributes as the page's state changes them.
    void setAttributes(size_t index, const platform::Value& attrs);
    // Runs what the page and the engine have queued.
    void flushPage();

    std::shared_ptr<VellQKTextField> component(size_t index = 0) const;
    std::shared_ptr<QuillerUITextField> field(size_t index = 0) const;
    std::vector<Note> notes() const;
    // The texts noted under the name, in order.
    std::vector<std::string> notesNamed(const std::string& name) const;
    void clearNotes();

    std::shared_ptr<ZEVBaseViewController> host_;
    std::shared_ptr<ZEVContext> context_;
    std::shared_ptr<VLSDKInstance> instance_;

private:
    std::vector<std::shared_ptr<VellQKTextField>> findComponents() const;

    std::shared_ptr<VLBridgeManager> bridge_;
    std::shared_ptr<worker::ServiceWorker> worker_;
    std::vector<std::weak_ptr<VellQKTextField>> components_;
    std::string pageFolder_;
};

class PasswordElementTest : public PasswordInputTestBase {
protected:
    void SetUp() override;
    void TearDown() override;

    // A page in the window (frame: the screen), built from the body through the core and shown.
    void render(const platform::Value& body);
    static platform::Value element(const std::string& ref, const platform::Value& attrs,
                                   std::vector<std::string> events = {});
    std::shared_ptr<VellQKTextField> component(const std::string& ref);
    // A component made by its class, outside any page tree, with no view yet.
    std::shared_ptr<VellQKTextField> detachedComponent(const platform::Value& attrs = platform::Value::dictionary());
    // The events the page was sent, as {"type", "params"}.
    std::vector<platform::Value> sentEvents() const;

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<VLSDKInstance> instance_;
    std::shared_ptr<VLComponentManager> manager_;
};

} // namespace pwdtest
