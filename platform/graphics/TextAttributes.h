#pragma once
// The attributes a range of attributed text can carry: font, colours, kern, underline and strikethrough,
// obliqueness, baseline offset, link, inline attachment and paragraph style.

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/Size.h"

#include <optional>
#include <string>

namespace platform {

// An inline box standing in the text for its attachment character (U+FFFC); the caller draws its content.
struct TextAttachment {
    Size size;
    // How far the box's bottom lies above the baseline (negative: below).
    double baselineOffset = 0;
    bool operator==(const TextAttachment&) const = default;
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

} // namespace platform
