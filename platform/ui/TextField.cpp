/*
 * Edits, lays out and draws a single line of text; storage_ holds the text, the selection and the
 * marked range. Typing, deleting, marking, cutting and pasting go through edit(), which asks the
 * delegate, changes the storage and then announces the change, while setText and setAttributedText
 * change the storage without asking or announcing. Gaining or losing first responder status flips
 * editing_, which affects the clear button and which end of a long line is visible. Drawing and
 * tap positioning share displayedText() and lineOrigin(), so both work from the same text and
 * placement rule.
 */
#include "platform/ui/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/EditAction.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

namespace platform {

namespace {

constexpr double kClearButtonSide = 19;
constexpr double kClearButtonMargin = 5;

// Space kept free at the left and right of the text; the height is not reduced.
double textInset(TextField::BorderStyle style) {
    switch (style) {
    case TextField::BorderStyle::None:
        return 0;
    case TextField::BorderStyle::Line:
    case TextField::BorderStyle::Bezel:
        return 2;
    case TextField::BorderStyle::RoundedRect:
        return 7;
    }
    return 0;
}

} // namespace

std::shared_ptr<TextField> TextField::create(const Rect& frame) {
    auto field = std::make_shared<TextField>();
    field->setFrame(frame);
    return field;
}

TextField::TextField() : font_(Font::systemFont(17)), textColor_(Color::black()) {}

// Text.

void TextField::setText(std::string text) {
    assertMainThread();
    storage_.setText(std::move(text));
    setNeedsDisplay();
}

void TextField::setAttributedText(std::optional<AttributedString> text) {
    assertMainThread();
    storage_.setAttributedText(std::move(text));
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    // draw() prefers the attributed placeholder, so an old one left here would hide the new plain
    // text.
    attributedPlaceholder_.reset();
    setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(std::optional<AttributedString> placeholder) {
    // The plain string is kept in step because draw() tests it to decide whether there is a
    // placeholder at all. It must be read before the next line moves the argument away.
    placeholder_ = placeholder ? placeholder->string() : std::string();
    attributedPlaceholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void TextField::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(ParagraphStyle::Alignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(BorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}

void TextField::setClearButtonMode(ViewMode mode) {
    clearButtonMode_ = mode;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    traits_.secureTextEntry = secure;
    setNeedsDisplay();
}

void TextField::setSelectedRange(Range range) {
    // Asks for no redraw, since draw() paints neither caret nor selection.
    storage_.setSelectedRange(range);
}

// Rectangles.

Rect TextField::textRect(const Rect& bounds) const {
    const double inset = textInset(borderStyle_);
    Rect r(bounds.minX() + inset, bounds.minY(), std::max(0.0, bounds.width() - 2 * inset), bounds.height());
    if (isClearButtonShown()) {
        const Rect clear = clearButtonRect(bounds);
        // The text ends where the button begins. With bounds 100 wide from 0 and a rounded border,
        // the text would run from 7 to 93, but the button starts at 76, which leaves a width of
        // 69. The outer max keeps a very narrow field from getting a negative width.
        r.size.width = std::max(0.0, std::min(r.maxX(), clear.minX()) - r.minX());
    }
    return r;
}

Rect TextField::editingRect(const Rect& bounds) const {
    return textRect(bounds);
}

Rect TextField::placeholderRect(const Rect& bounds) const {
    return textRect(bounds);
}

Rect TextField::clearButtonRect(const Rect& bounds) const {
    // In bounds of 100 by 30 the button lies at x 76, y 5.5.
    return Rect(bounds.maxX() - kClearButtonMargin - kClearButtonSide, bounds.midY() - kClearButtonSide / 2,
                kClearButtonSide, kClearButtonSide);
}

bool TextField::isClearButtonShown() const {
    // An empty field shows no button in any mode, Always included.
    if (storage_.length() == 0) {
        return false;
    }
    switch (clearButtonMode_) {
    case ViewMode::Never:
        return false;
    case ViewMode::WhileEditing:
        return editing_;
    case ViewMode::UnlessEditing:
        return !editing_;
    case ViewMode::Always:
        return true;
    }
    return false;
}

// Clears without edit(), so the delegate is asked shouldClear and not shouldChangeCharacters; the
// change is announced in the same way.
void TextField::pressClearButton() {
    assertMainThread();
    if (!isClearButtonShown()) {
        return;
    }
    // Keeps the field alive to the end of the method, even if the delegate or an action target
    // drops the last other reference to it.
    std::shared_ptr<View> keep = shared_from_this();
    if (auto d = delegate(); d && !d->shouldClear(*this)) {
        return;
    }
    storage_.replace(Range{0, storage_.length()}, "");
    storage_.setMarkedRange(std::nullopt);
    storage_.setSelectedRange(Range{0, 0});
    setNeedsDisplay();
    sendActions(EditingChanged);
    post(kTextDidChangeNotification);
}

// Editing.

void TextField::post(const char* name) {
    NotificationCenter::defaultCenter().post(
        name, Value::handle(std::static_pointer_cast<TextField>(shared_from_this()), "UITextField"));
}

// Replaces the range and answers false only when the delegate refuses, in which case nothing is
// changed or announced. With markedSelection the new text becomes the marked text, and that
// selection is counted from the start of the replacement; without it the mark is dropped and the
// caret goes after the inserted text.
bool TextField::edit(Range range, const std::string& replacement, std::optional<Range> markedSelection) {
    assertMainThread();
    std::shared_ptr<View> keep = shared_from_this();
    range = storage_.clamp(range);
    if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, range, replacement)) {
        return false;
    }
    // The delegate may have changed the text meanwhile; the range is cut to what is there now.
    range = storage_.clamp(range);
    storage_.replace(range, replacement);
    // Positions count UTF-16 units, not bytes: an "é" stored as one code point advances the caret
    // by 1, most emoji by 2 or more.
    const size_t inserted = utf16Length(replacement);
    if (markedSelection && inserted > 0) {
        storage_.setMarkedRange(Range{range.location, inserted});
        // The selection is cut to the inserted text. For 3 units inserted at 5 with a selection of
        // location 1, length 5, the offset stays 1 and the length becomes 2, giving location 6,
        // length 2.
        const size_t at = std::min(markedSelection->location, inserted);
        storage_.setSelectedRange(Range{range.location + at, std::min(markedSelection->length, inserted - at)});
    } else {
        // Empty marked text also ends here, so no zero-length mark is left behind.
        storage_.setMarkedRange(std::nullopt);
        storage_.setSelectedRange(Range{range.location + inserted, 0});
    }
    setNeedsDisplay();
    sendActions(EditingChanged);
    post(kTextDidChangeNotification);
    return true;
}

void TextField::insertText(const std::string& text) {
    // Only a lone newline counts as the return key; longer text containing newlines is passed to
    // edit() unchanged. Marked text, if there is any, is replaced in preference to the selection.
    if (text == "\n") {
        pressReturn();
        return;
    }
    edit(storage_.markedRange().value_or(storage_.selectedRange()), text);
}

void TextField::deleteBackward() {
    Range range = storage_.backwardDeletionRange();
    // With nothing to delete, the delegate is not asked and no change is announced.
    if (range.length > 0) {
        edit(range, "");
    }
}

void TextField::setMarkedText(const std::string& text, Range selected) {
    edit(storage_.markedRange().value_or(storage_.selectedRange()), text, selected);
}

// Replaces the marked text with itself: the characters stay, but edit() without a marked selection
// drops the mark and puts the caret behind them. The delegate is asked as for any edit, and if it
// refuses, the mark remains.
void TextField::unmarkText() {
    if (std::optional<Range> marked = storage_.markedRange()) {
        edit(*marked, storage_.substring(*marked));
    }
}

// Inserts nothing and does not itself give up first responder status; it only sends the action,
// unless the delegate declines.
void TextField::pressReturn() {
    std::shared_ptr<View> keep = shared_from_this();
    if (auto d = delegate(); d && !d->shouldReturn(*this)) {
        return;
    }
    sendActions(EditingDidEndOnExit);
}

// Responder.

bool TextField::shouldBeginFirstResponder() {
    auto d = delegate();
    return !d || d->shouldBeginEditing(*this);
}

void TextField::firstResponderDidBegin() {
    std::shared_ptr<View> keep = shared_from_this();
    // State and caret are set before anyone is told, so the delegate, the action targets and the
    // notification's observers, called in that order, already see a field that is editing.
    editing_ = true;
    storage_.setSelectedRange(Range{storage_.length(), 0});
    setNeedsDisplay();
    if (auto d = delegate()) {
        d->didBeginEditing(*this);
    }
    sendActions(EditingDidBegin);
    post(kTextDidBeginEditingNotification);
    presentInputViews();
}

bool TextField::shouldEndFirstResponder() {
    auto d = delegate();
    return !d || d->shouldEndEditing(*this);
}

void TextField::firstResponderDidEnd() {
    std::shared_ptr<View> keep = shared_from_this();
    editing_ = false;
    // The mark is dropped directly and not through unmarkText(), so the text stays, the delegate
    // cannot refuse and no EditingChanged is sent.
    storage_.setMarkedRange(std::nullopt);
    setNeedsDisplay();
    if (auto d = delegate()) {
        d->didEndEditing(*this);
    }
    sendActions(EditingDidEnd);
    post(kTextDidEndEditingNotification);
}

bool TextField::canPerformAction(const std::string& action, const void* sender) const {
    (void)sender;
    return storage_.acceptsEditAction(action, isSecureTextEntry(), isEnabled());
}

bool TextField::performAction(const std::string& action, const void* sender) {
    // Every action is checked against what the field (or a subclass) accepts, so that secure text is
    // never copied or cut, whoever asks.
    if (!canPerformAction(action, sender)) {
        return false;
    }
    const Range selected = storage_.selectedRange();
    if (action == EditAction::kCopy) {
        Pasteboard::general().setString(storage_.substring(selected));
        return true;
    }
    if (action == EditAction::kCut) {
        // The text is copied out first because edit() removes it, but it reaches the pasteboard
        // only after the edit went through. A refused cut leaves the pasteboard as it was.
        std::string cut = storage_.substring(selected);
        if (!edit(selected, "")) {
            return false;
        }
        Pasteboard::general().setString(std::move(cut));
        return true;
    }
    if (action == EditAction::kPaste) {
        std::optional<std::string> text = Pasteboard::general().string();
        // Answers false when the pasteboard has no string or the delegate refuses. Like typing, a
        // paste replaces marked text before the selection.
        return text && edit(storage_.markedRange().value_or(selected), *text);
    }
    if (action == EditAction::kSelect) {
        // The word is looked up at the start of the current selection; if none is found there, the
        // selection stays as it is.
        Range word = storage_.wordRange(selected.location);
        if (word.length == 0) {
            return false;
        }
        storage_.setSelectedRange(word);
        return true;
    }
    if (action == EditAction::kSelectAll) {
        storage_.setSelectedRange(Range{0, storage_.length()});
        return true;
    }
    if (action == EditAction::kDelete) {
        // Removes a selection only; with a bare caret it answers false and does not delete
        // backward.
        return selected.length > 0 && edit(selected, "");
    }
    return false;
}

// Touches.

void TextField::ensureRecognizers() {
    // The targets need shared_from_this(), which does not work in the constructor, so setup waits
    // for the first hit or window. Both paths may come here repeatedly, and the flag keeps the
    // recognisers from being added twice.
    if (recognizersInstalled_) {
        return;
    }
    recognizersInstalled_ = true;
    std::shared_ptr<TextField> self = std::static_pointer_cast<TextField>(shared_from_this());
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->setRole(GestureRecognizer::Role::TextViewTap);
    tap->addTarget(self, &TextField::tapped);
    addGestureRecognizer(tap);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->addTarget(self, &TextField::longPressed);
    addGestureRecognizer(press);
}

std::shared_ptr<View> TextField::hitTest(Point point, const Event* event) {
    std::shared_ptr<View> hit = Control::hitTest(point, event);
    if (hit) {
        ensureRecognizers();
    }
    return hit;
}

void TextField::didMoveToWindow() {
    Control::didMoveToWindow();
    // The window can also be null here, and then there is nothing to set up.
    if (window()) {
        ensureRecognizers();
    }
}

void TextField::tapped(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizer::State::Ended) {
        return;
    }
    const Point point = recognizer.locationInView(this);
    // The button is tested before focus is taken, so clearing a field that is not being edited
    // does not start editing.
    if (isClearButtonShown() && clearButtonRect(bounds()).contains(point)) {
        pressClearButton();
        return;
    }
    // Callbacks run while focus is taken may give it up again, hence the second check. The caret
    // is placed afterwards because firstResponderDidBegin() moves it to the end of the text.
    if (becomeFirstResponder() && isFirstResponder()) {
        storage_.setSelectedRange(Range{characterIndexAtPoint(point), 0});
    }
}

void TextField::longPressed(GestureRecognizer& recognizer) {
    // Acts once per press, when it is recognised, and ignores the later states.
    if (recognizer.state() != GestureRecognizer::State::Began) {
        return;
    }
    const Point point = recognizer.locationInView(this);
    if (!becomeFirstResponder() || !isFirstResponder()) {
        return;
    }
    MenuController& menu = MenuController::shared();
    // An empty rectangle at the finger makes the menu point at the press and not at the whole
    // field.
    menu.setTargetRect(Rect(point, Size()), shared_from_this());
    menu.setMenuVisible(true, true);
}

// Drawing.

AttributedString TextField::displayedText() const {
    TextAttributes attributes;
    attributes.font = font_;
    attributes.foregroundColor = textColor_;
    const std::optional<AttributedString>& attributed = storage_.attributedText();
    if (isSecureTextEntry()) {
        if (attributed) {
            // Bullets take the attributes of the first character for the whole line, so later
            // style changes in the text do not show.
            if (auto first = attributed->attributesAt(0)) {
                attributes = *first;
            }
        }
        return AttributedString(EditableText::bullets(storage_.text()), attributes);
    }
    return attributed ? *attributed : AttributedString(storage_.text(), attributes);
}

Point TextField::lineOrigin(Size size, const Rect& rect, bool keepEndVisible) const {
    double x = rect.minX();
    if (keepEndVisible && size.width > rect.width()) {
        // While editing, a text wider than the field shows its end, where the caret is.
        x = rect.maxX() - size.width;
    } else if (alignment_ == ParagraphStyle::Alignment::Center) {
        x += (rect.width() - size.width) / 2;
    } else if (alignment_ == ParagraphStyle::Alignment::Right) {
        x += rect.width() - size.width;
    }
    return Point(x, rect.minY() + (rect.height() - size.height) / 2);
}

size_t TextField::characterIndexAtPoint(Point point) const {
    // In a secure field, every tap puts the caret at the end.
    if (isSecureTextEntry() || storage_.length() == 0) {
        return storage_.length();
    }
    TextLayout layout(displayedText(), Size(TextLayout::kUnbounded, TextLayout::kUnbounded), 1);
    const Rect b = bounds();
    // Uses the same rectangle and origin rule as draw(), and the two must stay in step or taps
    // would land on the wrong character. The point is then made relative to the line's origin.
    const Point origin = lineOrigin(layout.usedSize(), editing_ ? editingRect(b) : textRect(b), editing_);
    return std::min(layout.characterIndexAtPoint(Point(point.x - origin.x, point.y - origin.y)), storage_.length());
}

void TextField::draw(BitmapContext& context, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    switch (borderStyle_) {
    case BorderStyle::None:
        break;
    case BorderStyle::Line:
    case BorderStyle::Bezel:
        context.setStrokeColor(Color::black());
        context.setLineWidth(1);
        context.strokeRect(b.insetBy(0.5, 0.5));
        break;
    case BorderStyle::RoundedRect:
        context.setFillColor(Color::white());
        context.fill(Path::roundedRect(b.insetBy(0.5, 0.5), 5));
        context.setStrokeColor(Color::deviceRGB(0.8, 0.8, 0.8, 1));
        context.setLineWidth(1);
        context.stroke(Path::roundedRect(b.insetBy(0.5, 0.5), 5));
        break;
    }

    const bool empty = storage_.length() == 0;
    AttributedString line;
    Rect area;
    if (empty) {
        if (placeholder_.empty()) {
            // Leaving early skips no clear button, since an empty field shows none.
            return;
        }
        if (attributedPlaceholder_) {
            line = *attributedPlaceholder_;
        } else {
            TextAttributes attributes;
            attributes.font = font_;
            attributes.foregroundColor = Color::deviceRGB(0.7, 0.7, 0.7, 1);
            line = AttributedString(placeholder_, attributes);
        }
        area = placeholderRect(b);
    } else {
        line = displayedText();
        area = editing_ ? editingRect(b) : textRect(b);
    }
    TextLayout layout(line, Size(TextLayout::kUnbounded, TextLayout::kUnbounded), 1);
    // The clip must be undone before the clear button is drawn, because the button lies outside
    // the text area.
    context.saveState();
    context.clipToRect(area);
    // A placeholder is never shifted to show its end, even while editing; it follows the alignment
    // alone.
    layout.draw(context, lineOrigin(layout.usedSize(), area, editing_ && !empty));
    context.restoreState();

    if (isClearButtonShown()) {
        const Rect button = clearButtonRect(b);
        context.setFillColor(Color::deviceRGB(0.78, 0.78, 0.8, 1));
        context.fill(Path::oval(button));
        context.setStrokeColor(Color::white());
        context.setLineWidth(1.5);
        // Leaves a 7 by 7 square in the middle of the 19-point circle for the cross.
        const Rect cross = button.insetBy(6, 6);
        context.beginPath();
        context.moveTo(cross.minX(), cross.minY());
        context.lineTo(cross.maxX(), cross.maxY());
        context.moveTo(cross.maxX(), cross.minY());
        context.lineTo(cross.minX(), cross.maxY());
        context.strokePath();
    }
}

} // namespace platform
