/*
 * Carries the editing operations of the base class over to a single-line text field. loadView
 * creates the field and keeps a weak pointer to it, then viewDidLoad makes the component its
 * delegate. The setters and getters reach the field by locking that pointer, so a value set before
 * loadView or after the field is gone is dropped here, not kept for later. The copy and paste flag
 * goes the other way: it stays in the component and the field reads it from there.
 */
#include "engine/components/input/VLTextInputComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/input/VLTextInputView.h"

using platform::Value;

void VLTextInputComponent::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                       const Value& attributes, const Value& events,
                                       const std::shared_ptr<VLSDKInstance>& instance) {
    VLEditComponent::initWithRef(ref, type, styles, attributes, events, instance);
    if (const Value value = attributes["allowCopyPaste"]) {
        allowCopyPaste_ = VLConvert::BOOL(value);
    }
}

void VLTextInputComponent::updateAttributes(const Value& attributes) {
    VLEditComponent::updateAttributes(attributes);
    // An absent key leaves the flag as it was. A new value needs no call to the field, which reads
    // the flag whenever it is asked about a menu action.
    if (const Value value = attributes["allowCopyPaste"]) {
        allowCopyPaste_ = VLConvert::BOOL(value);
    }
}

std::shared_ptr<platform::View> VLTextInputComponent::loadView() {
    auto view = VLTextInputView::create();
    // The component does not own the field: the caller must hold the returned pointer, or
    // inputView() gives null and the setters do nothing.
    inputView_ = view;
    return view;
}

void VLTextInputComponent::viewDidLoad() {
    VLEditComponent::viewDidLoad();
    if (auto view = inputView()) {
        view->setDelegate(std::static_pointer_cast<platform::TextFieldDelegate>(
            std::static_pointer_cast<VLEditComponent>(shared_from_this())));
    }
}

std::string VLTextInputComponent::text() {
    auto view = inputView();
    // A missing field reads as an empty string, so callers cannot tell it from a field without
    // text.
    return view ? view->text() : std::string();
}

void VLTextInputComponent::setText(const std::string& text) {
    if (auto view = inputView()) {
        view->setText(text);
    }
}

void VLTextInputComponent::setTextColor(const std::optional<platform::Color>& color) {
    if (auto view = inputView()) {
        // No colour means black, so clearing the colour does not leave the previous one in place.
        view->setTextColor(color.value_or(platform::Color::black()));
    }
}

void VLTextInputComponent::setTextAlignment(platform::ParagraphStyle::Alignment alignment) {
    if (auto view = inputView()) {
        view->setTextAlignment(alignment);
    }
}

void VLTextInputComponent::setUserInteractionEnabled(bool enabled) {
    if (auto view = inputView()) {
        view->setUserInteractionEnabled(enabled);
    }
}

void VLTextInputComponent::setEnabled(bool enabled) {
    if (auto view = inputView()) {
        view->setEnabled(enabled);
    }
}

void VLTextInputComponent::setReturnKeyType(int64_t type) {
    if (auto view = inputView()) {
        // The number is cast unchecked, so it must already be a ReturnKeyType value.
        view->setReturnKeyType(static_cast<platform::TextInputTraits::ReturnKeyType>(type));
    }
}

void VLTextInputComponent::setInputAccessoryView(const std::shared_ptr<platform::View>& accessory) {
    if (auto view = inputView()) {
        view->setInputAccessoryView(accessory);
    }
}

void VLTextInputComponent::setEditSelectionRange(int64_t start, int64_t end) {
    if (auto view = inputView()) {
        // The ends may come in either order: 7 and 3 give from 3 and to 7, a range at 3 of length
        // 4. Without the sorting the unsigned subtraction below would wrap.
        const size_t from = static_cast<size_t>(std::min(start, end));
        const size_t to = static_cast<size_t>(std::max(start, end));
        view->setSelectedRange(platform::Range{from, to - from});
    }
}

Value VLTextInputComponent::getEditSelectionRange() {
    auto view = inputView();
    if (!view) {
        return Value::dictionary();
    }
    const platform::Range range = view->selectedRange();
    // The end is exclusive: a range at 3 of length 4 gives 3 and 7, and a bare caret at 5 gives 5
    // and 5.
    return Value::dictionary({{"selectionStart", Value(static_cast<int64_t>(range.location))},
                              {"selectionEnd", Value(static_cast<int64_t>(range.location + range.length))}});
}

void VLTextInputComponent::setKeyboardType(platform::TextInputTraits::KeyboardType type) {
    if (auto view = inputView()) {
        view->setKeyboardType(type);
    }
}

void VLTextInputComponent::setSecureTextEntry(bool secure) {
    if (auto view = inputView()) {
        view->setSecureTextEntry(secure);
    }
}

void VLTextInputComponent::setEditPadding(const platform::EdgeInsets& padding) {
    if (auto view = inputView()) {
        view->setPadding(padding);
    }
}

void VLTextInputComponent::setEditBorder(const platform::EdgeInsets& border) {
    if (auto view = inputView()) {
        view->setBorder(border);
    }
}

void VLTextInputComponent::setAttributedPlaceholder(const platform::AttributedString& placeholder,
                                                    const platform::Font&) {
    // The field's own font draws the placeholder.
    if (auto view = inputView()) {
        view->setAttributedPlaceholder(placeholder);
    }
}

void VLTextInputComponent::setFont(const platform::Font& font) {
    if (auto view = inputView()) {
        view->setFont(font);
    }
}
