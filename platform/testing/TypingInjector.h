#pragma once
// Typing for tests: what the system keyboard's keys and an input method do to the key window's first
// responder (a text field or text view), by the same paths a keyboard takes, so that the responder's
// delegate, actions and notifications see each step. With virtual time given, the main loop settles
// after each step, as after a key press. Each call answers false when there is no first responder that
// takes text (or, for the clear button and the menu, nothing to press).

#include "platform/foundation/Text.h"

#include <string>

namespace platform {

class TextInput;
class VirtualTime;

class TypingInjector {
public:
    TypingInjector() = default;
    explicit TypingInjector(VirtualTime& time) : time_(&time) {}

    // One edit per composed character ("\n" is the return key).
    bool type(const std::string& text);
    // One edit with the whole text (what a paste from the keyboard's suggestions does).
    bool insert(const std::string& text);
    // The selection, else one composed character before the caret.
    bool deleteBackward();
    // An input method's provisional text, `selected` inside it.
    bool setMarkedText(const std::string& text, Range selected);
    // The candidate chosen: `text` replaces the marked text.
    bool commitMarkedText(const std::string& text);
    bool pressReturn();
    // A tap on a text field's clear button; false when the button is not shown.
    bool tapClearButton();
    // A press on an item of the shown edit menu; false when the menu does not offer the action.
    bool pressMenuItem(const std::string& action);

private:
    TextInput* target() const;
    void step();

    VirtualTime* time_ = nullptr;
};

} // namespace platform
