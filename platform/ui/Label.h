#pragma once
// A label: a read-only text drawn into its layer by TextLayout, from a plain text with the label's font,
// colour, alignment and line-break mode, or from an attributed text as it stands. It shows at most
// numberOfLines lines (0: no limit), centred vertically in its bounds, and measures itself with the same
// layout.

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/ui/View.h"

#include <optional>
#include <string>

namespace platform {

class Label : public View {
public:
    static std::shared_ptr<Label> create(const Rect& frame = Rect());
    Label();

    std::string text() const;
    void setText(std::string text);
    // Set: shown as it stands (the label's own font and colour then do not apply). Setting a plain text
    // clears it.
    std::optional<AttributedString> attributedText() const { return attributedText_; }
    void setAttributedText(std::optional<AttributedString> text);
    // The system font of 17 points by default.
    Font font() const { return font_; }
    void setFont(Font font);
    // Black by default.
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    ParagraphStyle::Alignment textAlignment() const { return alignment_; }
    void setTextAlignment(ParagraphStyle::Alignment alignment);
    // 1 by default; 0 means no limit.
    size_t numberOfLines() const { return lines_; }
    void setNumberOfLines(size_t lines);
    ParagraphStyle::LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(ParagraphStyle::LineBreakMode mode);

    // The text the label lays out (the attributed text, or the plain one with the label's attributes).
    AttributedString displayedText() const;

    Size sizeThatFits(Size size) const override;
    std::optional<Size> intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void draw(BitmapContext& context, const Rect& rect) override;

private:
    void changed();

    std::string text_;
    std::optional<AttributedString> attributedText_;
    Font font_;
    Color textColor_;
    ParagraphStyle::Alignment alignment_ = ParagraphStyle::Alignment::Natural;
    size_t lines_ = 1;
    ParagraphStyle::LineBreakMode lineBreakMode_ = ParagraphStyle::LineBreakMode::TruncateTail;
};

} // namespace platform
