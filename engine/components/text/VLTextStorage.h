#pragma once
// The text storage of the "text" component's text-storage path: an attributed text with its one layout
// manager and one text container (a size, a line-break mode and a line limit, no line-fragment padding),
// laid out as soon as it is made. The container's line-break mode applies to every line of the text, and a
// truncating mode ends the last line shown with "…". Immutable once made, so any thread may read it.

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Size.h"
#include "platform/graphics/TextLayout.h"

#include <cstddef>
#include <string>

namespace platform {
class BitmapContext;
}

class VLTextStorage {
public:
    struct Container {
        // The width and height lines are laid out in (unbounded: TextLayout::kUnbounded).
        platform::Size size{platform::TextLayout::kUnbounded, platform::TextLayout::kUnbounded};
        platform::ParagraphStyle::LineBreakMode lineBreakMode = platform::ParagraphStyle::LineBreakMode::WordWrap;
        // 0: no limit.
        size_t maximumNumberOfLines = 0;
    };

    // An empty storage in an unbounded container.
    VLTextStorage();
    VLTextStorage(platform::AttributedString text, Container container);

    const platform::AttributedString& attributedString() const { return text_; }
    const std::string& string() const { return text_.string(); }
    const Container& container() const { return container_; }
    const platform::TextLayout& layout() const { return layout_; }
    // The rectangle the laid-out lines use in the container.
    platform::Size usedRect() const { return layout_.usedSize(); }
    // Draws backgrounds, then glyphs, with the container's top-left corner at the origin.
    void draw(platform::BitmapContext& context, platform::Point origin) const;

private:
    static platform::TextLayout layOut(const platform::AttributedString& text, const Container& container);

    platform::AttributedString text_;
    Container container_;
    platform::TextLayout layout_;
};
