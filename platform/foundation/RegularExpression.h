#pragma once
// Regular expressions in the platform's (ICU) syntax over UTF-8 text, with match ranges in UTF-16 units,
// "$n" replacement templates and a time limit, so that a pattern that backtracks without end fails with
// an error instead of hanging its thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/Text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class RegularExpression {
public:
    enum Option : unsigned {
        CaseInsensitive = 1 << 0,
        AllowCommentsAndWhitespace = 1 << 1,
        IgnoreMetacharacters = 1 << 2, // the pattern is literal text
        DotMatchesLineSeparators = 1 << 3,
        AnchorsMatchLines = 1 << 4,
        UseUnixLineSeparators = 1 << 5,
        UseUnicodeWordBoundaries = 1 << 6,
    };

    // One match: the whole match first, then one range per capture group; a group that took no part has
    // the location Range::kNotFound.
    struct Match {
        std::vector<Range> ranges;
        Range range() const { return ranges.front(); }
        Range rangeAt(size_t group) const { return group < ranges.size() ? ranges[group] : Range{Range::kNotFound, 0}; }
    };

    // The default limit, in the matcher's steps (roughly milliseconds of work).
    static constexpr int32_t kDefaultTimeLimit = 1000;
    // Error codes in NSCocoaErrorDomain: a pattern that does not compile (the platform's 2048), and a
    // match that ran out of time.
    static constexpr int64_t kInvalidPatternCode = 2048;
    static constexpr int64_t kTimeOutCode = 2049;

    // Compiles the pattern; null and an error when it is invalid.
    static std::shared_ptr<RegularExpression> create(std::string_view pattern, unsigned options = 0,
                                                     Error* error = nullptr);

    const std::string& pattern() const { return pattern_; }
    unsigned options() const { return options_; }
    size_t numberOfCaptureGroups() const;

    // A limit of 0 means none.
    void setTimeLimit(int32_t steps) { timeLimit_ = steps; }
    int32_t timeLimit() const { return timeLimit_; }

    // Searches the UTF-16 range of the text (the whole text when none is given; a range past the end is
    // cut to the text). A time-out ends the search with an error and the matches found so far.
    std::vector<Match> matches(std::string_view text, std::optional<Range> range = std::nullopt,
                               Error* error = nullptr) const;
    std::optional<Match> firstMatch(std::string_view text, std::optional<Range> range = std::nullopt,
                                    Error* error = nullptr) const;
    size_t numberOfMatches(std::string_view text, std::optional<Range> range = std::nullopt,
                           Error* error = nullptr) const;
    // The first match in UTF-16 text that stays in the caller's memory: nothing of the text is copied,
    // for texts that must not linger in freed memory (the secure field's value).
    std::optional<Match> firstMatch(std::u16string_view text, std::optional<Range> range = std::nullopt,
                                    Error* error = nullptr) const;

    // Replaces every match inside the range by the template, where "$n" is the text of group n and "\"
    // makes the next character literal. On a time-out or a bad template the text comes back unchanged
    // with an error.
    std::string replace(std::string_view text, std::string_view replacementTemplate,
                        std::optional<Range> range = std::nullopt, Error* error = nullptr) const;

    // The text with every metacharacter escaped, to match it literally; and a template escaped likewise.
    static std::string escapedPattern(std::string_view text);
    static std::string escapedTemplate(std::string_view text);

    struct Compiled;
    struct Key {
        explicit Key() = default;
    };
    RegularExpression(Key, std::string pattern, unsigned options, std::unique_ptr<Compiled> compiled);
    ~RegularExpression();

private:
    std::string pattern_;
    unsigned options_;
    int32_t timeLimit_ = kDefaultTimeLimit;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace platform
