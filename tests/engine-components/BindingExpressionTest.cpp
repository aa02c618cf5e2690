// Binding expressions from text to value: the scanner, the parser's grouping and quirks, the evaluator's
// conversions and update flag, the error lines, and page text that must end with a defined value.

#include "engine/component/base/VLComponent.h"
#include "engine/components/recyclelist/VLComponentDataBinding.h"
#include "engine/components/recyclelist/VLJSASTParser.h"
#include "engine/components/recyclelist/VLJSEvaluator.h"
#include "platform/foundation/Json.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::Value;

// Takes only objects or arrays in this file; the bare scalars used as expected values need the
// allowFragments option, which check() passes itself.
Value json(const std::string& text) {
    return platform::Json::parse(text);
}

// The evaluator gets the flag by reference and it starts false, so a true flag was set during
// evaluation. In the tables it is true where an expression reads an identifier, known or not
// (empty text reads the empty name), and false for pure literals.
struct Evaluated {
    Value value;
    bool flag = false;
    std::vector<std::string> lines;
};

// The capture opens before the parser is made, so parse errors and evaluator messages land in one
// list, which is copied out before the capture ends. The tree is dereferenced without a check:
// even broken text has to parse to some tree, which is what lets the error cases compare a value.
Evaluated evaluate(const std::string& text, const Value& data) {
    vltest::LogCapture log;
    auto parser = VLJSASTParser::parserWithScript(text);
    auto tree = parser->parseExpression();
    Evaluated result;
    result.value = VLJSEvaluator::evaluate(*tree, data, result.flag);
    result.lines = log.lines();
    return result;
}

// Matches by substring, so an expected line may leave out whatever the log puts around the
// message.
bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The family of a value: numbers of any kind are one, booleans another.
std::string family(const Value& value) {
    // Asked before isNumber() so that a boolean lands in its own family even if it would also
    // answer as a number.
    if (value.isBool()) {
        return "bool";
    }
    if (value.isNumber()) {
        return "number";
    }
    return Value::kindName(value.kind());
}

// A row reads: expression, data, expected value, expected flag, expected log lines.
struct Case {
    const char* text;
    const char* data;
    // JSON of the expected value; "nil" for absent.
    const char* value;
    // The update flag after evaluation. It is compared in every row, so a literal that starts to
    // count as a data read fails here even when its value is right.
    bool flag;
    // Lines expected in the log (substrings), or none.
    std::vector<std::string> lines;
};

// The value is compared first, then its family, the flag and the log. All checks are EXPECTs, so
// one failing row still reports its other differences and the table goes on.
void check(const Case& c) {
    SCOPED_TRACE(std::string("expression: ") + c.text);
    const Evaluated got = evaluate(c.text, json(c.data));
    if (std::string(c.value) == "nil") {
        EXPECT_TRUE(got.value.isNil()) << got.value.description();
    } else {
        // Expected values are often scalars such as 5 or "y", which are not whole JSON documents,
        // hence allowFragments.
        const Value expected = platform::Json::parse(c.value, {.allowFragments = true});
        EXPECT_EQ(got.value, expected) << got.value.description();
        // Keeps true and 1 apart whatever the equality above makes of them, while an integer and a
        // floating-point number of equal value still pass.
        EXPECT_EQ(family(got.value), family(expected));
    }
    EXPECT_EQ(got.flag, c.flag);
    for (const auto& line : c.lines) {
        EXPECT_TRUE(anyLineHas(got.lines, line)) << "missing log line: " << line;
    }
    // A row with no expected lines demands a silent run; a row with some tolerates further lines.
    // front() is safe to write here because the message is only built when the check fails, and
    // then the list has an entry.
    if (c.lines.empty()) {
        EXPECT_TRUE(got.lines.empty()) << got.lines.front();
    }
}

