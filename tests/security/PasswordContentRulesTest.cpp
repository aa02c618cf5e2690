// The password content rules over a table of values: class mask, content type, both grades and
// the three run counters.
#include <string>

#include <gtest/gtest.h>

#include "security/field/PasswordContentRules.h"

namespace {

TEST(PasswordContentRules, EdgeCaseTable) {
    struct Case {
        const char* value;
        unsigned up, down, same;
        int mask, type;
        char contentDegree, degree;
    };
    const Case cases[] = {
        // value            up down same mask type CD  D
        {"", 0, 0, 0, 0, 0, 'E', 'W'},           {"12", 2, 1, 1, 1, 1, 'W', 'W'},
        {"789012", 6, 1, 1, 1, 1, 'W', 'W'},     // 9 wraps to 0: one run of six
        {"qwerty", 1, 1, 1, 2, 2, 'M', 'W'},     // no neighbours: limit 4, short runs
        {"CBAZYX", 1, 6, 1, 2, 2, 'W', 'W'},     // A wraps to Z: descending run of six
        {"CBAZYq", 1, 5, 1, 2, 6, 'M', 'W'},     // the run stays within capitals; 5 >= limit 4
        {"a1b2c3d4!", 1, 1, 1, 7, -1, 'S', 'S'}, // nine mixed characters, no long run
        {"a1aa2a!aa", 1, 1, 6, 7, -1, 'M', 'S'}, // one letter six times reaches the limit 6
        {"xaxbxc", 1, 1, 3, 2, 2, 'M', 'W'},     // repeats that are not adjacent count
        {"ab!cd?", 2, 1, 1, 6, -1, 'S', 'M'},    // letters and symbols, no digit
        {"12!34?", 2, 1, 1, 5, -1, 'S', 'M'},    // digits and symbols, no letter
        {"!@#$%^", 1, 1, 1, 4, -1, 'M', 'W'},    // symbols only
        {"abc123", 3, 1, 1, 3, 3, 'S', 'M'},     // a run never crosses from letters to digits
        {"ABC1234", 4, 1, 1, 3, 3, 'M', 'M'},    // a run of four reaches the limit 4
        {"aBcDeF", 1, 1, 1, 2, 6, 'S', 'W'},     // both cases count as one class for degree
        {"aB3dE5", 1, 1, 1, 3, 7, 'S', 'M'},     {"zab", 3, 1, 1, 2, 2, 'W', 'W'},
    };
    for (const auto& c : cases) {
        std::string v = c.value;
        EXPECT_EQ(upserial(v), c.up) << '"' << v << '"';
        EXPECT_EQ(downserial(v), c.down) << '"' << v << '"';
        EXPECT_EQ(sameserial(v), c.same) << '"' << v << '"';
        EXPECT_EQ(checkPswdContents(v), c.mask) << '"' << v << '"';
        EXPECT_EQ(getContentType(v), c.type) << '"' << v << '"';
        EXPECT_EQ(getContentDegree(v), c.contentDegree) << '"' << v << '"';
        EXPECT_EQ(degree(v), c.degree) << '"' << v << '"';
    }
}

TEST(PasswordContentRules, PatternTestsCoverTheWholeText) {
    EXPECT_TRUE(validatenumber(""));
    EXPECT_FALSE(validatelowerletter(""));
    EXPECT_FALSE(validatepunct(""));
    EXPECT_FALSE(validatenumber("123a"));
    EXPECT_FALSE(validatelowerletter("abC"));
    EXPECT_TRUE(validateupperLetterAndNumber("AB12"));
    EXPECT_FALSE(validateupperLetterAndNumber("Ab12"));
    EXPECT_TRUE(validatelowerLetterAndNumber("ab12"));
    EXPECT_FALSE(validatepunct("!a"));
    EXPECT_TRUE(validateLetterAndSymbol("ab!"));
    EXPECT_FALSE(validateLetterAndSymbol("ab!1"));
    EXPECT_TRUE(validateNumberAndSymbol("12!"));
    EXPECT_FALSE(validateNumberAndSymbol("12!a"));
}

} // namespace
