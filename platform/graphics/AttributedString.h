#pragma once
// Text with attributes over UTF-16 ranges, as the platform's attributed strings keep them: fonts, colours,
// kern, underline and strikethrough, obliqueness, baseline offset, links, inline attachments and paragraph
// styles. The text itself is held as UTF-8; every range and index counts UTF-16 code units.

#include "platform/foundation/Text.h"
#include "platform/graphics/TextAttributes.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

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
