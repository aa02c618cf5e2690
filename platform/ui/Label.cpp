/*
 * Turns a label's text settings into an attributed string and lays it out with TextLayout, both to
 * measure and to draw. Setters store their value and end in changed(), which asks for a redraw.
 * sizeThatFits and draw both take their text from displayedText and use the same line limit, so a
 * new text attribute belongs there.
 */
#include "platform/ui/Label.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/MainThread.h"

#include <cmath>

namespace platform {

std::shared_ptr<Label> Label::create(const Rect& frame) {
    auto label = std::make_shared<Label>();
    label->setFrame(frame);
    return label;
}

Label::Label() : font_(Font::systemFont(17)), textColor_(Color::black()) {}

std::string Label::text() const {
    return attributedText_ ? attributedText_->string() : text_;
}

void Label::setText(std::string text) {
    assertMainThread();
    text_ = std::move(text);
    attributedText_.reset();
    changed();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    assertMainThread();
    attributedText_ = std::move(text);
    if (attributedText_) {
        // Keeping the string here means that a later nullopt leaves the same words, shown in the
        // label's own font and colour.
        text_ = attributedText_->string();
    }
    changed();
}

void Label::setFont(Font font) {
    font_ = std::move(font);
    changed();
}

void Label::setTextColor(Color color) {
    textColor_ = color;
    changed();
}

void Label::setTextAlignment(ParagraphStyle::Alignment alignment) {
    alignment_ = alignment;
    changed();
}

void Label::setNumberOfLines(size_t lines) {
    lines_ = lines;
    changed();
}

void Label::setLineBreakMode(ParagraphStyle::LineBreakMode mode) {
    lineBreakMode_ = mode;
    changed();
}

void Label::changed() {
    setNeedsDisplay();
}

AttributedString Label::displayedText() const {
    if (attributedText_) {
        return *attributedText_;
    }
    TextAttributes attributes;
    attributes.font = font_;
    attributes.foregroundColor = textColor_;
    ParagraphStyle paragraph;
    paragraph.alignment = alignment_;
    paragraph.lineBreakMode = lineBreakMode_;
    attributes.paragraphStyle = paragraph;
    return AttributedString(text_, attributes);
}

// A width of zero or less lays the text out unbounded. Rounding up avoids cutting off a fraction:
// 40.2 by 20.3 becomes 41 by 21.
Size Label::sizeThatFits(Size size) const {
    double width = size.width > 0 ? size.width : TextLayout::kUnbounded;
    TextLayout layout(displayedText(), Size(width, TextLayout::kUnbounded), lines_);
    Size used = layout.usedSize();
    return Size(std::ceil(used.width), std::ceil(used.height));
}

std::optional<Size> Label::intrinsicContentSize() const {
    return sizeThatFits(Size());
}

void Label::draw(BitmapContext& context, const Rect& rect) {
    (void)rect;
    Rect b = bounds();
    TextLayout layout(displayedText(), Size(b.width(), b.height()), lines_);
    // With bounds 40 high and 20 used, the text starts at 10; text taller than the bounds starts
    // at their top edge.
    double y = std::max(0.0, (b.height() - layout.usedSize().height) / 2);
    layout.draw(context, Point(b.minX(), b.minY() + y));
}

} // namespace platform
