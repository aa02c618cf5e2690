/*
 * Runs the rule expressions through tables of text and expected outcome. A shared helper parses
 * the text with the fixture's functions, evaluates it with the fixture's parameters and compares
 * the kind and the text of the result, or a part of the error message. The outcome also fixes the
 * step at which a fault shows up: an undefined function stops the parse, while an unknown
 * parameter is found only when the evaluation reaches it. Separate tests count function calls to
 * prove short-circuiting and try the bounds on length and nesting.
 */
#include "worker/rules/Expression.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace worker {
namespace {

using Kind = ExpressionValue::Kind;

enum class Outcome { Value, ParseError, EvalError };

// One table row. The value is read only for Outcome::Value and the error only for the two error
// outcomes, so the other field is left empty.
struct Case {
    std::string text;
    Outcome outcome;
    ExpressionValue value; // Outcome::Value
    std::string error;     // a part of the message otherwise
};

ExpressionValue B(bool b) {
    return ExpressionValue::boolean(b);
}
ExpressionValue N(double n) {
    return ExpressionValue::number(n);
}
ExpressionValue T(std::string t) {
    return ExpressionValue::text(std::move(t));
}

class ExpressionTest : public ::testing::Test {
protected:
    ExpressionTest() {
        // Counts bytes, not characters: the two characters of '中文' take three bytes each in UTF-8
        // and give 6. On false, the text in err appears in the evaluation error after "function
        // strlen: ".
        functions_["strlen"] = [](const std::vector<ExpressionValue>& args, ExpressionValue& out, std::string& err) {
            if (args.size() != 1 || args[0].kind() != Kind::Text) {
                err = "needs one text";
                return false;
            }
            out = N(static_cast<double>(args[0].asText().size()));
            return true;
        };
        // Returns true but counts its calls, so a test can tell whether an operand was evaluated
        // at all.
        functions_["boom"] = [this](const std::vector<ExpressionValue>&, ExpressionValue& out, std::string&) {
            ++boomCalls_;
            out = B(true);
            return true;
        };
        // A text, not a number: "level == '1'" holds, while "level > 2" is an evaluation error.
        params_["level"] = T("1");
        params_["name"] = T("alice");
    }

    void check(const Case& c) {
        SCOPED_TRACE(c.text);
        Expression e;
        std::string error;
        bool parsed = e.parse(c.text, functions_, error);
        if (c.outcome == Outcome::ParseError) {
            EXPECT_FALSE(parsed);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            return;
        }
        // A failed ASSERT leaves only this helper, so the caller's loop still goes on to the next
        // row.
        ASSERT_TRUE(parsed) << error;
        ExpressionValue v;
        bool ok = e.evaluate(params_, v, error);
        if (c.outcome == Outcome::EvalError) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            return;
        }
        ASSERT_TRUE(ok) << error;
        // The kind is compared as well, because the number 1 and the text "1" have the same text
        // form.
        EXPECT_EQ(v.kind(), c.value.kind());
        EXPECT_EQ(v.toText(), c.value.toText());
    }

    ExpressionFunctions functions_;
    ExpressionParameters params_;
    int boomCalls_ = 0;
};

