// The content rules. The patterns are single character classes tested over the whole text, so
// they are evaluated directly; the value holds only the ASCII characters the keyboards type.
#include "security/field/PasswordContentRules.h"

#include <algorithm>

namespace {

// The class tests compare ASCII ranges directly, so the locale has no influence.
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLetter(unsigned char c) {
    return isLower(c) || isUpper(c);
}
// Whatever fails this test counts as a symbol in the rules below, a space included.
bool isAlnum(unsigned char c) {
    return isLetter(c) || isDigit(c);
}

// Unlike std::all_of, an empty text fails, so the rules built on this need at least one character.
template <typename Pred> bool all(std::string_view s, Pred pred) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
}

template <typename Pred> bool any(std::string_view s, Pred pred) {
    return std::any_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
}

// The neighbour of c within its class one step up (step 1) or down (step -1), wrapping around.
unsigned char neighbour(unsigned char c, int step) {
    // Stepping up from '9' gives '0' and stepping down from 'a' gives 'z', so a run can continue
    // across the end of its class.
    auto wrap = [step](unsigned char c, unsigned char first, unsigned char last) -> unsigned char {
        if (step > 0) {
            return c == last ? first : static_cast<unsigned char>(c + 1);
        }
        return c == first ? last : static_cast<unsigned char>(c - 1);
    };
    if (isDigit(c)) {
        return wrap(c, '0', '9');
    }
    if (isLower(c)) {
        return wrap(c, 'a', 'z');
    }
    // Anything that is neither digit nor lower-case letter is taken as upper case, so c must be
    // alphanumeric; longestRun checks that before calling.
    return wrap(c, 'A', 'Z');
}

// Tries a run from every position and keeps the longest. A symbol counts as a run of 1, an empty
// text gives 0, and the search stops once a run covers the whole text. Going up, "x8901" gives 4.
unsigned longestRun(std::string_view s, int step) {
    size_t n = s.size();
    unsigned best = 0;
    for (size_t i = 0; best < n && i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        unsigned run = 1;
        if (isAlnum(c)) {
            unsigned char last = c;
            // The expected neighbour stays in the class of the last character, so a change of
            // class or case ends the run.
            for (size_t j = i + 1; j < n && static_cast<unsigned char>(s[j]) == neighbour(last, step); ++j) {
                last = static_cast<unsigned char>(s[j]);
                ++run;
            }
        }
        best = std::max(best, run);
    }
    return best;
}

} // namespace

// The one rule here that accepts an empty text.
bool validatenumber(std::string_view s) {
    return s.empty() || all(s, isDigit);
}
bool validatelowerletter(std::string_view s) {
    return all(s, isLower);
}
bool validateupperletter(std::string_view s) {
    return all(s, isUpper);
}
bool validatelowerLetterAndNumber(std::string_view s) {
    return all(s, [](unsigned char c) { return isLower(c) || isDigit(c); });
}
bool validateupperLetterAndNumber(std::string_view s) {
    return all(s, [](unsigned char c) { return isUpper(c) || isDigit(c); });
}
bool validateletter(std::string_view s) {
    return all(s, isLetter);
}
bool validateLetterAndNumber(std::string_view s) {
    return all(s, isAlnum);
}
bool validatepunct(std::string_view s) {
    return all(s, [](unsigned char c) { return !isAlnum(c); });
}
// Tests only that no digit occurs, so letters alone or symbols alone pass as well;
// validateNumberAndSymbol does the same for letters.
bool validateLetterAndSymbol(std::string_view s) {
    return all(s, [](unsigned char c) { return !isDigit(c); });
}
bool validateNumberAndSymbol(std::string_view s) {
    return all(s, [](unsigned char c) { return !isLetter(c); });
}

unsigned upserial(std::string_view s) {
    return longestRun(s, 1);
}
unsigned downserial(std::string_view s) {
    return longestRun(s, -1);
}

// Counts all occurrences of a character, adjacent or not: "abaca" gives 3. The pass that starts at
// a character's first occurrence sees its full count.
unsigned sameserial(std::string_view s) {
    unsigned best = 0;
    for (size_t i = 0; i < s.size() && best < s.size(); ++i) {
        auto count = static_cast<unsigned>(1 + std::count(s.begin() + static_cast<long>(i) + 1, s.end(), s[i]));
        best = std::max(best, count);
    }
    return best;
}

// Adds up 1 for a digit, 2 for a letter and 4 for a symbol: "a1" gives 3 and an empty text 0.
int checkPswdContents(std::string_view s) {
    int mask = 0;
    if (any(s, isDigit)) {
        mask |= 1;
    }
    if (any(s, isLetter)) {
        mask |= 2;
    }
    if (any(s, [](unsigned char c) { return !isAlnum(c); })) {
        mask |= 4;
    }
    return mask;
}

// The tests go from narrow to wide classes and the first match wins, so the order matters: "abc1"
// gives 3, "Ab" 6 and "Ab1" 7. Any symbol leads to -1.
int getContentType(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    if (validatenumber(s)) {
        return 1;
    }
    if (validatelowerletter(s) || validateupperletter(s)) {
        return 2;
    }
    if (validatelowerLetterAndNumber(s) || validateupperLetterAndNumber(s)) {
        return 3;
    }
    if (validateletter(s)) {
        return 6;
    }
    if (validateLetterAndNumber(s)) {
        return 7;
    }
    return -1;
}

// Returns a letter's character code as an int: 'E' for empty, otherwise 'W', 'M' or 'S'. Using a
// single class costs one grade, and so does a long run or a much repeated character.
int getContentDegree(std::string_view s) {
    size_t length = s.size();
    if (length == 0) {
        return 'E';
    }
    if (length < 6) {
        return 'W';
    }
    bool single = validatenumber(s) || validatelowerletter(s) || validateupperletter(s) || validatepunct(s);
    // Integer division rounds down: for 8 characters the limit is 5, so a run or repeat count of 5
    // already fails.
    unsigned limit = static_cast<unsigned>(2 * length / 3);
    bool shortRuns = upserial(s) < limit && downserial(s) < limit && sameserial(s) < limit;
    if (single) {
        return shortRuns ? 'M' : 'W';
    }
    return shortRuns ? 'S' : 'M';
}

// Looks at classes only, not at runs. 'S' is reached only with a digit, a letter and a symbol
// together: "abc123" gives 'M' and "abc12!" 'S'. Mixed-case letters alone stay at 'W', while
// getContentDegree gives "AbCdEf" an 'S'.
int degree(std::string_view s) {
    if (s.size() < 6 || validatenumber(s) || validateletter(s) || validatepunct(s)) {
        return 'W';
    }
    if (validateLetterAndNumber(s) || validateLetterAndSymbol(s) || validateNumberAndSymbol(s)) {
        return 'M';
    }
    return 'S';
}
