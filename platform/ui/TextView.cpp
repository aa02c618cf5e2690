#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/EditAction.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

namespace platform {

std::shared_ptr<TextView> TextView::create(const Rect& frame) {
    auto view = std::make_shared<TextView>();
    view->setFrame(frame);
    return view;
}

TextView::TextView() : font_(Font::systemFont(12)), textColor_(Color::black()) {}

void TextView::setText(std::string text) {
    assertMainThread();
    storage_.setText(std::move(text));
    setNeedsDisplay();
}

void TextView::setAttributedText(std::optional<AttributedString> text) {
    assertMainThread();
    storage_.setAttributedText(std::move(text));
    setNeedsDisplay();
}

void TextView::setFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void TextView::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextView::setTextAlignment(ParagraphStyle::Alignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    inset_ = inset;
    setNeedsDisplay();
}

void TextView::setLineFragmentPadding(double padding) {
    padding_ = padding;
    setNeedsDisplay();
}

void TextView::setSecureTextEntry(bool secure) {
    traits_.secureTextEntry = secure;
    setNeedsDisplay();
}

void TextView::setSelectedRange(Range range) {
    storage_.setSelectedRange(range);
}

// Editing.

void TextView::post(const char* name) {
    NotificationCenter::defaultCenter().post(
        name, Value::handle(std::static_pointer_cast<TextView>(shared_from_this()), "UITextView"));
}

void TextView::selectionChanged(Range range) {
    Range before = storage_.selectedRange();
    storage_.setSelectedRange(range);
    if (storage_.selectedRange() != before) {
        if (auto d = delegate()) {
            d->didChangeSelection(*this);
        }
    }
}

bool TextView::edit(Range range, const std::string& replacement, std::optional<Range> markedSelection) {
    assertMainThread();
    if (!editable_) {
        return false;
    }
    std::shared_ptr<View> keep = shared_from_this();
    range = storage_.clamp(range);
    if (auto d = delegate(); d && !d->shouldChangeText(*this, range, replacement)) {
        return false;
    }
    range = storage_.clamp(range);
    const Range before = storage_.selectedRange();
    storage_.replace(range, replacement);
    const size_t inserted = utf16Length(replacement);
    if (markedSelection && inserted > 0) {
        storage_.setMarkedRange(Range{range.location, inserted});
        const size_t at = std::min(markedSelection->location, inserted);
        storage_.setSelectedRange(Range{range.location + at, std::min(markedSelection->length, inserted - at)});
    } else {
        storage_.setMarkedRange(std::nullopt);
        storage_.setSelectedRange(Range{range.location + inserted, 0});
    }
    setNeedsDisplay();
    std::shared_ptr<TextViewDelegate> d = delegate();
    if (d && storage_.selectedRange() != before) {
        d->didChangeSelection(*this);
    }
    post(kTextDidChangeNotification);
    if ((d = delegate())) {
        d->didChange(*this);
    }
    return true;
}

void TextView::insertText(const std::string& text) {
    edit(storage_.markedRange().value_or(storage_.selectedRange()), text);
}

void TextView::deleteBackward() {
    Range range = storage_.backwardDeletionRange();
    if (range.length > 0) {
        edit(range, "");
    }
}

void TextView::setMarkedText(const std::string& text, Range selected) {
    edit(storage_.markedRange().value_or(storage_.selectedRange()), text, selected);
}

void TextView::unmarkText() {
    if (std::optional<Range> marked = storage_.markedRange()) {
        edit(*marked, storage_.substring(*marked));
    }
}

// Responder.

bool TextView::shouldBeginFirstResponder() {
    if (!editable_) {
        return true;
    }
    auto d = delegate();
    return !d || d->shouldBeginEditing(*this);
}

void TextView::firstResponderDidBegin() {
    std::shared_ptr<View> keep = shared_from_this();
    if (!editable_) {
        presentInputViews(); // none: a keyboard left up by the previous responder goes down
        return;
    }
    editing_ = true;
    storage_.setSelectedRange(Range{storage_.length(), 0});
    setNeedsDisplay();
    presentInputViews();
    if (auto d = delegate()) {
        d->didBeginEditing(*this);
    }
    post(kTextDidBeginEditingNotification);
}

bool TextView::shouldEndFirstResponder() {
    if (!editing_) {
        return true;
    }
    auto d = delegate();
    return !d || d->shouldEndEditing(*this);
}

void TextView::firstResponderDidEnd() {
    if (!editing_) {
        return;
    }
    std::shared_ptr<View> keep = shared_from_this();
    editing_ = false;
    storage_.setMarkedRange(std::nullopt);
    setNeedsDisplay();
    if (auto d = delegate()) {
        d->didEndEditing(*this);
    }
    post(kTextDidEndEditingNotification);
}

bool TextView::canPerformAction(const std::string& action, const void* sender) const {
    (void)sender;
    return storage_.acceptsEditAction(action, isSecureTextEntry(), editable_);
}

bool TextView::performAction(const std::string& action, const void* sender) {
    // Checked against what the view (or a subclass) accepts: secure text is never copied or cut.
    if (!canPerformAction(action, sender)) {
        return false;
    }
    const Range selected = storage_.selectedRange();
    if (action == EditAction::kCopy) {
        Pasteboard::general().setString(storage_.substring(selected));
        return true;
    }
    if (action == EditAction::kCut) {
        std::string cut = storage_.substring(selected);
        if (!edit(selected, "")) {
            return false;
        }
        Pasteboard::general().setString(std::move(cut));
        return true;
    }
    if (action == EditAction::kPaste) {
        std::optional<std::string> text = Pasteboard::general().string();
        return text && edit(storage_.markedRange().value_or(selected), *text);
    }
    if (action == EditAction::kSelect) {
        Range word = storage_.wordRange(selected.location);
        if (word.length == 0) {
            return false;
        }
        selectionChanged(word);
        return true;
    }
    if (action == EditAction::kSelectAll) {
        selectionChanged(Range{0, storage_.length()});
        return true;
    }
    if (action == EditAction::kDelete) {
        return selected.length > 0 && edit(selected, "");
    }
    return false;
}

// Touches.

void TextView::ensureRecognizers() {
    if (recognizersInstalled_) {
        return;
    }
    recognizersInstalled_ = true;
    std::shared_ptr<TextView> self = std::static_pointer_cast<TextView>(shared_from_this());
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->setRole(GestureRecognizer::Role::TextViewTap);
    tap->addTarget(self, &TextView::tapped);
    addGestureRecognizer(tap);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->addTarget(self, &TextView::longPressed);
    addGestureRecognizer(press);
}

std::shared_ptr<View> TextView::hitTest(Point point, const Event* event) {
    std::shared_ptr<View> hit = View::hitTest(point, event);
    if (hit) {
        ensureRecognizers();
    }
    return hit;
}

void TextView::didMoveToWindow() {
    View::didMoveToWindow();
    if (window()) {
        ensureRecognizers();
    }
}

void TextView::tapped(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizer::State::Ended) {
        return;
    }
    const Point point = recognizer.locationInView(this);
    if (becomeFirstResponder() && isFirstResponder()) {
        selectionChanged(Range{characterIndexAtPoint(point), 0});
    }
}

