#pragma once
// The secure field's fixture: a window under virtual time on the default phone screen, the small test
// layout registered under the three keyboard class names, envelope and platform keys generated once per
// process (the field's envelope key set to the generated one), synthetic touches on the keyboard, and
// the field's log lines and "vxDelegateTextLength" posts collected.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/DeviceScript.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/Application.h"
#include "platform/ui/UILog.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "security/crypto/KeySlots.h"
#include "security/field/QuillerUITextField.h"
#include "security/field/SecureFieldLog.h"
#include "security/field/SecureText.h"
#include "security/field/internal/FieldTesting.h"
#include "tests/security/EnvelopeTestSupport.h"
#include "tests/support/security/TestKeyboardLayout.h"

namespace fieldtest {

// Made once per test process: the field's envelope key pair and a platform SM2 key pair.
struct FieldKeys {
    envtest::RsaPair envelope = envtest::rsaPair(1024);
    envtest::Sm2Pair platformSm2 = envtest::sm2Pair();
};
inline FieldKeys& keys() {
    static FieldKeys k;
    return k;
}

class SecureFieldTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        platform::Application::shared().reset();
        platform::DeviceScript::reset();
        platform::Device::current().setIdiom(platform::Device::Idiom::Phone);
        TestKeyboardLayout::rules() = TestKeyboardLayout::Rules();
        TestKeyboardLayout::registerAll();
        fieldtesting::setEnvelopeKey(keys().envelope.modulusHex);
        platform::UILog::setSink([this](const std::string& line) { logLines.push_back("ui: " + line); });
        SecureFieldLog::setSink([this](const std::string& line) { logLines.push_back(line); });
        token = platform::NotificationCenter::defaultCenter().addObserver(
            Keyboard::kTextLengthNotification, platform::Value(),
            [this](const platform::Notification& note) { posted.push_back(note.object.stringValue()); });
        root = std::make_shared<platform::ViewController>();
        window = platform::Window::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
        touches = std::make_unique<platform::TouchInjector>(window, time_);
    }
    void TearDown() override {
        touches.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        platform::Application::shared().reset();
        root.reset();
        window.reset();
        // Delayed key releases still hold their keyboards.
        advanceBy(1);
        TestKeyboardLayout::unregisterAll();
        fieldtesting::setEnvelopeKey(std::nullopt);
        fieldtesting::setDigestSalt(std::nullopt);
        fieldtesting::setRandomSource(nullptr);
        SecureFieldLog::setSink(nullptr);
        platform::UILog::setSink(nullptr);
        platform::Device::current().setIdiom(platform::Device::Idiom::Phone);
    }

    std::shared_ptr<QuillerUITextField> makeField() {
        auto field = QuillerUITextField::init();
        field->setFrame(platform::Rect(20, 100, 300, 40));
        root->view()->addSubview(field);
        settle();
        return field;
    }
    // Focus, and the keyboard's slide.
    void focus(QuillerUITextField& field) {
        field.becomeFirstResponder();
        advanceBy(0.3);
    }
    void blur(QuillerUITextField& field) {
        field.resignFirstResponder();
        advanceBy(0.3);
    }
    static std::shared_ptr<TestKeyboardLayout> layoutOf(const QuillerUITextField& field) {
        return std::dynamic_pointer_cast<TestKeyboardLayout>(field.inputView());
    }
    void tapKey(const QuillerUITextField& field, int index) {
        auto layout = layoutOf(field);
        ASSERT_TRUE(layout) << "no test keyboard is shown";
        touches->tap(layout->centreOfKey(index));
    }
    // Taps each character's key on the shown keyboard.
    void type(const QuillerUITextField& field, const std::string& text) {
        for (char c : text) {
            auto layout = layoutOf(field);
            ASSERT_TRUE(layout) << "no test keyboard is shown";
            int index = layout->indexOf(std::string(1, c));
            ASSERT_GE(index, 0) << "the test keyboard has no key " << c;
            touches->tap(layout->centreOfKey(index));
        }
    }
    // The value's bytes; "(none)" for no value.
    static std::string plain(const std::shared_ptr<SecureText>& value) {
        if (!value) {
            return "(none)";
        }
        return value->read([](std::string_view bytes) { return std::string(bytes); });
    }

    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TouchInjector> touches;
    std::shared_ptr<platform::NotificationCenter::Token> token;
    std::vector<std::string> posted;
    std::vector<std::string> logLines;
};

} // namespace fieldtest
