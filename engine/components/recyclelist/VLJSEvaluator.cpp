/*
 * Walks an expression tree and gives its value for one data scope. evaluate enters evaluateNode,
 * which picks a case by the node's kind and calls itself for the children, directly or through
 * evaluateMember and evaluateBinary. Operators turn their operands into numbers, integers or truth
 * through the three public conversions, which for text go by its beginning. Beside the value,
 * `flag` carries upward whether identifiers were read. The recursion has no bound of its own and
 * relies on the parser's nesting limit.
 */
#include "engine/components/recyclelist/VLJSEvaluator.h"

#include "engine/components/recyclelist/VLJSArrayExpression.h"
#include "engine/components/recyclelist/VLJSBinaryExpression.h"
#include "engine/components/recyclelist/VLJSBooleanLiteral.h"
#include "engine/components/recyclelist/VLJSConditionalExpression.h"
#include "engine/components/recyclelist/VLJSIdentifier.h"
#include "engine/components/recyclelist/VLJSMemberExpression.h"
#include "engine/components/recyclelist/VLJSNumericLiteral.h"
#include "engine/components/recyclelist/VLJSStringLiteral.h"
#include "engine/components/recyclelist/VLJSUnaryExpression.h"
#include "engine/runtime/log/VLLog.h"

#include <charconv>
#include <cmath>
#include <limits>

using platform::Value;

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t skipSpaces(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    return i;
}

// The decimal number at the start of a text after white space, read in the C locale; 0 when none.
double leadingNumber(const std::string& text) {
    // Finds the end of the number by hand, then lets from_chars convert just that stretch. For "
    // +12.5e3px" the stretch is "12.5e3" and the result 12500.
    size_t i = skipSpaces(text);
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i, ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i, ++digits;
        }
    }
    // A sign or a point alone is no number, while ".5" and "5." each have a digit and pass.
    if (digits == 0) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent counts only when a digit follows, so i moves past the "e" only then: "5em"
        // ends after the "5" and gives 5.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    const size_t from = text[start] == '+' ? start + 1 : start;
    double number = 0;
    std::from_chars(text.data() + from, text.data() + i, number);
    return number;
}

