#include "engine/components/text/VLTextStorage.h"

#include "platform/graphics/BitmapContext.h"

VLTextStorage::VLTextStorage() : VLTextStorage(platform::AttributedString(), Container()) {}

VLTextStorage::VLTextStorage(platform::AttributedString text, Container container)
    : text_(std::move(text)), container_(container), layout_(layOut(text_, container_)) {}

platform::TextLayout VLTextStorage::layOut(const platform::AttributedString& text, const Container& container) {
    // The layout takes its line breaking from the text's paragraph style; the container's mode stands in
    // for the text's own, keeping the rest of its paragraph style.
    platform::AttributedString laidOut = text;
    for (const auto& run : text.runs()) {
        platform::ParagraphStyle style = run.attributes.paragraphStyle.value_or(platform::ParagraphStyle());
        style.lineBreakMode = container.lineBreakMode;
        platform::TextAttributes paragraph;
        paragraph.paragraphStyle = style;
        laidOut.addAttributes(paragraph, run.range);
    }
    return platform::TextLayout(laidOut, container.size, container.maximumNumberOfLines);
}

void VLTextStorage::draw(platform::BitmapContext& context, platform::Point origin) const {
    layout_.draw(context, origin);
}
