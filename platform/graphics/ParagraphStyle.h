#pragma once
// The paragraph style of attributed text: alignment, line breaking and truncation, writing direction,
// spacing, line heights and indents, with the platform's numbering of its modes.

namespace platform {

struct ParagraphStyle {
    enum class Alignment {
        Left = 0,
        Center = 1,
        Right = 2,
        Justified = 3,
        Natural = 4, // left for left-to-right paragraphs, right for right-to-left ones
    };
    enum class LineBreakMode {
        WordWrap = 0,       // at word boundaries; a word longer than the line breaks between characters
        CharWrap = 1,       // between any characters
        Clip = 2,           // at word boundaries; what does not fit is cut off
        TruncateHead = 3,   // word wrap; the last line shown begins with the truncation token
        TruncateTail = 4,   // word wrap; the last line shown ends with the truncation token
        TruncateMiddle = 5, // word wrap; the token replaces the middle of the last line shown
    };
    enum class Direction {
        Natural = -1, // from the first strong character
        LeftToRight = 0,
        RightToLeft = 1,
    };

    Alignment alignment = Alignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    Direction baseWritingDirection = Direction::Natural;
    // Extra space between lines, and after and before paragraphs, in points.
    double lineSpacing = 0;
    double paragraphSpacing = 0;
    double paragraphSpacingBefore = 0;
    // Line height limits (0: none) and a multiple of the natural line height (0: 1). Extra height goes
    // above the line, as the platform places it.
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double lineHeightMultiple = 0;
    // Indents from the leading edge (first line and others) and the tail indent: positive from the leading
    // edge, zero or negative from the trailing edge.
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;

    bool operator==(const ParagraphStyle&) const = default;
};

} // namespace platform