// The decimal integer at the start of a text after white space, saturated; 0 when none.
int64_t leadingInteger(const std::string& text) {
    size_t i = skipSpaces(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        // Tested before the multiplication, since signed overflow is undefined. After
        // 922337203685477580 a digit 7 still fits exactly, while an 8 saturates; for negative text
        // that gives the smallest integer, which is then the exact value.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Decides by the first character after white space, one sign and any zeros: 1 to 9, Y, y, T or t
// make the text true. So "007" and "true" are true, while "", "no" and "0.5" are false, the last
// because the scan stops at the point.
bool leadingTruth(const std::string& text) {
    size_t i = skipSpaces(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// A null that arrives inside the page data counts as absent.
Value present(Value value) {
    return value.isNull() ? Value() : value;
}

// A value that is not a map has no entries, so a lookup in it quietly gives the absent value.
Value entryOf(const Value& map, const std::string& key) {
    if (!map.isDictionary()) {
        return Value();
    }
    return present(map[key]);
}

const char* typeName(const Value& value) {
    return value.isNil() ? "(null)" : Value::kindName(value.kind());
}

// Declared ahead because evaluateNode and the member and binary helpers call one another.
Value evaluateNode(const VLJSExpression& node, const Value& scope, bool& flag);

// Handles three shapes. A computed property is evaluated in the same scope as the object, so in
// «list[i]» the name i comes from the outer data. A plain name after the point is used as a key
// and not looked up in the scope. Otherwise the rest of a chain takes the object's value as its
// scope.
Value evaluateMember(const VLJSMemberExpression& member, const Value& scope, bool& flag) {
    if (member.computed) {
        bool objectFlag = false;
        bool propertyFlag = false;
        const Value object = evaluateNode(*member.object, scope, objectFlag);
        const Value property = evaluateNode(*member.property, scope, propertyFlag);
        flag = objectFlag || propertyFlag;
        // Text keys go with maps and numbers with lists; other pairs, such as list["0"], end in
        // the absent value.
        if (object.isDictionary() && property.isString()) {
            return entryOf(object, property.string());
        }
        if (object.isArray() && property.isNumber()) {
            // Only a whole number within the list names an element.
            const double index = property.doubleValue();
            // Checked while still a double, since casting a negative, huge or NaN value to size_t
            // is undefined. NaN fails the comparisons. In a list of 3, index 2 is taken, while 3
            // and 1.5 give the absent value.
            if (index >= 0 && index < static_cast<double>(object.count()) && std::floor(index) == index) {
                return present(object[static_cast<size_t>(index)]);
            }
        }
        return Value();
    }
    if (member.property->kind() == VLJSExpression::Kind::Identifier) {
        const Value object = evaluateNode(*member.object, scope, flag);
        return entryOf(object, static_cast<const VLJSIdentifier&>(*member.property).name);
    }
    // «a.b.c»: the rest of the chain is evaluated inside the object's value.
    bool objectFlag = false;
    const Value object = evaluateNode(*member.object, scope, objectFlag);
    return evaluateNode(*member.property, object, flag);
}

// The left operand alone picks the comparison: text equals only identical text, while a number is
// compared with the right side converted to a number. So 1 == "1px" holds and "1" == 1 does not.
// With neither text nor a number at the left, the result is the absent value and not a boolean,
// for the negated operators too.
Value evaluateEquality(const Value& left, const Value& right, bool negated, const std::string& op) {
    bool equal;
    if (left.isString()) {
        equal = right.isString() && left.string() == right.string();
    } else if (left.isNumber()) {
        equal = VLJSEvaluator::numberValue(left) == VLJSEvaluator::numberValue(right);
    } else {
        (void)op;
        if (negated) {
            VL_LOG_ERROR("Wrong type %@ at left of '!==' or '!='", std::string(typeName(left)));
        } else {
            VL_LOG_ERROR("Wrong type %@ at left of '===' or '=='", std::string(typeName(left)));
        }
        return Value();
    }
    return Value(negated ? !equal : equal);
}

Value evaluateBinary(const VLJSBinaryExpression& binary, const Value& scope, bool& flag) {
    // Both sides always: the flag must know every identifier the expression reads.
    bool leftFlag = false;
    bool rightFlag = false;
    const Value left = evaluateNode(*binary.left, scope, leftFlag);
    const Value right = evaluateNode(*binary.right, scope, rightFlag);
    flag = leftFlag || rightFlag;
    const std::string& op = binary.op;
    if (op.size() == 1) {
        switch (op[0]) {
        case '+':
            // Plus only adds and does not join text: "2" + "3" gives 5.
            return Value(VLJSEvaluator::numberValue(left) + VLJSEvaluator::numberValue(right));
        case '-':
            return Value(VLJSEvaluator::numberValue(left) - VLJSEvaluator::numberValue(right));
        case '*':
            return Value(VLJSEvaluator::numberValue(left) * VLJSEvaluator::numberValue(right));
        case '/':
            // Divides as doubles, so 1 / 2 is 0.5, and a zero divisor gives infinity or NaN under
            // IEEE arithmetic.
            return Value(VLJSEvaluator::numberValue(left) / VLJSEvaluator::numberValue(right));
        case '%': {
            // The remainder works on truncated integers and takes the sign of the dividend: 7.9 %
            // 3 becomes 7 % 3, which is 1, and -7 % 3 is -1.
            const int64_t a = VLJSEvaluator::integerValue(left);
            const int64_t b = VLJSEvaluator::integerValue(right);
            // A zero divisor gives the dividend; -1 is answered directly since the smallest integer
            // divided by it does not fit.
            if (b == 0) {
                return Value(static_cast<double>(a));
            }
            if (b == -1) {
                return Value(0.0);
            }
            return Value(static_cast<double>(a % b));
        }
        case '<':
            return Value(VLJSEvaluator::numberValue(left) < VLJSEvaluator::numberValue(right));
        case '>':
            return Value(VLJSEvaluator::numberValue(left) > VLJSEvaluator::numberValue(right));
        default:
            break;
        }
    } else if (op == "<=") {
        return Value(VLJSEvaluator::numberValue(left) <= VLJSEvaluator::numberValue(right));
    } else if (op == ">=") {
        return Value(VLJSEvaluator::numberValue(left) >= VLJSEvaluator::numberValue(right));
    } else if (op == "==" || op == "===") {
        return evaluateEquality(left, right, false, op);
    } else if (op == "!=" || op == "!==") {
        return evaluateEquality(left, right, true, op);
    } else if (op == "||") {
        // Unlike in JavaScript the result is a boolean and not one of the operands: 5 || 0 gives
        // true, not 5.
        return Value(VLJSEvaluator::truthValue(left) || VLJSEvaluator::truthValue(right));
    } else if (op == "&&") {
        return Value(VLJSEvaluator::truthValue(left) && VLJSEvaluator::truthValue(right));
    }
    VL_LOG_ERROR("Not supported binary operator:%s", op);
    return Value();
}

Value evaluateNode(const VLJSExpression& node, const Value& scope, bool& flag) {
    switch (node.kind()) {
    case VLJSExpression::Kind::StringLiteral:
        flag = false;
        return static_cast<const VLJSStringLiteral&>(node).text;
    case VLJSExpression::Kind::NumericLiteral:
        flag = false;
        return Value(static_cast<const VLJSNumericLiteral&>(node).value);
    case VLJSExpression::Kind::BooleanLiteral:
        flag = false;
        return Value(static_cast<const VLJSBooleanLiteral&>(node).value);
    case VLJSExpression::Kind::NullLiteral:
        flag = false;
        return Value();
    case VLJSExpression::Kind::Identifier: {
        // Set even when the name is not found, so an expression evaluated before its data arrives
        // still counts as depending on the data.
        flag = true;
        const std::string& name = static_cast<const VLJSIdentifier&>(node).name;
        Value found = scope.isDictionary() ? scope[name] : Value();
        if (found.isNil()) {
            VL_LOG_ERROR("identifer:%@ not found", name);
            return Value("");
        }
        return present(std::move(found));
    }
    case VLJSExpression::Kind::MemberExpression:
        return evaluateMember(static_cast<const VLJSMemberExpression&>(node), scope, flag);
    case VLJSExpression::Kind::ArrayExpression: {
        flag = false;
        std::vector<Value> values;
        // Holes and elements with an absent value are left out, so later ones move down: [1, null,
        // 2] yields two entries, with 2 at index 1.
        for (const auto& element : static_cast<const VLJSArrayExpression&>(node).elements) {
            if (!element) {
                continue;
            }
            bool elementFlag = false;
            Value value = evaluateNode(*element, scope, elementFlag);
            if (!value.isNil()) {
                flag = flag || elementFlag;
                values.push_back(std::move(value));
            }
        }
        return Value::array(std::move(values));
    }
    case VLJSExpression::Kind::UnaryExpression: {
        const auto& unary = static_cast<const VLJSUnaryExpression&>(node);
        const Value argument = evaluateNode(*unary.argument, scope, flag);
        if (unary.op == "+") {
            return Value(VLJSEvaluator::numberValue(argument));
        }
        if (unary.op == "-") {
            return Value(-VLJSEvaluator::numberValue(argument));
        }
        if (unary.op == "!") {
            return Value(!VLJSEvaluator::truthValue(argument));
        }
        VL_LOG_ERROR("Not supported unary operator:%s", unary.op);
        return Value();
    }
    case VLJSExpression::Kind::BinaryExpression:
        return evaluateBinary(static_cast<const VLJSBinaryExpression&>(node), scope, flag);
    case VLJSExpression::Kind::ConditionalExpression: {
        const auto& conditional = static_cast<const VLJSConditionalExpression&>(node);
        bool testFlag = false;
        bool branchFlag = false;
        // Just the chosen branch is evaluated. The flag needs nothing from the other one: it can
        // become the chosen branch only when the test changes, and a test that reads data has
        // already set its own flag.
        const Value test = evaluateNode(*conditional.test, scope, testFlag);
        Value value = VLJSEvaluator::truthValue(test) ? evaluateNode(*conditional.consequent, scope, branchFlag)
                                                      : evaluateNode(*conditional.alternate, scope, branchFlag);
        flag = testFlag || branchFlag;
        return value;
    }
    }
    // Each listed kind returns inside the switch, so this answers only a kind without a case.
    flag = false;
    return Value();
}

} // namespace

Value VLJSEvaluator::evaluate(const VLJSExpression& expression, const Value& scope, bool& needUpdate) {
    needUpdate = false;
    return evaluateNode(expression, scope, needUpdate);
}

double VLJSEvaluator::numberValue(const Value& value) {
    if (value.isNumber()) {
        return value.doubleValue();
    }
    if (value.isString()) {
        return leadingNumber(value.string());
    }
    return 0;
}

int64_t VLJSEvaluator::integerValue(const Value& value) {
    // Integers are read directly, since a detour through a double would round values beyond 2^53.
    if (value.isInteger() || value.isBool()) {
        return value.integerValue();
    }
    if (value.isDouble()) {
        const double number = std::trunc(value.doubleValue());
        // Only finite numbers inside the integer range convert; 2^63 itself is out of range.
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
            return 0;
        }
        return static_cast<int64_t>(number);
    }
    if (value.isString()) {
        return leadingInteger(value.string());
    }
    return 0;
}

bool VLJSEvaluator::truthValue(const Value& value) {
    if (value.isNumber()) {
        // NaN is unequal to zero and therefore counts as true.
        return value.doubleValue() != 0;
    }
    if (value.isString()) {
        return leadingTruth(value.string());
    }
    return value.isContainer();
}
