/*
 * Compiles ICU regular expressions and runs them over text to find matches or replace them. UTF-8
 * text is first turned into UTF-16, and each search then makes its own matcher through matcherFor,
 * which applies the range and the time limit; the compiled pattern is kept for the object's whole
 * life. Positions stay in ICU's UTF-16 units, so they do not index the UTF-8 bytes of the
 * argument. ICU reports failure through a status code, which timedOut and setError turn into the
 * caller's Error.
 */
#include "platform/foundation/RegularExpression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace platform {

struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString unicode(std::string_view text) {
    std::u16string units = toUTF16(text);
    // This constructor copies the units, so the result stays valid after `units` is gone.
    return icu::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

std::string utf8(const icu::UnicodeString& text) {
    return toUTF8(std::u16string_view(text.getBuffer(), static_cast<size_t>(text.length())));
}

void setError(Error* error, int64_t code, const std::string& message) {
    // Callers that do not care about the reason pass null.
    if (error) {
        *error = Error::withDescription(Error::kCocoaErrorDomain, code, message);
    }
}

// Builds a matcher over `input` limited to `range`; null and an error when ICU refuses.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& input,
                                              std::optional<Range> range, int32_t timeLimit, Error* error) {
    // The matcher refers to `input` and `pattern` without copying them, so both must outlive the
    // matcher that is returned.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) {
        setError(error, RegularExpression::kInvalidPatternCode, u_errorName(status));
        return nullptr;
    }
    int64_t length = input.length();
    // Both ends are cut to the text: over 5 units, a range from 3 to 13 becomes the region 3 to 5.
    // ICU's default region bounds also let ^ and $ match at the edges of the region, not just at
    // those of the text.
    int64_t start = range ? static_cast<int64_t>(std::min<size_t>(range->location, static_cast<size_t>(length))) : 0;
    int64_t end = range ? static_cast<int64_t>(std::min<size_t>(range->end(), static_cast<size_t>(length))) : length;
    matcher->region(start, end, status);
    matcher->setTimeLimit(timeLimit, status);
    // ICU calls do nothing once the status holds a failure, so one check covers both the region
    // and the time limit.
    if (U_FAILURE(status)) {
        setError(error, RegularExpression::kInvalidPatternCode, u_errorName(status));
        return nullptr;
    }
    return matcher;
}

// True for any failure, not just a time-out: other ICU failures are reported with
// kInvalidPatternCode. A successful status leaves the error untouched.
bool timedOut(UErrorCode status, Error* error) {
    if (status == U_REGEX_TIME_OUT) {
        setError(error, RegularExpression::kTimeOutCode, "The regular expression ran out of time");
        return true;
    }
    if (U_FAILURE(status)) {
        setError(error, RegularExpression::kInvalidPatternCode, u_errorName(status));
        return true;
    }
    return false;
}

std::optional<RegularExpression::Match> firstMatchOf(const icu::RegexPattern& pattern, const icu::UnicodeString& input,
                                                     std::optional<Range> range, int32_t timeLimit, Error* error) {
    auto matcher = matcherFor(pattern, input, range, timeLimit, error);
    if (!matcher) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    // find() answers false both when there is no match and when it failed, so the status is looked
    // at again inside the branch. A plain miss returns nullopt without an error; a time-out
    // returns nullopt with one.
    if (!matcher->find(status) || timedOut(status, error)) {
        timedOut(status, error);
        return std::nullopt;
    }
    RegularExpression::Match match;
    // Group 0 is the whole match, hence the inclusive bound. ICU gives -1 as the start of a group
    // that took no part: (a)|(b) on "b" yields {0, 1}, {kNotFound, 0}, {0, 1}, so indexes still
    // agree with group numbers.
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
        int32_t start = matcher->start(group, status);
        int32_t end = matcher->end(group, status);
        match.ranges.push_back(start < 0 ? Range{Range::kNotFound, 0}
                                         : Range{static_cast<size_t>(start), static_cast<size_t>(end - start)});
    }
    return match;
}

} // namespace

RegularExpression::RegularExpression(Key, std::string pattern, unsigned options, std::unique_ptr<Compiled> compiled)
    : pattern_(std::move(pattern)), options_(options), compiled_(std::move(compiled)) {}

// Defined here because destroying the unique_ptr needs the complete Compiled type, which the
// header only declares.
RegularExpression::~RegularExpression() = default;

