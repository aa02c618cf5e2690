/*
 * Owns the three parts of a conditional. Evaluation runs the test and then just one branch, but
 * which one depends on the data, so none of the three may be null.
 */
#pragma once
// «test ? consequent : alternate».

#include "engine/components/recyclelist/VLJSExpression.h"

#include <memory>

class VLJSConditionalExpression : public VLJSExpression {
public:
    VLJSConditionalExpression(std::unique_ptr<VLJSExpression> test, std::unique_ptr<VLJSExpression> consequent,
                              std::unique_ptr<VLJSExpression> alternate)
        : VLJSExpression(Kind::ConditionalExpression), test(std::move(test)), consequent(std::move(consequent)),
          alternate(std::move(alternate)) {}
    std::unique_ptr<VLJSExpression> test;
    std::unique_ptr<VLJSExpression> consequent;
    std::unique_ptr<VLJSExpression> alternate;
};
