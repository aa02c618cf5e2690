/*
 * Checks UTF-16 text helpers, regular expressions and error objects against fixed inputs and
 * results. Most strings are UTF-8, while ranges and lengths count UTF-16 units, so many inputs
 * hold characters whose sizes differ between the two. The expression tests go from compiling a
 * pattern, through matches and capture ranges, to templates that use the captures. Failures are
 * read from an Error passed by pointer, because an empty result alone can also mean that no match
 * was found.
 */
#include "platform/foundation/Text.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RegularExpression.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TextTest, Utf16LengthsAndRanges) {
    struct Case {
        std::string text;
        size_t length;
    };
    // An emoji takes four UTF-8 bytes but a surrogate pair in UTF-16, so "a😀b" counts 1 + 2 + 1 =
    // 4. A byte that is not valid UTF-8 counts as one unit.
    const Case cases[] = {{"", 0}, {"abc", 3}, {"中文", 2}, {"a😀b", 4}, {"\xff", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.length) << c.text;
    }
    // The units are a at 0, the emoji at 1 and 2, b at 3 and 中 at 4.
    EXPECT_EQ(substringWithRange("a😀b中", Range{1, 2}), "😀");
    EXPECT_EQ(substringWithRange("a😀b中", Range{3, 2}), "b中");
    EXPECT_EQ(substringWithRange("abc", Range{3, 0}), "");
    // A range that runs past the end (2 + 2 > 3) gives no value and is not clipped, while the
    // empty range at the end above is valid.
    EXPECT_EQ(substringWithRange("abc", Range{2, 2}), std::nullopt);
    EXPECT_EQ(substringWithRange("abc", Range{Range::kNotFound, 0}), std::nullopt);
    // Unit 3 is b, which follows one byte of a and four of the emoji.
    EXPECT_EQ(utf8OffsetOfUTF16("a😀b", 3), 5u);
    EXPECT_EQ(toUTF8(toUTF16("a😀中")), "a😀中");
    EXPECT_EQ(toUTF8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD") << "a lone surrogate becomes U+FFFD";

    EXPECT_EQ(stringFromRange(Range{3, 12}), "{3, 12}");
    EXPECT_EQ(rangeFromString("{3, 12}"), (Range{3, 12}));
    EXPECT_EQ(rangeFromString("7"), (Range{7, 0}));
}

TEST(TextTest, RegularExpressionMatchesInUtf16Units) {
    auto expression = RegularExpression::create("(\\d+)-(x)?(\\d+)");
    ASSERT_TRUE(expression);
    EXPECT_EQ(expression->numberOfCaptureGroups(), 3u);
    auto matches = expression->matches("😀12-34 中5-6");
    ASSERT_EQ(matches.size(), 2u);
    // The emoji fills units 0 and 1, so the first match starts at 2. The second starts at 9, after
    // the space at 7 and 中 at 8.
    EXPECT_EQ(matches[0].range(), (Range{2, 5}));
    EXPECT_EQ(matches[0].rangeAt(1), (Range{2, 2}));
    EXPECT_EQ(matches[0].rangeAt(2).location, Range::kNotFound) << "a group that took no part";
    EXPECT_EQ(matches[1].range(), (Range{9, 3}));
    EXPECT_EQ(expression->numberOfMatches("😀12-34 中5-6", Range{7, 5}), 1u) << "a range cuts the search";

    auto caseless = RegularExpression::create("ab", RegularExpression::CaseInsensitive);
    EXPECT_EQ(caseless->numberOfMatches("AB ab aB"), 3u);
}