// Grouping rows use data for which the wrong grouping gives another result. With 1, 2, 3, "a - b +
// c" is (1 - 2) + 3 = 2, not 1 - 5 = -4; with 3, 4, 5, "a * b % c" is 12 % 5 = 2, not 3 * 4 = 12.
// The nested conditional yields b = 0; grouped to the left, 0 would be the condition and give e =
// 3. Keep that property when changing the numbers.
TEST(BindingExpressionTest, LanguageEdgeCases) {
    // Remainders work on truncated integers: 7.9 % 2 is 7 % 2 = 1, -7 % 3 is -1, and a zero
    // divisor returns the left side. A missing name gives an empty string and a log line, while a
    // null in the data gives nil silently, so "missing" stays in an array as "" but null drops
    // out. An octal escape stops before it would pass one byte: \477 is \47, the apostrophe,
    // followed by a plain 7. A surrogate pair joins into one character; a lone half becomes
    // U+FFFD.
    const std::vector<Case> cases = {
        // Grouping: conditionals to the right, binary levels, equal levels to the left.
        {"a ? b : c ? d : e", R"({"a":1,"b":0,"c":1,"d":2,"e":3})", "0", true, {}},
        {"a || b && c", R"({"a":1,"b":0,"c":0})", "true", true, {}},
        {"a - b + c", R"({"a":1,"b":2,"c":3})", "2", true, {}},
        {"a * b % c", R"({"a":3,"b":4,"c":5})", "2", true, {}},
        {"1 + 2 * 3 == 7", "{}", "true", false, {}},
        // The member quirk: «a.b.c» is a with property b.c; nothing after a bracket step.
        {"a.b.c", R"({"a":{"b":{"c":5}}})", "5", true, {}},
        {"a[0].b", R"({"a":[{"b":1},2]})", R"({"b":1})", true, {}},
        {"list[i]", R"({"list":["x","y"],"i":1})", "\"y\"", true, {}},
        {"list[1.5]", R"({"list":["x","y"]})", "nil", true, {}},
        {"list[2]", R"({"list":["x","y"]})", "nil", true, {}},
        {"m['k']", R"({"m":{"k":"v"}})", "\"v\"", true, {}},
        {"s.length", R"({"s":"text"})", "nil", true, {}},
        // Arithmetic is numeric only, on the numbers texts start with.
        {"'x' + 1", "{}", "1", false, {}},
        {"'3' * '4'", "{}", "12", false, {}},
        {"' 2.5e1px' - 1", "{}", "24", false, {}},
        {"7 % 0", "{}", "7", false, {}},
        {"-7 % 3", "{}", "-1", false, {}},
        {"7.9 % 2", "{}", "1", false, {}},
        {"1 / 0 > 1e308", "{}", "true", false, {}},
        // Equality decided by the left side.
        {"'1' == 1", "{}", "false", false, {}},
        {"1 == '1'", "{}", "true", false, {}},
        {"true == 1", "{}", "true", false, {}},
        {"name === 'Bob'", R"({"name":"Bob"})", "true", true, {}},
        {"name !== 'Bob'", R"({"name":"bob"})", "true", true, {}},
        {"n == 1", R"({"n":null})", "nil", true, {"Wrong type (null) at left of '===' or '=='"}},
        {"l != 1", R"({"l":[1]})", "nil", true, {"Wrong type array at left of '!==' or '!='"}},
        // "||" and "&&" give booleans and read both sides.
        {"x || y", R"({"x":0,"y":"yes"})", "true", true, {}},
        {"x || y", R"({"x":1})", "true", true, {"identifer:y not found"}},
        {"'0' && 1", "{}", "false", false, {}},
        {"' +00t' && 1", "{}", "true", false, {}},
        // Identifiers and literals; a null in the data is absent.
        {"unknown", "{}", "\"\"", true, {"identifer:unknown not found"}},
        {"null", "{}", "nil", false, {}},
        {"n", R"({"n":null})", "nil", true, {}},
        {"", "{}", "\"\"", true, {"Unexpected Token, index:0, script:", "identifer: not found"}},
        {"'red'", "{}", "\"red\"", false, {}},
        {"a ? 'x' : 'y'", R"({"a":true})", "\"x\"", true, {}},
        // Arrays: holes add nothing, absent elements are skipped.
        {"[a, , 'k', missing]", R"({"a":1})", R"([1,"k",""])", true, {"identifer:missing not found"}},
        {"[1, null, 2]", "{}", "[1,2]", false, {}},
        {"[]", "{}", "[]", false, {}},
        // Escapes.
        {R"('\x41\u0042\u{43}\101')", "{}", "\"ABCA\"", false, {}},
        {R"('\b\f\n\r\t\v\q\'')", "{}", R"("\b\f\n\r\t\u000bq'")", false, {}},
        {R"('\u00e9\u{1F600}\uD83D\uDE00\uD800')", "{}", "\"\u00e9\U0001F600\U0001F600\uFFFD\"", false, {}},
        {R"('\477')", "{}", "\"'7\"", false, {}},
        {R"('\8')", "{}", "\"8\"", false, {"Unexpected Token"}},
        {R"('\x4g')", "{}", "\"g\"", false, {"Invalid hexadecimal escape"}},
        {R"('\u{}')", "{}", "\"\"", false, {"At least one hex digit is required in Unicode"}},
        {R"('\u{110000}')", "{}", "\"}\"", false, {"Unexpected Token"}},
        {"'abc", "{}", "\"abc\"", false, {"Unexpected Token, index:0, script:'abc"}},
        // Numbers.
        {"0x1F", "{}", "31", false, {}},
        {"0b101", "{}", "5", false, {}},
        {"0o17", "{}", "15", false, {}},
        {"017", "{}", "17", false, {}},
        {".5e1", "{}", "5", false, {}},
        {"1e", "{}", "1", false, {"Unexpected Token"}},
        {"1a", "{}", "1", false, {"Unexpected Token"}},
        // The line break is not white space; «a << 2» is «(a < (empty name)) < 2».
        {"a\nb", R"({"a":1,"b":2})", "1", true, {"Unexpected Token, index:1"}},
        {"a << 2", R"({"a":1})", "true", true, {"Unexpected Token", "identifer: not found"}},
        // Operators without a rule.
        {"~a", R"({"a":1})", "nil", true, {"Not supported unary operator:~"}},
        {"++a", R"({"a":1})", "nil", true, {"Not supported unary operator:++"}},
        {"a & b", R"({"a":1,"b":3})", "nil", true, {"Not supported binary operator:&"}},
        {"-'3' + +true", "{}", "-2", false, {}},
        {"!'no'", "{}", "true", false, {}},
        // Leftover tokens are ignored.
        {"a b c", R"({"a":4})", "4", true, {}},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

// Each text is cut short, malformed or nested far too deep, yet evaluation must return what was
// understood up to the error: "[1, @]" keeps [1], "(1 + 2" still gives 3, and an oversized hex
// literal gives 2147483647 with an error line.
TEST(BindingExpressionTest, PageTextEndsWithADefinedValue) {
    const std::string brackets(10000, '[');
    const std::string bangs(10000, '!');
    const std::string groups(10000, '(');
    // Builds conditionals that never reach their colon, each one nested in the middle branch of
    // the one before.
    const std::string conditionals = [] {
        std::string text;
        for (int i = 0; i < 5000; ++i) {
            text += "a ? ";
        }
        return text;
    }();
    // These two grow through repeated steps at one level, not through opening brackets, so they
    // test the bound on chains as well.
    std::string members = "a";
    std::string sums = "1";
    for (int i = 0; i < 5000; ++i) {
        members += ".a";
        sums += "+1";
    }
    const std::vector<Case> cases = {
        {"[1, 2", "{}", "[1,2]", false, {"Unexpected Token"}},
        {"[1, @]", "{}", "[1]", false, {"Unexpected Token"}},
        {"(1 + 2", "{}", "3", false, {"Unexpected Token"}},
        {"\\", "{}", "\"\"", true, {"identifer:\\ not found"}},
        {"0x", "{}", "0", false, {"Unexpected Token"}},
        {"0b2", "{}", "0", false, {"Unexpected Token"}},
        {"0xFFFFFFFFFF", "{}", "2147483647", false, {"Unexpected Token"}},
        {"1e", "{}", "1", false, {"Unexpected Token"}},
        {"\xC3\xA9", "{}", "\"\"", true, {"Unexpected Token, index:0"}},
    };
    for (const Case& c : cases) {
        check(c);
    }
    // A NUL byte inside the text stops nothing before it and is reported where it stands.
    {
        // The explicit length carries the NUL; a plain C string, as in Case::text, would end at
        // "a". That is why this text is not a table row.
        const Evaluated got = evaluate(std::string("a\0b", 3), json(R"({"a":1})"));
        EXPECT_EQ(got.value, Value(1));
        EXPECT_TRUE(anyLineHas(got.lines, "Unexpected Token, index:1"));
    }
    // Deep nesting of every kind stops at the bound instead of exhausting the stack.
    for (const std::string& text : {brackets, bangs, groups, conditionals, members, sums}) {
        SCOPED_TRACE(text.substr(0, 12));
        const Evaluated got = evaluate(text, json(R"({"a":{"a":1}})"));
        // Counts error lines over the whole run. One to three are accepted, so unwinding from the
        // bound must not report again at each of the thousands of levels.
        size_t reports = 0;
        for (const auto& line : got.lines) {
            reports += line.find("Unexpected Token") != std::string::npos ? 1 : 0;
        }
        EXPECT_GE(reports, 1u) << "the bound is reported";
        EXPECT_LT(reports, 4u) << "once, not once per level";
    }
    EXPECT_TRUE(evaluate(brackets, Value::dictionary()).value.isArray());
    // The text holds 5001 ones, and the sum of 256 shows that the part inside the bound is kept
    // and the rest dropped. Changing the parser's bound changes this number.
    EXPECT_EQ(evaluate(sums, Value::dictionary()).value, Value(256));
}

TEST(BindingExpressionTest, ParserWithoutTextAndBlocksOfGoneComponents) {
    vltest::LogCapture log;
    EXPECT_EQ(VLJSASTParser::parserWithScript(std::nullopt), nullptr);
    EXPECT_TRUE(log.contains("can not init parser with nil script"));

    EXPECT_EQ(VLComponentDataBinding::bindingBlockWithExpression(nullptr, nullptr), nullptr);
    // The temporary parser is gone after this statement, so the tree has to stand without it. The
    // block below receives a bare pointer, and the local tree outlives each call made to it.
    auto tree = VLJSASTParser::parserWithScript("a + 1")->parseExpression();
    auto component = std::make_shared<VLComponent>();
    auto block = VLComponentDataBinding::bindingBlockWithExpression(component, tree.get());
    bool flag = false;
    EXPECT_EQ(block(json(R"({"a":2})"), &flag), Value(3));
    EXPECT_TRUE(flag);
    // Drops the test's only reference. The block must not keep the component alive itself, or the
    // next call would still compute 3.
    component.reset();
    // The flag is still true from the call before, so finding it false afterwards proves that the
    // block wrote to it.
    EXPECT_TRUE(block(json(R"({"a":2})"), &flag).isNil());
    EXPECT_FALSE(flag) << "a gone component's block clears the flag";
}

TEST(BindingExpressionTest, ConversionsOfTheLanguage) {
    // One value with the expected results of numberValue(), integerValue() and truthValue().
    struct Conversion {
        Value value;
        double number;
        int64_t integer;
        bool truth;
    };
    // The three conversions do not follow from one another. "yes" is 0 as a number but true; "
    // -12.5abc" reads as -12.5 and truncates toward zero to -12. Out of range, the number 1e300
    // becomes integer 0, whereas a text of too many digits stops at INT64_MAX. NaN is integer 0
    // and still true.
    const std::vector<Conversion> table = {
        {Value(), 0, 0, false},          {Value(true), 1, 1, true},
        {Value(-2.75), -2.75, -2, true}, {Value(std::nan("")), std::nan(""), 0, true},
        {Value(1e300), 1e300, 0, true},  {Value("  -12.5abc"), -12.5, -12, true},
        {Value("yes"), 0, 0, true},      {Value("No"), 0, 0, false},
        {Value("-0009"), -9, -9, true},  {Value("99999999999999999999"), 1e20, INT64_MAX, true},
        {Value::array({1}), 0, 0, true}, {Value::dictionary(), 0, 0, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.value.description());
        const double number = VLJSEvaluator::numberValue(row.value);
        // NaN equals nothing, itself included, so it needs its own check.
        if (std::isnan(row.number)) {
            EXPECT_TRUE(std::isnan(number));
        } else {
            EXPECT_DOUBLE_EQ(number, row.number);
        }
        EXPECT_EQ(VLJSEvaluator::integerValue(row.value), row.integer);
        EXPECT_EQ(VLJSEvaluator::truthValue(row.value), row.truth);
    }
    // The smallest integer by -1 has no integer remainder to overflow on.
    EXPECT_EQ(evaluate("a % -1", json(R"({"a":-9223372036854775808})")).value, Value(0));
}

} // namespace
