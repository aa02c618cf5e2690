#pragma once
// A single-line text field: text (plain or attributed), placeholder, font (the system font of 17 points),
// colour, alignment, border style, clear button, secure entry and the keyboard traits, input and
// accessory views, the selection and the marked text, and a delegate (held weakly) asked and told in the
// platform's order:
// - focus: shouldBeginEditing (no: nothing happens); the old first responder ends; didBeginEditing, the
//   editing-did-begin actions, the did-begin notification, then the keyboard's will-show;
// - resign: shouldEndEditing (no: it stays); the keyboard's will-hide; didEndEditing, the editing-did-end
//   actions, the did-end notification;
// - an edit (typing, deleting, marked text, cut, paste): shouldChangeCharacters (no: nothing changes);
//   the text and selection change (the caret after the insertion); the editing-changed actions, then the
//   did-change notification. Text set in code raises nothing and drops marked text;
// - the clear button (by its mode, only while there is text): shouldClear; the text empties; the
//   editing-changed actions, the did-change notification;
// - return (inserting "\n"): shouldReturn, then the editing-did-end-on-exit actions when it said yes.
// The notifications' object is the field. A disabled field cannot become first responder. Secure text is
// drawn as one "•" per character, and is never copied or cut. A tap focuses the field and places the
// caret (or presses the clear button); a long press focuses it and shows the edit menu there.
//
// Main thread only.

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/ui/Control.h"
#include "platform/ui/EditableText.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextInputTraits.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class GestureRecognizer;
class TextField;

// Every default lets the field go on.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool shouldBeginEditing(TextField& field) {
        (void)field;
        return true;
    }
    virtual void didBeginEditing(TextField& field) { (void)field; }
    virtual bool shouldEndEditing(TextField& field) {
        (void)field;
        return true;
    }
    virtual void didEndEditing(TextField& field) { (void)field; }
    virtual bool shouldChangeCharacters(TextField& field, Range range, const std::string& replacement) {
        (void)field;
        (void)range;
        (void)replacement;
        return true;
    }
    virtual bool shouldClear(TextField& field) {
        (void)field;
        return true;
    }
    virtual bool shouldReturn(TextField& field) {
        (void)field;
        return true;
    }
};

class TextField : public Control, public TextInput {
public:
    static constexpr const char* kTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
    static constexpr const char* kTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
    static constexpr const char* kTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

    enum class BorderStyle {
        None = 0,
        Line = 1,
        Bezel = 2,
        RoundedRect = 3,
    };
    // When the clear button shows (and only while the field holds text).
    enum class ViewMode {
        Never = 0,
        WhileEditing = 1,
        UnlessEditing = 2,
        Always = 3,
    };
    using KeyboardType = TextInputTraits::KeyboardType;
    using ReturnKeyType = TextInputTraits::ReturnKeyType;
    using AutocorrectionType = TextInputTraits::AutocorrectionType;

    static std::shared_ptr<TextField> create(const Rect& frame = Rect());
    TextField();

    // Text.
    std::string text() const override { return storage_.text(); }
    void setText(std::string text);
    // Set: drawn as it stands (edits take the attributes where they happen). A plain text clears it.
    std::optional<AttributedString> attributedText() const { return storage_.attributedText(); }
    void setAttributedText(std::optional<AttributedString> text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    std::optional<AttributedString> attributedPlaceholder() const { return attributedPlaceholder_; }
    void setAttributedPlaceholder(std::optional<AttributedString> placeholder);

    // Look.
    Font font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    // Natural (4) by default.
    ParagraphStyle::Alignment textAlignment() const { return alignment_; }
    void setTextAlignment(ParagraphStyle::Alignment alignment);
    BorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(BorderStyle style);
    ViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(ViewMode mode);

    // Keyboard traits.
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return traits_.keyboardType; }
    void setKeyboardType(KeyboardType type) { traits_.keyboardType = type; }
    ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { traits_.returnKeyType = type; }
    AutocorrectionType autocorrectionType() const { return traits_.autocorrectionType; }
    void setAutocorrectionType(AutocorrectionType type) { traits_.autocorrectionType = type; }
    std::shared_ptr<View> inputView() const override { return inputView_; }
    void setInputView(std::shared_ptr<View> view) { inputView_ = std::move(view); }
    std::shared_ptr<View> inputAccessoryView() const override { return accessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { accessoryView_ = std::move(view); }

    // Selection, in UTF-16 units; a range past the text is cut to it.
    Range selectedRange() const override { return storage_.selectedRange(); }
    void setSelectedRange(Range range);
    std::optional<Range> markedRange() const override { return storage_.markedRange(); }
    // First responder, between the begin and end steps.
    bool isEditing() const { return editing_; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    // The rectangles, in the bounds' space: where the text shows (inset by the border, left of a shown
    // clear button), while editing (the same), the placeholder (the same) and the clear button (19
    // points square at the right, centred).
    virtual Rect textRect(const Rect& bounds) const;
    virtual Rect editingRect(const Rect& bounds) const;
    virtual Rect placeholderRect(const Rect& bounds) const;
    virtual Rect clearButtonRect(const Rect& bounds) const;
    bool isClearButtonShown() const;
    // What a tap on the clear button does; nothing while it is not shown.
    void pressClearButton();
    // The UTF-16 index of the caret place nearest the point (the end for secure text).
    size_t characterIndexAtPoint(Point point) const;

    // TextInput. Inserting "\n" is the return key.
    bool hasText() const override { return storage_.length() > 0; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& text, Range selected) override;
    void unmarkText() override;

    // Responder.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool showsKeyboard() const override { return true; }
    bool canPerformAction(const std::string& action, const void* sender) const override;
    bool performAction(const std::string& action, const void* sender) override;

    bool drawsContent() const override { return true; }
    void draw(BitmapContext& context, const Rect& rect) override;
    std::shared_ptr<View> hitTest(Point point, const Event* event) override;
    void didMoveToWindow() override;

protected:
    bool shouldBeginFirstResponder() override;
    void firstResponderDidBegin() override;
    bool shouldEndFirstResponder() override;
    void firstResponderDidEnd() override;
    void stateDidChange() override { setNeedsDisplay(); }

private:
    // The edit path: the delegate, then the change, then the events. `markedSelection` set: the
    // replacement becomes marked text with that selection inside it.
    bool edit(Range range, const std::string& replacement, std::optional<Range> markedSelection = std::nullopt);
    void pressReturn();
    void post(const char* name);
    void ensureRecognizers();
    void tapped(GestureRecognizer& recognizer);
    void longPressed(GestureRecognizer& recognizer);
    // What the field lays out: the text (as bullets when secure) with its attributes.
    AttributedString displayedText() const;
    // The origin of the one-line layout of `size` drawn in `rect`.
    Point lineOrigin(Size size, const Rect& rect, bool keepEndVisible) const;

    EditableText storage_;
    std::string placeholder_;
    std::optional<AttributedString> attributedPlaceholder_;
    Font font_;
    Color textColor_;
    ParagraphStyle::Alignment alignment_ = ParagraphStyle::Alignment::Natural;
    BorderStyle borderStyle_ = BorderStyle::None;
    ViewMode clearButtonMode_ = ViewMode::Never;
    TextInputTraits traits_;
    std::shared_ptr<View> inputView_;
    std::shared_ptr<View> accessoryView_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    bool recognizersInstalled_ = false;
};

} // namespace platform
