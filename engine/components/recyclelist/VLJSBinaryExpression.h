/*
 * Keeps the operator as text, which the evaluator matches by spelling, and owns both operands.
 * Evaluation dereferences them without a check, so neither may be null.
 */
#pragma once
// An infix operator and its two operands.

#include "engine/components/recyclelist/VLJSExpression.h"

#include <memory>
#include <string>

class VLJSBinaryExpression : public VLJSExpression {
public:
    VLJSBinaryExpression(std::string op, std::unique_ptr<VLJSExpression> left, std::unique_ptr<VLJSExpression> right)
        : VLJSExpression(Kind::BinaryExpression), op(std::move(op)), left(std::move(left)), right(std::move(right)) {}
    std::string op;
    std::unique_ptr<VLJSExpression> left;
    std::unique_ptr<VLJSExpression> right;
};
