#pragma once
// What a keyboard does to the view it types into: insert text at the selection (or over the marked text),
// delete backward, and compose marked text (an input method's provisional text, such as pinyin before a
// character is chosen) that a later insertion commits. Text fields and text views take it; each runs
// every step through its own delegate and events. Ranges count UTF-16 code units.

#include "platform/foundation/Text.h"

#include <optional>
#include <string>

namespace platform {

class TextInput {
public:
    virtual ~TextInput() = default;

    virtual std::string text() const = 0;
    virtual bool hasText() const = 0;
    virtual Range selectedRange() const = 0;
    // The marked text's range, none when there is none.
    virtual std::optional<Range> markedRange() const = 0;

    // Replaces the marked text, else the selection, and leaves the caret after the insertion.
    virtual void insertText(const std::string& text) = 0;
    // Deletes the selection, else the one composed character before the caret (a surrogate pair, or a
    // base with its combining marks, goes as one).
    virtual void deleteBackward() = 0;
    // Replaces the marked text (else the selection) with new marked text; `selected` is the selection
    // inside it. Empty text leaves no marked text.
    virtual void setMarkedText(const std::string& text, Range selected) = 0;
    // Commits the marked text as it stands.
    virtual void unmarkText() = 0;
};

} // namespace platform