std::shared_ptr<RegularExpression> RegularExpression::create(std::string_view pattern, unsigned options, Error* error) {
    // Each option bit is translated to ICU's own flag, since the two sets of values are
    // independent. The untranslated options are stored as well, for options().
    uint32_t flags = 0;
    if (options & CaseInsensitive) {
        flags |= UREGEX_CASE_INSENSITIVE;
    }
    if (options & AllowCommentsAndWhitespace) {
        flags |= UREGEX_COMMENTS;
    }
    if (options & IgnoreMetacharacters) {
        flags |= UREGEX_LITERAL;
    }
    if (options & DotMatchesLineSeparators) {
        flags |= UREGEX_DOTALL;
    }
    if (options & AnchorsMatchLines) {
        flags |= UREGEX_MULTILINE;
    }
    if (options & UseUnixLineSeparators) {
        flags |= UREGEX_UNIX_LINES;
    }
    if (options & UseUnicodeWordBoundaries) {
        flags |= UREGEX_UWORD;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto compiled = std::make_unique<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(unicode(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled->pattern) {
        setError(error, kInvalidPatternCode,
                 "The value \u201c" + std::string(pattern) + "\u201d is invalid (" + u_errorName(status) + ")");
        return nullptr;
    }
    return std::make_shared<RegularExpression>(Key(), std::string(pattern), options, std::move(compiled));
}

size_t RegularExpression::numberOfCaptureGroups() const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString empty;
    // The matcher supplies the group count, so one is made over an empty text and never run:
    // "(a)(b)?" gives 2. `empty` is declared first so that it outlives the matcher.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(empty, status));
    return U_FAILURE(status) ? 0 : static_cast<size_t>(matcher->groupCount());
}

std::vector<RegularExpression::Match> RegularExpression::matches(std::string_view text, std::optional<Range> range,
                                                                 Error* error) const {
    std::vector<Match> found;
    icu::UnicodeString input = unicode(text);
    auto matcher = matcherFor(*compiled_->pattern, input, range, timeLimit_, error);
    if (!matcher) {
        return found;
    }
    UErrorCode status = U_ZERO_ERROR;
    // ICU moves on by itself after an empty match, so a pattern such as "a*" cannot hold the loop
    // in one place.
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match match;
        for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
            int32_t start = matcher->start(group, status);
            int32_t end = matcher->end(group, status);
            if (start < 0) {
                match.ranges.push_back(Range{Range::kNotFound, 0});
            } else {
                match.ranges.push_back(Range{static_cast<size_t>(start), static_cast<size_t>(end - start)});
            }
        }
        found.push_back(std::move(match));
    }
    // The loop ends alike at the last match and at a failure; only this call tells them apart for
    // the caller. The matches already found are returned in both cases.
    timedOut(status, error);
    return found;
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(std::string_view text, std::optional<Range> range,
                                                                      Error* error) const {
    // The temporary string lives until the end of the full expression, which covers the whole
    // search; the Match returned holds only positions.
    return firstMatchOf(*compiled_->pattern, unicode(text), range, timeLimit_, error);
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(std::u16string_view text,
                                                                      std::optional<Range> range, Error* error) const {
    // A read-only alias of the caller's units.
    return firstMatchOf(*compiled_->pattern, icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())),
                        range, timeLimit_, error);
}

size_t RegularExpression::numberOfMatches(std::string_view text, std::optional<Range> range, Error* error) const {
    return matches(text, range, error).size();
}

std::string RegularExpression::replace(std::string_view text, std::string_view replacementTemplate,
                                       std::optional<Range> range, Error* error) const {
    icu::UnicodeString input = unicode(text);
    auto matcher = matcherFor(*compiled_->pattern, input, range, timeLimit_, error);
    if (!matcher) {
        return std::string(text);
    }
    icu::UnicodeString replacement = unicode(replacementTemplate);
    icu::UnicodeString result;
    UErrorCode status = U_ZERO_ERROR;
    // appendReplacement copies the text since the previous match and then the filled-in template.
    // The first call copies from the start of the input, so text before the range is kept. With
    // the pattern (\w)(\d) and the template "$2$1", "a1 b2" becomes "1a 2b".
    while (matcher->find(status) && U_SUCCESS(status)) {
        matcher->appendReplacement(result, replacement, status);
        if (U_FAILURE(status)) {
            break;
        }
    }
    // A partly built result is dropped on failure, for example when the template names $9 and the
    // pattern has one group.
    if (timedOut(status, error)) {
        return std::string(text);
    }
    // Adds everything after the last match, including the text beyond the range; with no match at
    // all this is the whole input.
    matcher->appendTail(result);
    return utf8(result);
}

// Going byte by byte is sound for UTF-8 because the escaped characters are all ASCII and no byte
// of a longer sequence is. "a.b" becomes "a\.b". Whitespace and # are included because
// AllowCommentsAndWhitespace would otherwise skip them. Do not combine the result with
// IgnoreMetacharacters, which would match the backslashes too.
std::string RegularExpression::escapedPattern(std::string_view text) {
    static const std::string_view special = "\\^$.|?*+()[]{}-/#&~ \t\n";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string RegularExpression::escapedTemplate(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Only these two are special in a template: "$5" becomes "\$5" and is inserted as written.
        if (c == '\\' || c == '$') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace platform
