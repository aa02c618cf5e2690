#pragma once
// A node of a parsed binding expression. Nodes own their children and never change after parsing; the
// evaluator tells them apart by their kind, fixed at construction (a run-time type test without a virtual
// call).

#include <cstdint>

class VLJSExpression {
public:
    // One per node class, in the order the evaluator tests them.
    enum class Kind : uint8_t {
        StringLiteral,
        NumericLiteral,
        BooleanLiteral,
        NullLiteral,
        Identifier,
        MemberExpression,
        ArrayExpression,
        UnaryExpression,
        BinaryExpression,
        ConditionalExpression,
    };
    virtual ~VLJSExpression() = default;
    VLJSExpression(const VLJSExpression&) = delete;
    VLJSExpression& operator=(const VLJSExpression&) = delete;
    Kind kind() const { return kind_; }

protected:
    explicit VLJSExpression(Kind kind) : kind_(kind) {}

private:
    Kind kind_;
};
