/*
 * Stores text as UTF-8 with attributes in runs measured in UTF-16 units. The runs are sorted,
 * non-empty and without gaps from 0 to length_, and neighbours differ in attributes. Edits clamp
 * their range, split runs at its two ends, change the runs inside and then merge equal neighbours,
 * which restores those rules.
 */
#include "platform/graphics/AttributedString.h"

#include <algorithm>

namespace platform {
namespace {

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// Empty text gets no run, so its attributes are not kept.
AttributedString::AttributedString(std::string text, const TextAttributes& attributes)
    : text_(std::move(text)), length_(utf16Length(text_)) {
    if (length_ > 0) {
        runs_.push_back({Range{0, length_}, attributes});
    }
}

// The attributes come in by value, so setting the attachment leaves the caller's set alone and
// replaces any attachment already in it.
AttributedString AttributedString::withAttachment(const TextAttachment& attachment, TextAttributes attributes) {
    attributes.attachment = attachment;
    return AttributedString(kAttachmentCharacter, attributes);
}

std::optional<TextAttributes> AttributedString::attributesAt(size_t index, Range* effectiveRange) const {
    // Finds the first run that ends after the index. With runs 0 to 3 and 3 to 5, index 3 lands in
    // the second, and index 5 is past the end and answers nullopt.
    auto found = std::upper_bound(runs_.begin(), runs_.end(), index,
                                  [](size_t i, const Run& run) { return i < run.range.end(); });
    if (found == runs_.end()) {
        return std::nullopt;
    }
    if (effectiveRange) {
        *effectiveRange = found->range;
    }
    return found->attributes;
}

Range AttributedString::clamp(Range range) const {
    size_t location = std::min(range.location, length_);
    // Comparing with the remaining length avoids adding location and length, which could overflow.
    // In a string of 8 units, {5, 10} becomes {5, 3} and a location of 20 becomes {8, 0}.
    size_t length = std::min(range.length, length_ - location);
    return Range{location, length};
}

// Makes the index a run boundary; an index already on a boundary, or outside the text, changes
// nothing. Splitting {0, 10} at 4 leaves {0, 4} and {4, 6} with equal attributes, which coalesce
// would join again, so the caller must edit before merging.
void AttributedString::splitAt(size_t index) {
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        if (index > run.range.location && index < run.range.end()) {
            // The tail is built first because it needs the run's old end. The insert may move the
            // vector's storage and leave the run reference dangling, so the function returns
            // straight after it.
            Run tail{Range{index, run.range.end() - index}, run.attributes};
            run.range.length = index - run.range.location;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
    }
}

void AttributedString::coalesce() {
    std::vector<Run> merged;
    for (auto& run : runs_) {
        if (run.range.length == 0) {
            continue;
        }
        // Extending the previous run by length alone is right only because runs touch: {0, 4} and
        // {4, 6} become {0, 10}.
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().range.length += run.range.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

// Calls f on the attributes of each run inside the clamped range, and leaves the string untouched
// when that range is empty.
template <typename F> void AttributedString::forRunsIn(Range range, F f) {
    range = clamp(range);
    if (range.length == 0) {
        return;
    }
    // After both splits a run lies either wholly inside the range or wholly outside it, so f
    // cannot change text beyond the range.
    splitAt(range.location);
    splitAt(range.end());
    for (auto& run : runs_) {
        if (run.range.location >= range.location && run.range.end() <= range.end()) {
            f(run.attributes);
        }
    }
    coalesce();
}

// Replaces the whole set, so attributes missing from the argument disappear from the range,
// whereas addAttributes merges into what is there.
void AttributedString::setAttributes(const TextAttributes& attributes, Range range) {
    forRunsIn(range, [&](TextAttributes& into) { into = attributes; });
}

void AttributedString::addAttributes(const TextAttributes& attributes, Range range) {
    forRunsIn(range, [&](TextAttributes& into) { into.merge(attributes); });
}

// Runs that differed only in the removed attribute become equal and are joined afterwards.
void AttributedString::removeAttribute(TextAttribute attribute, Range range) {
    forRunsIn(range, [&](TextAttributes& into) {
        switch (attribute) {
        case TextAttribute::Font:
            into.font.reset();
            break;
        case TextAttribute::ForegroundColor:
            into.foregroundColor.reset();
            break;
        case TextAttribute::BackgroundColor:
            into.backgroundColor.reset();
            break;
        case TextAttribute::Kern:
            into.kern.reset();
            break;
        case TextAttribute::UnderlineStyle:
            into.underlineStyle.reset();
            break;
        case TextAttribute::UnderlineColor:
            into.underlineColor.reset();
            break;
        case TextAttribute::StrikethroughStyle:
            into.strikethroughStyle.reset();
            break;
        case TextAttribute::StrikethroughColor:
            into.strikethroughColor.reset();
            break;
        case TextAttribute::Obliqueness:
            into.obliqueness.reset();
            break;
        case TextAttribute::BaselineOffset:
            into.baselineOffset.reset();
            break;
        case TextAttribute::Link:
            into.link.reset();
            break;
        case TextAttribute::Attachment:
            into.attachment.reset();
            break;
        case TextAttribute::ParagraphStyle:
            into.paragraphStyle.reset();
            break;
        }
    });
}

void AttributedString::append(const AttributedString& other) {
    // Taken before length_ grows, since it shifts the added runs: after 5 existing units, {0, 3}
    // becomes {5, 3}.
    size_t offset = length_;
    text_ += other.text_;
    length_ += other.length_;
    for (const auto& run : other.runs_) {
        runs_.push_back({Range{run.range.location + offset, run.range.length}, run.attributes});
    }
    // The last old run and the first new one may carry equal attributes.
    coalesce();
}

void AttributedString::append(const std::string& text, const TextAttributes& attributes) {
    append(AttributedString(text, attributes));
}

// Cuts by UTF-16 units, so the text is converted there and back, and the runs are clipped to
// match.
AttributedString AttributedString::substring(Range range) const {
    range = clamp(range);
    std::u16string units = toUTF16(text_);
    size_t start = range.location;
    size_t end = range.end();
    // A cut inside a surrogate pair widens to take in the whole pair, because half a pair is not
    // valid text. The result can therefore be longer than asked: with a pair at units 1 and 2, a
    // range starting at 2 starts at 1 instead.
    if (start > 0 && start < units.size() && isLowSurrogate(units[start])) {
        --start;
    }
    if (end > 0 && end < units.size() && isLowSurrogate(units[end])) {
        ++end;
    }
    AttributedString result;
    result.text_ = toUTF8(std::u16string_view(units).substr(start, end - start));
    result.length_ = end - start;
    for (const auto& run : runs_) {
        // Keeps the overlap and rebases it to the new start: for a cut from 4 to 10, a run from 2
        // to 8 becomes {0, 4}.
        size_t from = std::max(run.range.location, start);
        size_t to = std::min(run.range.end(), end);
        if (from < to) {
            result.runs_.push_back({Range{from - start, to - from}, run.attributes});
        }
    }
    return result;
}

} // namespace platform