TEST(TextTest, RegularExpressionSearchesUtf16InPlace) {
    auto expression = RegularExpression::create("(\\d+)-(x)?(\\d+)");
    const std::u16string units = toUTF16("😀12-34 中5-6");
    auto match = expression->firstMatch(std::u16string_view(units));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->ranges, expression->firstMatch("😀12-34 中5-6")->ranges) << "the same answer as over UTF-8";
    // Found ranges count from the start of the whole text, not of the searched range: 9, not 2.
    EXPECT_EQ(expression->firstMatch(std::u16string_view(units), Range{7, 5})->range(), (Range{9, 3}));
    EXPECT_FALSE(expression->firstMatch(std::u16string_view()));

    auto runaway = RegularExpression::create("(a+)+b");
    runaway->setTimeLimit(1);
    const std::u16string text(40, u'a');
    Error timeout;
    EXPECT_FALSE(runaway->firstMatch(std::u16string_view(text), std::nullopt, &timeout));
    EXPECT_EQ(timeout.code(), RegularExpression::kTimeOutCode);
}

TEST(TextTest, TemplatesReplaceWithGroups) {
    auto expression = RegularExpression::create("(\\w+)@(\\w+)");
    EXPECT_EQ(expression->replace("mail a@b and c@d", "$2 at $1"), "mail b at a and d at c");
    // The template reaches the expression as \$1, where the backslash makes the dollar sign
    // literal.
    EXPECT_EQ(expression->replace("a@b", "\\$1"), "$1");
    EXPECT_EQ(expression->replace("a@b c@d", "<$0>", Range{4, 3}), "a@b <c@d>");
    EXPECT_EQ(expression->replace("a@b", RegularExpression::escapedTemplate("$1\\")), "$1\\");
    auto literal = RegularExpression::create(RegularExpression::escapedPattern("a.b(c)"));
    // An unescaped dot would match the x too and give 2.
    EXPECT_EQ(literal->numberOfMatches("a.b(c) axb(c)"), 1u);
}

TEST(TextTest, BadPatternsAndRunawayMatchesFailWithErrors) {
    Error error;
    EXPECT_FALSE(RegularExpression::create("(unclosed", 0, &error));
    EXPECT_EQ(error.domain(), Error::kCocoaErrorDomain);
    EXPECT_EQ(error.code(), RegularExpression::kInvalidPatternCode);

    // Nested repetition backtracks exponentially on a text that almost matches.
    auto runaway = RegularExpression::create("(a+)+b");
    runaway->setTimeLimit(1);
    const std::string text(40, 'a');
    Error timeout;
    EXPECT_EQ(runaway->numberOfMatches(text, std::nullopt, &timeout), 0u);
    EXPECT_EQ(timeout.code(), RegularExpression::kTimeOutCode);
    Error replaceTimeout;
    // A replacement that times out hands back its input unchanged.
    EXPECT_EQ(runaway->replace(text, "x", std::nullopt, &replaceTimeout), text);
    EXPECT_EQ(replaceTimeout.code(), RegularExpression::kTimeOutCode);
}

TEST(ErrorTest, UserInfoGivesTheTexts) {
    Error plain("VLErrorDomain", -9200);
    EXPECT_TRUE(plain);
    EXPECT_FALSE(Error());
    // Without user info the description is built from the domain and code.
    EXPECT_EQ(plain.localizedDescription(), "The operation couldn\u2019t be completed. (VLErrorDomain error -9200.)");
    Error full("NSURLErrorDomain", -1001,
               Value::dictionary({{Error::kLocalizedDescriptionKey, "timed out"},
                                  {Error::kLocalizedFailureReasonKey, "slow"},
                                  {Error::kFailingURLStringKey, "http://127.0.0.1/x"}}));
    EXPECT_EQ(full.localizedDescription(), "timed out");
    EXPECT_EQ(full.localizedFailureReason(), "slow");
    EXPECT_EQ(full.failingURL(), "http://127.0.0.1/x");
    // The entries keep the order in which the dictionary was given, not the order of their keys.
    EXPECT_EQ(full.description(), "Error Domain=NSURLErrorDomain Code=-1001 \"timed out\" UserInfo={"
                                  "NSLocalizedDescription=timed out, NSLocalizedFailureReason=slow, "
                                  "NSErrorFailingURLStringKey=http://127.0.0.1/x}");
}

} // namespace
} // namespace platform