void TextView::longPressed(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizer::State::Began) {
        return;
    }
    const Point point = recognizer.locationInView(this);
    if (!becomeFirstResponder() || !isFirstResponder()) {
        return;
    }
    MenuController& menu = MenuController::shared();
    menu.setTargetRect(Rect(point, Size()), shared_from_this());
    menu.setMenuVisible(true, true);
}

// Drawing.

AttributedString TextView::displayedText() const {
    TextAttributes attributes;
    attributes.font = font_;
    attributes.foregroundColor = textColor_;
    ParagraphStyle paragraph;
    paragraph.alignment = alignment_;
    attributes.paragraphStyle = paragraph;
    const std::optional<AttributedString>& attributed = storage_.attributedText();
    if (isSecureTextEntry()) {
        if (attributed) {
            if (auto first = attributed->attributesAt(0)) {
                attributes = *first;
            }
        }
        return AttributedString(EditableText::bullets(storage_.text()), attributes);
    }
    return attributed ? *attributed : AttributedString(storage_.text(), attributes);
}

Rect TextView::textArea() const {
    const Rect b = bounds();
    const double x = b.minX() + inset_.left + padding_;
    const double width = std::max(0.0, b.width() - inset_.left - inset_.right - 2 * padding_);
    return Rect(x, b.minY() + inset_.top, width, std::max(0.0, b.height() - inset_.top - inset_.bottom));
}

size_t TextView::characterIndexAtPoint(Point point) const {
    if (isSecureTextEntry() || storage_.length() == 0) {
        return storage_.length();
    }
    const Rect area = textArea();
    TextLayout layout(displayedText(), Size(area.width(), TextLayout::kUnbounded));
    return std::min(layout.characterIndexAtPoint(Point(point.x - area.minX(), point.y - area.minY())),
                    storage_.length());
}

void TextView::draw(BitmapContext& context, const Rect& rect) {
    (void)rect;
    if (storage_.length() == 0) {
        return;
    }
    const Rect area = textArea();
    TextLayout layout(displayedText(), Size(area.width(), TextLayout::kUnbounded));
    context.saveState();
    context.clipToRect(bounds());
    layout.draw(context, area.origin);
    context.restoreState();
}

} // namespace platform
