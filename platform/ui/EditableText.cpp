/*
 * Edits a UTF-8 string whose positions are counted in UTF-16 units, so an edit first cuts its
 * range to the text and then turns both ends into byte offsets. length_ holds the UTF-16 length
 * that clamp() relies on, and has to be renewed when text_ changes, before the next range is cut.
 * Composed characters and words come from ICU breaks over a UTF-16 copy of the text.
 */
#include "platform/ui/EditableText.h"

#include "platform/ui/EditAction.h"
#include "platform/ui/Pasteboard.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

// The boundaries of the text's breaks of one kind (composed characters, words), in UTF-16 units, with 0
// and the length at the ends. Without ICU's break data every unit is its own piece.
std::vector<size_t> boundaries(UBreakIteratorType type, const std::u16string& units) {
    std::vector<size_t> result;
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads the caller's units in place, so it must not outlive them; the deleter
    // closes it on every return.
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
        ubrk_open(type, "", reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status) || !it) {
        // The length itself is included: two units give 0, 1, 2, so n pieces still have n + 1
        // boundaries.
        for (size_t i = 0; i <= units.size(); ++i) {
            result.push_back(i);
        }
        return result;
    }
    for (int32_t b = ubrk_first(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
        result.push_back(static_cast<size_t>(b));
    }
    // Callers pair neighbouring entries, so both ends must be present. An empty text gives the
    // single boundary 0 and so no pieces.
    if (result.empty() || result.front() != 0) {
        result.insert(result.begin(), 0);
    }
    if (result.back() != units.size()) {
        result.push_back(units.size());
    }
    return result;
}

bool isWordUnit(char16_t unit) {
    // Everything from 0x80 up counts as a word unit, so letters outside ASCII pass; ASCII spaces
    // and punctuation other than the underscore do not.
    return unit >= 0x80 || (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'z') ||
           (unit >= 'A' && unit <= 'Z') || unit == '_';
}

} // namespace

void EditableText::setText(std::string text) {
    text_ = std::move(text);
    length_ = utf16Length(text_);
    attributed_.reset();
    // The caret is placed with the new length, so the count above has to come first.
    selected_ = Range{length_, 0};
    marked_.reset();
}

void EditableText::setAttributedText(std::optional<AttributedString> text) {
    // The characters are copied out before `text` is moved from, and the attributed form is stored
    // last because setText() drops it.
    std::string plain = text ? text->string() : std::string();
    setText(std::move(plain));
    attributed_ = std::move(text);
}

Range EditableText::clamp(Range range) const {
    // With a length of 5, {3, 10} becomes {3, 2} and {9, 4} becomes {5, 0}. Cutting the location
    // first keeps the subtraction from wrapping below zero.
    size_t location = std::min(range.location, length_);
    return Range{location, std::min(range.length, length_ - location)};
}

void EditableText::setSelectedRange(Range range) {
    selected_ = clamp(range);
}

void EditableText::setMarkedRange(std::optional<Range> range) {
    // An empty range means the same as no range: nothing is marked.
    if (range && range->length > 0) {
        marked_ = clamp(*range);
    } else {
        marked_.reset();
    }
}

void EditableText::replace(Range range, const std::string& replacement) {
    range = clamp(range);
    // Both offsets are measured in the old text, before it changes. In "é1" unit 1 is byte 2,
    // since é takes two bytes.
    const size_t start = utf8OffsetOfUTF16(text_, range.location);
    const size_t end = utf8OffsetOfUTF16(text_, range.end());
    text_.replace(start, end - start, replacement);
    // Counted again rather than adjusted: a range end inside a surrogate pair moves past the pair.
    length_ = utf16Length(text_);
    if (attributed_) {
        TextAttributes attributes;
        if (auto at = attributed_->attributesAt(range.location > 0 ? range.location - 1 : 0)) {
            attributes = *at;
        }
        // The parts before and after the range are cut from the old attributed form, so it is
        // overwritten only once the result is complete.
        AttributedString result = attributed_->substring(Range{0, range.location});
        result.append(replacement, attributes);
        result.append(attributed_->substring(Range{range.end(), attributed_->length() - range.end()}));
        attributed_ = std::move(result);
    }
}

Range EditableText::backwardDeletionRange() const {
    if (selected_.length > 0) {
        return selected_;
    }
    const size_t caret = selected_.location;
    if (caret == 0) {
        return Range{0, 0};
    }
    std::vector<size_t> breaks = boundaries(UBRK_CHARACTER, toUTF16(text_));
    // Finds the last boundary strictly before the caret. For an "e" with a combining accent the
    // boundaries are 0 and 2, so a caret at 2 gives {0, 2} and both units go together.
    auto it = std::lower_bound(breaks.begin(), breaks.end(), caret);
    size_t previous = it == breaks.begin() ? 0 : *(it - 1);
    return Range{previous, caret - previous};
}

Range EditableText::wordRange(size_t index) const {
    std::u16string units = toUTF16(text_);
    index = std::min(index, units.size());
    std::vector<size_t> breaks = boundaries(UBRK_WORD, units);
    // The piece holding the index, or the one ending at it when the caret stands after a word.
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        // In "ab cd" the boundaries are 0, 2, 3, 5. Index 3 lies in "cd" and gives {3, 2}; index 2
        // lies in the space, which is no word, so the second loop finds "ab" ending there.
        size_t from = breaks[i], to = breaks[i + 1];
        if (from <= index && index < to && isWordUnit(units[from])) {
            return Range{from, to - from};
        }
    }
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        if (breaks[i + 1] == index && isWordUnit(units[breaks[i]])) {
            return Range{breaks[i], index - breaks[i]};
        }
    }
    return Range{index, 0};
}

std::string EditableText::substring(Range range) const {
    range = clamp(range);
    const size_t start = utf8OffsetOfUTF16(text_, range.location);
    const size_t end = utf8OffsetOfUTF16(text_, range.end());
    return text_.substr(start, end - start);
}

std::vector<std::string> EditableText::composedCharacters(const std::string& text) {
    std::u16string units = toUTF16(text);
    std::vector<size_t> breaks = boundaries(UBRK_CHARACTER, units);
    std::vector<std::string> pieces;
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        pieces.push_back(toUTF8(std::u16string_view(units).substr(breaks[i], breaks[i + 1] - breaks[i])));
    }
    return pieces;
}

size_t EditableText::composedCharacterCount(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    // There is one boundary more than there are pieces.
    return boundaries(UBRK_CHARACTER, toUTF16(text)).size() - 1;
}

std::string EditableText::bullets(const std::string& text) {
    std::string result;
    for (size_t i = composedCharacterCount(text); i > 0; --i) {
        result += "\u2022";
    }
    return result;
}

bool EditableText::acceptsEditAction(const std::string& action, bool secure, bool editable) const {
    const bool selection = selected_.length > 0;
    if (action == EditAction::kCut) {
        return selection && !secure && editable;
    }
    if (action == EditAction::kCopy) {
        return selection && !secure;
    }
    if (action == EditAction::kPaste) {
        return editable && Pasteboard::general().hasStrings();
    }
    if (action == EditAction::kSelect || action == EditAction::kSelectAll) {
        return length_ > 0 && !selection;
    }
    // The delete action and unknown texts end here and are refused.
    return false;
}

} // namespace platform
