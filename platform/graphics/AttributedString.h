#pragma once
// Text with attributes over UTF-16 ranges, as the platform's attributed strings keep them: fonts, colours,
// kern, underline and strikethrough, obliqueness, baseline offset, links, inline attachments and paragraph
// styles. The text itself is held as UTF-8; every range and index counts UTF-16 code units.

#include "platform/foundation/Text.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Size.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

// An inline box standing in the text for its attachment character (U+FFFC); the caller draws its content.
struct TextAttachment {
    Size size;
    // How far the box's bottom lies above the baseline (negative: below).
    double baselineOffset = 0;
    bool operator==(const TextAttachment&) const = default;
};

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

// The attributes of a range; an attribute that is not set has its default (the system font of 12 points,
// black text, no decoration).
struct TextAttributes {
    // The platform's underline and strikethrough styles.
    static constexpr int kUnderlineNone = 0;
    static constexpr int kUnderlineSingle = 1;
    static constexpr int kUnderlineThick = 2;
    static constexpr int kUnderlineDouble = 9;

    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    // Extra space after each character, in points.
    std::optional<double> kern;
    std::optional<int> underlineStyle;
    std::optional<Color> underlineColor;
    std::optional<int> strikethroughStyle;
    std::optional<Color> strikethroughColor;
    // Horizontal skew of the glyphs (0.3 leans them about 17 degrees to the right).
    std::optional<double> obliqueness;
    // Points the text is raised above the baseline.
    std::optional<double> baselineOffset;
    std::optional<std::string> link;
    std::optional<TextAttachment> attachment;
    std::optional<ParagraphStyle> paragraphStyle;

    // Takes every attribute that `other` sets.
    void merge(const TextAttributes& other);
    bool operator==(const TextAttributes&) const = default;
};

// Names an attribute for removal.
enum class TextAttribute {
    Font,
    ForegroundColor,
    BackgroundColor,
    Kern,
    UnderlineStyle,
    UnderlineColor,
    StrikethroughStyle,
    StrikethroughColor,
    Obliqueness,
    BaselineOffset,
    Link,
    Attachment,
    ParagraphStyle,
};

class AttributedString {
public:
    // The attachment character.
    static constexpr const char* kAttachmentCharacter = "\xEF\xBF\xBC";

    struct Run {
        Range range;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, const TextAttributes& attributes = {});
    // One attachment character carrying the box (and the other attributes given).
    static AttributedString withAttachment(const TextAttachment& attachment, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    // In UTF-16 code units.
    size_t length() const { return length_; }
    // Runs of equal attributes, in order, covering the whole text (none for the empty text).
    const std::vector<Run>& runs() const { return runs_; }

    // The attributes at a UTF-16 index and the range of the run holding it; none past the end.
    std::optional<TextAttributes> attributesAt(size_t index, Range* effectiveRange = nullptr) const;

    // Range operations; a range reaching past the end is cut at the end.
    void setAttributes(const TextAttributes& attributes, Range range);
    void addAttributes(const TextAttributes& attributes, Range range);
    void removeAttribute(TextAttribute attribute, Range range);

    void append(const AttributedString& other);
    void append(const std::string& text, const TextAttributes& attributes = {});
    // The part inside the range (cut at the end); ends inside a surrogate pair move out of it.
    AttributedString substring(Range range) const;

    bool operator==(const AttributedString&) const = default;

private:
    Range clamp(Range range) const;
    // Splits runs so that a run boundary falls at the index.
    void splitAt(size_t index);
    void coalesce();
    template <typename F> void forRunsIn(Range range, F f);

    std::string text_;
    size_t length_ = 0;
    std::vector<Run> runs_;
};

} // namespace platform
