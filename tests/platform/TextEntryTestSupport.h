/*
 * Records what text controls ask, announce and do in one ordered log, so that a test can compare
 * whole sequences of events. SetUp shows a window and registers the notification observers;
 * field() and textView() then add controls to the root view, each with a delegate writing to the
 * fixture's log. The delegates answer from plain flags, which a test reaches through delegateOf to
 * refuse a step. Keyboard notifications also leave their begin and end frames in a separate list.
 * The observers' callbacks use the fixture itself, so TearDown removes them before the base class
 * is torn down.
 */
#pragma once
// Shared pieces of the text-entry tests: a window under virtual time, delegates that write what they are
// asked into one log (with answers a test can change), and observers that add the keyboard's and the
// text views' notifications and the controls' editing actions to the same log.

#include "tests/platform/UiTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInputMode.h"
#include "platform/ui/TextView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::uitest {

// A question is logged before its answer is returned, so a refused step still leaves its line. The
// name given here starts each line and tells several fields apart in the shared log.
struct FieldDelegate : TextFieldDelegate {
    FieldDelegate(std::string name, std::shared_ptr<Log> log) : name(std::move(name)), log(std::move(log)) {}
    bool shouldBeginEditing(TextField&) override { return answer("shouldBegin", begin); }
    void didBeginEditing(TextField&) override { log->push_back(name + " didBegin"); }
    bool shouldEndEditing(TextField&) override { return answer("shouldEnd", end); }
    void didEndEditing(TextField&) override { log->push_back(name + " didEnd"); }
    bool shouldChangeCharacters(TextField&, Range range, const std::string& replacement) override {
        // The quotes make an empty replacement, such as a deletion, visible in the log as ''.
        return answer("shouldChange " + stringFromRange(range) + " '" + replacement + "'", change);
    }
    bool shouldClear(TextField&) override { return answer("shouldClear", clear); }
    bool shouldReturn(TextField&) override { return answer("shouldReturn", ret); }

    bool answer(const std::string& what, bool yes) {
        log->push_back(name + " " + what);
        return yes;
    }
    std::string name;
    std::shared_ptr<Log> log;
    // All answers start as yes, so a new delegate permits everything. A flag is read when the
    // question comes, so a change in mid-test holds from the next question on.
    bool begin = true, end = true, change = true, clear = true, ret = true;
};

// Works as FieldDelegate does, with the same wording for the questions both share, and also logs
// text and selection changes.
struct ViewDelegate : TextViewDelegate {
    ViewDelegate(std::string name, std::shared_ptr<Log> log) : name(std::move(name)), log(std::move(log)) {}
    bool shouldBeginEditing(TextView&) override { return answer("shouldBegin", begin); }
    void didBeginEditing(TextView&) override { log->push_back(name + " didBegin"); }
    bool shouldEndEditing(TextView&) override { return answer("shouldEnd", end); }
    void didEndEditing(TextView&) override { log->push_back(name + " didEnd"); }
    bool shouldChangeText(TextView&, Range range, const std::string& replacement) override {
        return answer("shouldChange " + stringFromRange(range) + " '" + replacement + "'", change);
    }
    void didChange(TextView&) override { log->push_back(name + " didChange"); }
    void didChangeSelection(TextView& view) override {
        // The range is read from the view during the callback, so the line shows the selection as
        // it stands at that moment.
        log->push_back(name + " didChangeSelection " + stringFromRange(view.selectedRange()));
    }

    bool answer(const std::string& what, bool yes) {
        log->push_back(name + " " + what);
        return yes;
    }
    std::string name;
    std::shared_ptr<Log> log;
    bool begin = true, end = true, change = true;
};

// The cast is unchecked: the field must have a delegate, and it must be a FieldDelegate, as it is
// for fields made by field().
inline FieldDelegate& delegateOf(const TextField& f) {
    return static_cast<FieldDelegate&>(*f.delegate());
}
inline ViewDelegate& delegateOf(const TextView& v) {
    return static_cast<ViewDelegate&>(*v.delegate());
}

class TextEntryTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root = controller("root");
        window = showWindow(root);
        // The general pasteboard outlives a single test, so what an earlier one copied must not be
        // there to paste.
        Pasteboard::general().clear();
        take();
        struct Watched {
            const char* name;
            const char* shortName;
        };
        for (Watched w : {Watched{KeyboardService::kWillShowNotification, "willShow"},
                          Watched{KeyboardService::kDidShowNotification, "didShow"},
                          Watched{KeyboardService::kWillHideNotification, "willHide"},
                          Watched{KeyboardService::kDidHideNotification, "didHide"},
                          Watched{KeyboardService::kWillChangeFrameNotification, "willChangeFrame"},
                          Watched{KeyboardService::kDidChangeFrameNotification, "didChangeFrame"}}) {
            // The callback captures its own copy of the short name, because w lasts for only one
            // pass of the loop.
            std::string shortName = w.shortName;
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                w.name, Value(), [this, shortName](const Notification& note) {
                    frames.push_back({shortName, KeyboardService::frameBegin(note), KeyboardService::frameEnd(note)});
                    // The view is asked inside the callback because its answer may differ once the
                    // hiding goes on. With whoIsAsked null the line is a plain "willHide".
                    if (shortName == "willHide" && whoIsAsked) {
                        log->push_back("willHide (first responder: " +
                                       std::string(whoIsAsked->isFirstResponder() ? "yes" : "no") + ")");
                    } else {
                        log->push_back(shortName);
                    }
                }));
        }
        // Field and view notifications share their short names; the identifier at the front of the
        // line tells the senders apart, as in "name note didBegin".
        for (Watched w : {Watched{TextField::kTextDidBeginEditingNotification, "note didBegin"},
                          Watched{TextField::kTextDidChangeNotification, "note didChange"},
                          Watched{TextField::kTextDidEndEditingNotification, "note didEnd"},
                          Watched{TextView::kTextDidBeginEditingNotification, "note didBegin"},
                          Watched{TextView::kTextDidChangeNotification, "note didChange"},
                          Watched{TextView::kTextDidEndEditingNotification, "note didEnd"}}) {
            std::string shortName = w.shortName;
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                w.name, Value(), [this, shortName](const Notification& note) {
                    // Stays "?" when the notification's object is neither a field nor a text view.
                    std::string who = "?";
                    if (auto field = note.object.asHandle<TextField>()) {
                        who = field->accessibilityIdentifier();
                    } else if (auto view = note.object.asHandle<TextView>()) {
                        who = view->accessibilityIdentifier();
                    }
                    log->push_back(who + " " + shortName);
                }));
        }
    }
    void TearDown() override {
        for (const auto& token : tokens) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
        // The primary language is set statically, not per fixture, so it is put back for the tests
        // that follow.
        TextInputMode::setCurrentPrimaryLanguage(TextInputMode::kDefaultPrimaryLanguage);
        UiTest::TearDown();
    }

    // A field in the root view, named by its accessibility identifier, with a logging delegate and its
    // editing actions in the log.
    std::shared_ptr<TextField> field(const std::string& name, const Rect& frame = Rect(20, 100, 300, 40)) {
        auto f = TextField::create(frame);
        f->setAccessibilityIdentifier(name);
        auto d = std::make_shared<FieldDelegate>(name, log);
        // The fixture holds a reference too, so the delegate lives as long as the fixture whether
        // or not the field keeps it alive.
        fieldDelegates.push_back(d);
        f->setDelegate(d);
        struct Bit {
            unsigned event;
            const char* name;
        };
        for (Bit bit :
             {Bit{Control::EditingDidBegin, "editingDidBegin"}, Bit{Control::EditingChanged, "editingChanged"},
              Bit{Control::EditingDidEnd, "editingDidEnd"}, Bit{Control::EditingDidEndOnExit, "editingDidEndOnExit"}}) {
            // Built once for each event and captured by value, so the action does not depend on
            // the loop's bit.
            std::string line = name + " " + bit.name;
            f->addAction([this, line](Control&) { log->push_back(line); }, bit.event);
        }
        root->view()->addSubview(f);
        return f;
    }
    // Unlike field(), this attaches no control actions: a text view's events reach the log through
    // its delegate and the notifications. The default frame starts below the default field's, so
    // one of each can stand together.
    std::shared_ptr<TextView> textView(const std::string& name, const Rect& frame = Rect(20, 200, 300, 120)) {
        auto v = TextView::create(frame);
        v->setAccessibilityIdentifier(name);
        auto d = std::make_shared<ViewDelegate>(name, log);
        viewDelegates.push_back(d);
        v->setDelegate(d);
        root->view()->addSubview(v);
        return v;
    }

    // One keyboard notification: its short name, as in the log, and the two frames it carried.
    struct Frames {
        std::string name;
        Rect begin;
        Rect end;
    };

    std::shared_ptr<LoggingController> root;
    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<FieldDelegate>> fieldDelegates;
    std::vector<std::shared_ptr<ViewDelegate>> viewDelegates;
    // Kept so that TearDown can remove each observer that SetUp added.
    std::vector<std::shared_ptr<NotificationCenter::Token>> tokens;
    std::vector<Frames> frames;
    // The view whose first-responder answer the will-hide line records.
    std::shared_ptr<View> whoIsAsked;
};

} // namespace platform::uitest
