// An infix expression over booleans, numbers and texts: comparison, logic with short-circuit && and
// ||, arithmetic, literals, named functions given at parse time and variables given at evaluation.
// Expressions come from configuration files, servers and pages, so their length and nesting are bounded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "worker/rules/ExpressionValue.h"

namespace worker {

// A named function: fills result, or returns false with a message in error.
using ExpressionFunction =
    std::function<bool(const std::vector<ExpressionValue>& args, ExpressionValue& result, std::string& error)>;
using ExpressionFunctions = std::map<std::string, ExpressionFunction, std::less<>>;
using ExpressionParameters = std::map<std::string, ExpressionValue, std::less<>>;

class Expression {
public:
    static constexpr size_t kMaxLength = 16 * 1024;
    // Deepest tree of operators, calls and parentheses accepted.
    static constexpr size_t kMaxDepth = 128;

    // Parses text; a name followed by "(" must be one of functions. False with a message in error.
    bool parse(std::string_view text, const ExpressionFunctions& functions, std::string& error);
    // Evaluates the parsed expression; a bare name reads the parameter of that name and fails when
    // there is none. False with a message in error.
    bool evaluate(const ExpressionParameters& parameters, ExpressionValue& result, std::string& error) const;

    struct Node;

private:
    bool eval(int32_t node, const ExpressionParameters& parameters, ExpressionValue& out, std::string& error) const;

    std::vector<Node> nodes_;
    int32_t root_ = -1;
    std::vector<ExpressionFunction> functions_;
};

struct Expression::Node {
    enum class Op {
        Literal,
        Variable,
        Call,
        Not,
        Negate,
        Or,
        And,
        Equal,
        NotEqual,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        Add,
        Subtract,
        Multiply,
        Divide,
        Modulo,
    };
    Op op = Op::Literal;
    ExpressionValue value;     // Literal
    std::string name;          // Variable, Call
    int32_t function = -1;     // Call: index into functions_
    std::vector<int32_t> args; // operands or call arguments
    size_t depth = 1;
};

} // namespace worker
