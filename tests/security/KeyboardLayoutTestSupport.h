#pragma once
// The secure field's fixture with the real keyboards installed (as start-up installs them): the screen
// pinned (375 x 812 unless a test sets it), focused fields, keys pressed by synthetic touches at
// centres computed from the key tables, labels read by tag, and the field's block runs and
// "vxDelegateTextLength" posts recorded in their order.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/Label.h"
#include "security/field/KeyboardGeometry.h"
#include "security/field/OCBase64.h"
#include "security/field/SecureKeyboards.h"
#include "security/field/iPadKeyboardSpaceHD.h"
#include "security/field/iPhoneFullSpaceOtherStyle.h"
#include "security/field/iphoneNumberOther.h"
#include "tests/security/FieldTestSupport.h"

namespace layouttest {

using platform::Point;
using platform::Rect;

class KeyboardLayoutTest : public fieldtest::SecureFieldTest {
protected:
    void SetUp() override {
        SecureFieldTest::SetUp();
        platform::Screen::main().setBounds({375, 812});
        SecureKeyboards::install();
        stepsToken = platform::NotificationCenter::defaultCenter().addObserver(
            Keyboard::kTextLengthNotification, platform::Value(),
            [this](const platform::Notification& note) { steps.push_back("post " + note.object.stringValue()); });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(stepsToken);
        SecureFieldTest::TearDown();
        platform::Screen::main().reset();
        platform::Device::current().reset();
    }

    // A tablet with its screen held the given way.
    static void useTablet(bool landscape = true) {
        platform::Device::current().setIdiom(platform::Device::Idiom::Pad);
        platform::Screen::main().setBounds(landscape ? platform::Screen::Size{1024, 768}
                                                     : platform::Screen::Size{768, 1024});
    }

    // A field set up by `configure`, focused; its block runs are recorded.
    std::shared_ptr<QuillerUITextField>
    focusedField(const std::function<void(QuillerUITextField&)>& configure = nullptr) {
        auto field = makeField();
        field->setInputContentsChanged([this](QuillerUITextField& f) { steps.push_back("block " + f.text()); });
        if (configure) {
            configure(*field);
        }
        focus(*field);
        return field;
    }
    template <typename Layout> static std::shared_ptr<Layout> keyboardOf(const QuillerUITextField& field) {
        return std::dynamic_pointer_cast<Layout>(field.inputView());
    }

    // A rectangle of the keyboard, and its centre, in window points (the keyboard's window fills the
    // screen), with the keyboard where its window places it for its height now.
    static Rect inWindow(const Keyboard& keyboard, const Rect& rect) {
        platform::KeyboardService::shared().frame();
        return keyboard.convertRectTo(rect, nullptr);
    }
    static Point centreOf(const Keyboard& keyboard, const Rect& rect) {
        const Rect r = inWindow(keyboard, rect);
        return Point(r.midX(), r.midY());
    }
    // A phone key's design rectangle scaled as the keyboard scales it.
    static Rect phoneKey(const std::vector<KeyboardKey>& keys, int index) {
        return KeyboardGeometry::scaled(keys[static_cast<size_t>(index)].rect, s());
    }
    static double s() { return platform::Screen::main().bounds().width / 320; }

    void tap(const Keyboard& keyboard, const Rect& rect) { touches->tap(centreOf(keyboard, rect)); }
    void press(const Keyboard& keyboard, const Rect& rect) { touches->down(0, centreOf(keyboard, rect)); }
    void lift() { touches->up(0); }

    // The keyboard's character labels by tag.
    static std::map<int, std::string> labels(const Keyboard& keyboard) {
        std::map<int, std::string> found;
        for (const auto& view : keyboard.subviews()) {
            if (auto label = std::dynamic_pointer_cast<platform::Label>(view)) {
                found[label->tag()] = label->text();
            }
        }
        return found;
    }
    static std::shared_ptr<platform::Label> labelWithTag(const Keyboard& keyboard, int tag) {
        for (const auto& view : keyboard.subviews()) {
            auto label = std::dynamic_pointer_cast<platform::Label>(view);
            if (label && label->tag() == tag) {
                return label;
            }
        }
        return nullptr;
    }
    // The labels' texts from `first` to `last`, joined.
    static std::string labelRun(const Keyboard& keyboard, int first, int last) {
        const std::map<int, std::string> all = labels(keyboard);
        std::string run;
        for (int tag = first; tag <= last; ++tag) {
            auto it = all.find(tag);
            run += it == all.end() ? "?" : it->second;
        }
        return run;
    }
    // The tag of the label showing the text; -1 for none.
    static int tagOf(const Keyboard& keyboard, const std::string& text) {
        for (const auto& [tag, shown] : labels(keyboard)) {
            if (shown == text) {
                return tag;
            }
        }
        return -1;
    }

    // The picture as the keyboards decode it, and whether a view shows exactly it.
    static std::shared_ptr<const platform::Image> asset(fieldassets::Picture picture) {
        auto bytes = OCBase64::decode(fieldassets::picture(picture));
        return bytes ? platform::Image::decode(*bytes) : nullptr;
    }
    static bool shows(const std::shared_ptr<platform::ImageView>& view, fieldassets::Picture picture) {
        if (!view || !view->image()) {
            return false;
        }
        auto want = asset(picture);
        const platform::Bitmap& a = view->image()->bitmap();
        const platform::Bitmap& b = want->bitmap();
        return a.width() == b.width() && a.height() == b.height() && a.byteCount() == b.byteCount() &&
               std::equal(a.bytes(), a.bytes() + a.byteCount(), b.bytes());
    }
    std::vector<std::string> takeSteps() { return std::exchange(steps, {}); }

    std::vector<std::string> steps;
    std::shared_ptr<platform::NotificationCenter::Token> stepsToken;
};

} // namespace layouttest
