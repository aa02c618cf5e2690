#pragma once
// The text a text field or text view edits: the plain text (UTF-8, counted in UTF-16 units), an optional
// attributed form kept in step with it, the selection and the marked range. Ranges given to it are cut to
// the text, so no range from outside can reach past the end. It knows composed characters (what one
// backward delete removes, what one secure bullet stands for), words, and the edit menu's defaults;
// the views run the delegates and events around its changes.

#include "platform/foundation/Text.h"
#include "platform/graphics/AttributedString.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

class EditableText {
public:
    const std::string& text() const { return text_; }
    // In UTF-16 units.
    size_t length() const { return length_; }
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    Range selectedRange() const { return selected_; }
    std::optional<Range> markedRange() const { return marked_; }

    // Text set in code: the caret goes to the end and marked text is dropped. A plain text drops the
    // attributed form; an attributed one sets the plain text to its characters.
    void setText(std::string text);
    void setAttributedText(std::optional<AttributedString> text);

    // The range cut to the text: a location past the end moves to the end, a length past it is shortened.
    Range clamp(Range range) const;
    void setSelectedRange(Range range);
    void setMarkedRange(std::optional<Range> range);

    // Puts `replacement` in place of the (cut) range. The attributed form, when there is one, gives the
    // new characters the attributes of the character before the range (else the first one). The
    // selection and marked range are left for the caller to set.
    void replace(Range range, const std::string& replacement);
    // What one backward delete removes: the selection, else the composed character before the caret
    // (empty at the start).
    Range backwardDeletionRange() const;
    // The word around a UTF-16 index (empty when there is no word there).
    Range wordRange(size_t index) const;
    std::string substring(Range range) const;

    // The text split into composed characters (grapheme clusters), and their count.
    static std::vector<std::string> composedCharacters(const std::string& text);
    static size_t composedCharacterCount(const std::string& text);
    // The text as secure entry shows it: one "•" per composed character.
    static std::string bullets(const std::string& text);

    // The edit menu's defaults for text-entry views: cut when a selection exists, the text is not secure
    // and the view is editable; copy with a selection when not secure; paste when editable and the
    // general pasteboard holds text; select and select all when there is text and nothing is selected.
    bool acceptsEditAction(const std::string& action, bool secure, bool editable) const;

private:
    std::string text_;
    size_t length_ = 0;
    std::optional<AttributedString> attributed_;
    Range selected_;
    std::optional<Range> marked_;
};

} // namespace platform
