#pragma once
// The view of the "richtext" component. A rich text is never edited here, so the view needs no text
// view of the platform: it draws its attributed text inside its insets (inline images as the pictures
// their attachments hold) and resolves taps to the link under them through the text layout, which it
// hands to its delegate; it opens nothing itself. "Selectable" is kept as a flag: there is no selection
// to make. Main thread.

#include "engine/components/text/VLRichTextAttachment.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/View.h"

#include <memory>
#include <vector>

namespace platform {
class GestureRecognizer;
}
class VLRichTextView;

// What the view asks its owner about a tapped link or inline image; the answer says whether the view may
// act on it itself (it never does).
class VLRichTextViewDelegate {
public:
    virtual ~VLRichTextViewDelegate() = default;
    // `characterRange` is the link's whole range around the tapped character at `characterIndex`.
    virtual bool shouldInteractWithURL(VLRichTextView& view, const platform::URL& url, platform::Range characterRange,
                                       size_t characterIndex) = 0;
    virtual bool shouldInteractWithTextAttachment(VLRichTextView& view, platform::Range characterRange) = 0;
};

class VLRichTextView : public platform::View {
public:
    // An inline image: the character that stands for it and what it shows.
    struct Attachment {
        platform::Range range;
        std::shared_ptr<VLRichTextAttachment> content;
    };

    // A static-text accessibility element, not opaque, redrawn when its bounds change, with no insets and
    // its tap recogniser. Views are made here: the layer, made on first use, must come from the finished
    // view (the view as its delegate).
    static std::shared_ptr<VLRichTextView> create(const platform::Rect& frame = platform::Rect());
    VLRichTextView() = default;

    const platform::AttributedString& attributedText() const { return text_; }
    const std::vector<Attachment>& attachments() const { return attachments_; }
    void setAttributedText(platform::AttributedString text, std::vector<Attachment> attachments);
    platform::EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(const platform::EdgeInsets& inset);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool isEditable() const { return false; }
    void setDelegate(std::weak_ptr<VLRichTextViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Draws the characters again (the whole view: it draws in one piece).
    void redisplayCharacterRange(platform::Range range);

    // The text laid out at the width inside the insets; its coordinates start at the insets' corner.
    platform::TextLayout textLayout() const;
    // A tap at a point of the view: the delegate hears of the link or the inline image under it.
    void tapAtPoint(platform::Point point);

    bool drawsContent() const override { return true; }
    void draw(platform::BitmapContext& context, const platform::Rect& rect) override;

private:
    void handleTap(platform::GestureRecognizer& recognizer);
    // The character under a point of the layout, or none where no line's text is.
    std::optional<size_t> characterIndexUnder(const platform::TextLayout& layout, platform::Point point) const;

    platform::AttributedString text_;
    std::vector<Attachment> attachments_;
    platform::EdgeInsets inset_;
    bool selectable_ = true;
    std::weak_ptr<VLRichTextViewDelegate> delegate_;
};