// The rows pin down how operators group. "7 % 4 + 8 / 2" is 3 + 4 = 7, and "2 < 3 == true"
// compares first and then tests for equality. Text is ordered character by character, which suits
// dates only because their fields have a fixed width and run from year to second.
TEST_F(ExpressionTest, OperatorsLiteralsAndPrecedence) {
    const std::vector<Case> cases = {
        {"1 + 2 * 3", Outcome::Value, N(7), ""},
        {"(1 + 2) * 3", Outcome::Value, N(9), ""},
        {"10 - 4 - 3", Outcome::Value, N(3), ""}, // left associative
        {"7 % 4 + 8 / 2", Outcome::Value, N(7), ""},
        {"-2 * -3", Outcome::Value, N(6), ""},
        {"1.5 + 1.25", Outcome::Value, N(2.75), ""},
        {"1 + 2 == 3", Outcome::Value, B(true), ""},
        {"2 < 3 == true", Outcome::Value, B(true), ""},
        {"true || false && false", Outcome::Value, B(true), ""}, // && binds tighter
        {"!(1 == 1) || !false", Outcome::Value, B(true), ""},
        {"'a' + \"b\" + 1", Outcome::Value, T("ab1"), ""},
        {"'it\\'s'", Outcome::Value, T("it's"), ""},
        {"1 == '1'", Outcome::Value, B(false), ""}, // different kinds are never equal
        {"1 != '1'", Outcome::Value, B(true), ""},
        {"'b' > 'a'", Outcome::Value, B(true), ""},
        {"'2026-05-01 08:00:00' < '2026-05-01 10:00:00'", Outcome::Value, B(true), ""},
        {"'2026-12-31 23:59:59' >= '2027-01-01 00:00:00'", Outcome::Value, B(false), ""},
        {"'abc' <= 'abc'", Outcome::Value, B(true), ""},
        {"strlen('中文') == 6", Outcome::Value, B(true), ""},
        {"strlen(name + 'x')", Outcome::Value, N(6), ""},
        {"level == '1' && name != 'bob'", Outcome::Value, B(true), ""},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

// The parser checks that a function exists but not its arguments, so "strlen()" parses and fails
// only when it is called. Kinds are not checked by the parser either: "!1" and "1 && true" also
// fail at evaluation.
TEST_F(ExpressionTest, ErrorsAtParseAndAtEvaluation) {
    const std::vector<Case> cases = {
        {"1 +", Outcome::ParseError, {}, "unexpected end of expression"},
        {"(1 + 2", Outcome::ParseError, {}, "expected ')'"},
        {"1 2", Outcome::ParseError, {}, "unexpected number"},
        {"'open", Outcome::ParseError, {}, "unterminated text"},
        {"1 # 2", Outcome::ParseError, {}, "unexpected character '#'"},
        {"1.", Outcome::ParseError, {}, "malformed number"},
        {"nosuch('x')", Outcome::ParseError, {}, "undefined function 'nosuch'"},
        {"strlen('a' 'b')", Outcome::ParseError, {}, "expected ',' or ')'"},
        {"", Outcome::ParseError, {}, "unexpected end of expression"},
        {"unknown == 'x'", Outcome::EvalError, {}, "no parameter 'unknown' found"},
        {"level > 2", Outcome::EvalError, {}, "cannot be used with a text and a number"},
        {"'a' - 'b'", Outcome::EvalError, {}, "operator '-'"},
        {"1 && true", Outcome::EvalError, {}, "needs booleans"},
        {"true && 'x'", Outcome::EvalError, {}, "needs booleans"},
        {"!1", Outcome::EvalError, {}, "operator '!'"},
        {"strlen()", Outcome::EvalError, {}, "function strlen: needs one text"},
        {"strlen(1)", Outcome::EvalError, {}, "function strlen"},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

// The right side is evaluated only if the left side leaves the result open. That is why "false &&
// missing" succeeds although the name does not exist, while "true && missing" fails.
TEST_F(ExpressionTest, LogicShortCircuits) {
    check({"false && boom()", Outcome::Value, B(false), ""});
    check({"true || boom()", Outcome::Value, B(true), ""});
    check({"false || missing", Outcome::EvalError, {}, "no parameter 'missing'"});
    check({"true && missing", Outcome::EvalError, {}, "no parameter 'missing'"});
    check({"false && missing", Outcome::Value, B(false), ""}); // never reads the missing name
    // None of the rows so far may have called boom; the next one has to, which shows that the
    // counter works.
    EXPECT_EQ(boomCalls_, 0);
    check({"true && boom()", Outcome::Value, B(true), ""});
    EXPECT_EQ(boomCalls_, 1);
}

TEST_F(ExpressionTest, LengthAndNestingAreBounded) {
    // Returns the empty string on success and the parser's message otherwise.
    auto parse = [this](const std::string& text) {
        Expression e;
        std::string error;
        bool ok = e.parse(text, functions_, error);
        return ok ? std::string() : error;
    };
    size_t limit = Expression::kMaxDepth;
    // With kMaxDepth - 1 brackets the text must still parse, so the bound does not refuse nesting
    // just below it.
    std::string nested = std::string(limit - 1, '(') + "1" + std::string(limit - 1, ')');
    EXPECT_EQ(parse(nested), "");
    // Brackets, negations, operators and calls each have to count towards the depth; a recursive
    // parser could otherwise use up the stack on such input.
    const std::vector<std::string> tooDeep = {
        std::string(5000, '(') + "1" + std::string(5000, ')'),
        std::string(5000, '!') + "true",
        [] {
            // A chain without brackets gets deep too, since "1+1+1" groups as (1+1)+1 and each
            // "+1" wraps what came before.
            std::string s = "1";
            for (int i = 0; i < 5000; ++i) {
                s += "+1";
            }
            return s;
        }(),
        [] {
            std::string s;
            // This is the longest of the four, 2000 * 7 + 3 + 2000 = 16003 characters, and it must
            // still be refused for its depth and not its length.
            for (int i = 0; i < 2000; ++i) {
                s += "strlen(";
            }
            return s + "'x'" + std::string(2000, ')');
        }(),
    };
    for (const auto& text : tooDeep) {
        EXPECT_NE(parse(text).find("nested too deeply"), std::string::npos) << parse(text).substr(0, 80);
    }
    // Spaces add no nesting, so only the length can be the reason for the refusal.
    EXPECT_NE(parse(std::string(Expression::kMaxLength + 1, ' ') + "1").find("longer than"), std::string::npos);
}

} // namespace
} // namespace worker
