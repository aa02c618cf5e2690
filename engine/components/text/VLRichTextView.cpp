/*
 * Holds one attributed text with its inline images and insets, and turns them into a drawing or
 * into a report of what was tapped. Drawing and tapping each lay the text out anew from the
 * current text, width and insets, so no stored layout can go stale when a setter changes one of
 * them. A tap passes from the recogniser through the layout to a character, and that character's
 * attributes decide whether the delegate hears of an image or of a link.
 */
#include "engine/components/text/VLRichTextView.h"

#include "engine/component/convert/VLConvertConstants.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/TapGestureRecognizer.h"

std::shared_ptr<VLRichTextView> VLRichTextView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLRichTextView>();
    view->setIsAccessibilityElement(true);
    view->setAccessibilityTraits(view->accessibilityTraits() | VLAccessibilityTraitStaticText);
    view->setOpaque(false);
    // Lines wrap at the view's width, so a resize calls for new drawing, not a stretched copy of
    // the old one.
    view->setContentMode(platform::ContentMode::Redraw);
    view->setFrame(frame);
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->addTarget(view, &VLRichTextView::handleTap);
    view->addGestureRecognizer(tap);
    return view;
}

// Both are replaced together because draw() finds a picture by its character position in this very
// text.
void VLRichTextView::setAttributedText(platform::AttributedString text, std::vector<Attachment> attachments) {
    text_ = std::move(text);
    attachments_ = std::move(attachments);
    setNeedsDisplay();
}

void VLRichTextView::setTextContainerInset(const platform::EdgeInsets& inset) {
    if (inset == inset_) {
        return;
    }
    inset_ = inset;
    setNeedsDisplay();
}

// Storing a picture in an attachment draws nothing by itself; this call makes it appear.
void VLRichTextView::redisplayCharacterRange(platform::Range) {
    setNeedsDisplay();
}

platform::TextLayout VLRichTextView::textLayout() const {
    // With a width of 300 and side insets of 10 and 20, lines wrap at 270; the height is left
    // unbounded.
    const double width = bounds().size.width - inset_.left - inset_.right;
    return platform::TextLayout(text_, platform::Size(width, platform::TextLayout::kUnbounded));
}

void VLRichTextView::draw(platform::BitmapContext& context, const platform::Rect&) {
    const platform::TextLayout layout = textLayout();
    const platform::Point origin(inset_.left, inset_.top);
    layout.draw(context, origin);
    // The layout leaves an attachment's box empty: its picture is drawn into it, standing on the baseline.
    for (const platform::TextLine& line : layout.lines()) {
        for (const platform::TextRun& run : line.runs) {
            if (!run.isAttachment) {
                continue;
            }
            for (const Attachment& attachment : attachments_) {
                if (attachment.range.location != run.range.location || !attachment.content) {
                    continue;
                }
                if (auto image = attachment.content->image()) {
                    const platform::Size size = attachment.content->bounds().size;
                    // The line's origin is its baseline: with a top inset of 10, a baseline at 30
                    // and a height of 20, the picture spans 20 to 40.
                    context.drawImage(*image,
                                      platform::Rect(origin.x + line.origin.x + run.x,
                                                     origin.y + line.origin.y - size.height, size.width, size.height));
                }
            }
        }
    }
}

void VLRichTextView::handleTap(platform::GestureRecognizer& recognizer) {
    if (recognizer.state() == platform::GestureRecognizer::State::Ended) {
        tapAtPoint(recognizer.locationInView(this));
    }
}

std::optional<size_t> VLRichTextView::characterIndexUnder(const platform::TextLayout& layout,
                                                          platform::Point point) const {
    for (const platform::TextLine& line : layout.lines()) {
        const bool withinLine = point.y >= line.origin.y - line.ascent &&
                                point.y <= line.origin.y + line.descent + line.leading && point.x >= line.origin.x &&
                                point.x <= line.origin.x + line.width;
        if (!withinLine) {
            continue;
        }
        // The caret nearest the point stands after the character when the point is on its right half.
        size_t index = layout.characterIndexAtPoint(point);
        // A tap on the right half of character 2 yields caret 3, whose x lies beyond the point, so
        // the index returns to 2. The first test keeps the step inside the line and stops 0 from
        // wrapping around.
        if (index > line.range.location &&
            (index >= line.range.end() || layout.pointForCharacterIndex(index).x > point.x)) {
            --index;
        }
        return index < text_.length() ? std::optional<size_t>(index) : std::nullopt;
    }
    return std::nullopt;
}

void VLRichTextView::tapAtPoint(platform::Point point) {
    auto delegate = delegate_.lock();
    if (!delegate) {
        return;
    }
    const platform::TextLayout layout = textLayout();
    const std::optional<size_t> index =
        characterIndexUnder(layout, platform::Point(point.x - inset_.left, point.y - inset_.top));
    if (!index) {
        return;
    }
    platform::Range run;
    const std::optional<platform::TextAttributes> attributes = text_.attributesAt(*index, &run);
    if (!attributes) {
        return;
    }
    // Tested before the link, so an image inside a link is reported as an image only.
    if (attributes->attachment) {
        delegate->shouldInteractWithTextAttachment(*this, platform::Range{*index, 1});
        return;
    }
    if (!attributes->link) {
        return;
    }
    const std::optional<platform::URL> url = platform::URL::make(*attributes->link);
    if (!url) {
        return;
    }
    // The link's whole range: the neighbouring runs with the same link.
    const auto& runs = text_.runs();
    // If runs 0–4 and 4–6 share a link, a tap at 5 starts at the second run, widens to the first
    // and reports location 0, length 6.
    size_t first = 0;
    while (first < runs.size() && !runs[first].range.contains(*index)) {
        ++first;
    }
    size_t last = first;
    while (first > 0 && runs[first - 1].attributes.link == attributes->link) {
        --first;
    }
    while (last + 1 < runs.size() && runs[last + 1].attributes.link == attributes->link) {
        ++last;
    }
    const platform::Range range =
        last < runs.size()
            ? platform::Range{runs[first].range.location, runs[last].range.end() - runs[first].range.location}
            : run;
    delegate->shouldInteractWithURL(*this, *url, range, *index);
}
