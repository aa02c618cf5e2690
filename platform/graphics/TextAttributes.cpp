/*
 * Lays one set of attributes over another, field by field: a value set in the other replaces this
 * one's, an unset one leaves it alone.
 */
#include "platform/graphics/TextAttributes.h"

namespace platform {
namespace {

template <typename T> void take(std::optional<T>& into, const std::optional<T>& from) {
    if (from) {
        into = from;
    }
}

} // namespace

// A field added to the struct needs its own line here, or merging silently drops it.
void TextAttributes::merge(const TextAttributes& other) {
    take(font, other.font);
    take(foregroundColor, other.foregroundColor);
    take(backgroundColor, other.backgroundColor);
    take(kern, other.kern);
    take(underlineStyle, other.underlineStyle);
    take(underlineColor, other.underlineColor);
    take(strikethroughStyle, other.strikethroughStyle);
    take(strikethroughColor, other.strikethroughColor);
    take(obliqueness, other.obliqueness);
    take(baselineOffset, other.baselineOffset);
    take(link, other.link);
    take(attachment, other.attachment);
    take(paragraphStyle, other.paragraphStyle);
}

} // namespace platform
