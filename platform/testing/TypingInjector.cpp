/*
 * Acts on the key window's first responder as a keyboard would, through the text input interface.
 * Each call looks the responder up anew, makes its edit and then calls step(), which settles the
 * main loop if virtual time was given. Nothing about the responder is kept between calls, since an
 * edit may move or end the focus.
 */
#include "platform/testing/TypingInjector.h"

#include "platform/testing/VirtualTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/EditableText.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

std::shared_ptr<View> firstResponder() {
    std::shared_ptr<Window> window = Application::shared().keyWindow();
    return window ? window->firstResponder() : nullptr;
}

} // namespace

// Null both when nothing has focus and when the focused view takes no text. The pointer owns
// nothing, so it should not be held across a step().
TextInput* TypingInjector::target() const {
    return dynamic_cast<TextInput*>(firstResponder().get());
}

void TypingInjector::step() {
    if (time_) {
        time_->settle();
    }
}

bool TypingInjector::type(const std::string& text) {
    if (!target()) {
        return false;
    }
    for (const std::string& character : EditableText::composedCharacters(text)) {
        // The responder may resign on the way (a return key, a delegate).
        TextInput* input = target();
        if (!input) {
            // The characters typed before the focus was lost stay in the text; false does not mean
            // that nothing happened.
            return false;
        }
        // A CR LF pair counts as one character and goes in as one return: "a\r\nb" makes three
        // edits.
        input->insertText(character == "\r\n" ? "\n" : character);
        step();
    }
    return true;
}

bool TypingInjector::insert(const std::string& text) {
    TextInput* input = target();
    if (!input) {
        return false;
    }
    input->insertText(text);
    step();
    return true;
}

bool TypingInjector::deleteBackward() {
    TextInput* input = target();
    if (!input) {
        return false;
    }
    input->deleteBackward();
    step();
    return true;
}

bool TypingInjector::setMarkedText(const std::string& text, Range selected) {
    TextInput* input = target();
    if (!input) {
        return false;
    }
    input->setMarkedText(text, selected);
    step();
    return true;
}

bool TypingInjector::commitMarkedText(const std::string& text) {
    TextInput* input = target();
    if (!input) {
        return false;
    }
    // Relies on the responder's insertText() to replace the marked text, as a commit from an input
    // method does.
    input->insertText(text);
    step();
    return true;
}

bool TypingInjector::pressReturn() {
    return insert("\n");
}

bool TypingInjector::tapClearButton() {
    // Only a TextField passes this cast, so a focused text view gives false.
    auto field = std::dynamic_pointer_cast<TextField>(firstResponder());
    if (!field || !field->isClearButtonShown()) {
        return false;
    }
    field->pressClearButton();
    step();
    return true;
}

bool TypingInjector::pressMenuItem(const std::string& action) {
    // The menu is asked directly, without looking for a first responder here.
    if (!MenuController::shared().pressItem(action)) {
        return false;
    }
    step();
    return true;
}

} // namespace platform
