/*
 * Owns the argument and keeps the operator as text. Evaluation knows "+", "-" and "!" and gives
 * the absent value for others.
 */
#pragma once
// A prefix operator and its argument.

#include "engine/components/recyclelist/VLJSExpression.h"

#include <memory>
#include <string>

class VLJSUnaryExpression : public VLJSExpression {
public:
    VLJSUnaryExpression(std::string op, std::unique_ptr<VLJSExpression> argument)
        : VLJSExpression(Kind::UnaryExpression), op(std::move(op)), argument(std::move(argument)) {}
    std::string op;
    std::unique_ptr<VLJSExpression> argument;
};
