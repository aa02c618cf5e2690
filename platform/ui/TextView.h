#pragma once
// A multi-line text view: text (plain or attributed), font (the system font of 12 points), colour,
// alignment, secure entry and the keyboard traits, input and accessory views, editable and selectable
// flags, the text container's inset (8, 0, 8, 0) and line-fragment padding (5), the selection and the
// marked text, and a delegate (held weakly) asked and told in the platform's order:
// - focus of an editable view: shouldBeginEditing (no: nothing happens); the old first responder ends;
//   the keyboard's will-show; didBeginEditing; the did-begin notification;
// - resign: shouldEndEditing (no: it stays); the keyboard's will-hide; didEndEditing; the did-end
//   notification;
// - an edit (typing, return, deleting, marked text, cut, paste): shouldChangeText (no: nothing changes);
//   the text and selection change; didChangeSelection; the did-change notification; didChange. Text set
//   in code raises nothing and drops marked text.
// A view that is not editable takes no edits and shows no keyboard; it becomes first responder only when
// selectable (for its edit menu), without the begin and end steps. The text wraps to the width inside
// the inset and padding and is clipped to the bounds: the view does not scroll. Secure text is drawn as
// bullets and is never copied or cut. A tap focuses the view and places the caret; a long press focuses
// it and shows the edit menu there.
//
// Main thread only.

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/ui/EditableText.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class GestureRecognizer;
class TextView;

// Every default lets the view go on.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool shouldBeginEditing(TextView& view) {
        (void)view;
        return true;
    }
    virtual void didBeginEditing(TextView& view) { (void)view; }
    virtual bool shouldEndEditing(TextView& view) {
        (void)view;
        return true;
    }
    virtual void didEndEditing(TextView& view) { (void)view; }
    virtual bool shouldChangeText(TextView& view, Range range, const std::string& replacement) {
        (void)view;
        (void)range;
        (void)replacement;
        return true;
    }
    virtual void didChange(TextView& view) { (void)view; }
    virtual void didChangeSelection(TextView& view) { (void)view; }
};

class TextView : public View, public TextInput {
public:
    static constexpr const char* kTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
    static constexpr const char* kTextDidChangeNotification = "UITextViewTextDidChangeNotification";
    static constexpr const char* kTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";
    static constexpr double kDefaultLineFragmentPadding = 5;
    using KeyboardType = TextInputTraits::KeyboardType;
    using ReturnKeyType = TextInputTraits::ReturnKeyType;

    static std::shared_ptr<TextView> create(const Rect& frame = Rect());
    TextView();

    std::string text() const override { return storage_.text(); }
    void setText(std::string text);
    std::optional<AttributedString> attributedText() const { return storage_.attributedText(); }
    void setAttributedText(std::optional<AttributedString> text);

    Font font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    ParagraphStyle::Alignment textAlignment() const { return alignment_; }
    void setTextAlignment(ParagraphStyle::Alignment alignment);
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(const EdgeInsets& inset);
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double padding);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return traits_.keyboardType; }
    void setKeyboardType(KeyboardType type) { traits_.keyboardType = type; }
    ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { traits_.returnKeyType = type; }
    std::shared_ptr<View> inputView() const override { return inputView_; }
    void setInputView(std::shared_ptr<View> view) { inputView_ = std::move(view); }
    std::shared_ptr<View> inputAccessoryView() const override { return accessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { accessoryView_ = std::move(view); }

    // Selection, in UTF-16 units; a range past the text is cut to it.
    Range selectedRange() const override { return storage_.selectedRange(); }
    void setSelectedRange(Range range);
    std::optional<Range> markedRange() const override { return storage_.markedRange(); }
    bool isEditing() const { return editing_; }

    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The UTF-16 index of the caret place nearest the point (the end for secure text).
    size_t characterIndexAtPoint(Point point) const;

    // TextInput. A return is the edit inserting "\n".
    bool hasText() const override { return storage_.length() > 0; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& text, Range selected) override;
    void unmarkText() override;

    // Responder.
    bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
    bool showsKeyboard() const override { return editable_; }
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

private:
    bool edit(Range range, const std::string& replacement, std::optional<Range> markedSelection = std::nullopt);
    void selectionChanged(Range range);
    void post(const char* name);
    void ensureRecognizers();
    void tapped(GestureRecognizer& recognizer);
    void longPressed(GestureRecognizer& recognizer);
    AttributedString displayedText() const;
    // Where the text lays out: its top-left and its wrapping width.
    Rect textArea() const;

    EditableText storage_;
    Font font_;
    Color textColor_;
    ParagraphStyle::Alignment alignment_ = ParagraphStyle::Alignment::Natural;
    EdgeInsets inset_{8, 0, 8, 0};
    double padding_ = kDefaultLineFragmentPadding;
    bool editable_ = true;
    bool selectable_ = true;
    TextInputTraits traits_;
    std::shared_ptr<View> inputView_;
    std::shared_ptr<View> accessoryView_;
    std::weak_ptr<TextViewDelegate> delegate_;
    bool editing_ = false;
    bool recognizersInstalled_ = false;
};

} // namespace platform
