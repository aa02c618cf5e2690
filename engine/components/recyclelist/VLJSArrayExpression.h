#pragma once
// An array literal; a hole is an empty entry.

#include "engine/components/recyclelist/VLJSExpression.h"

#include <memory>
#include <vector>

class VLJSArrayExpression : public VLJSExpression {
public:
    VLJSArrayExpression() : VLJSExpression(Kind::ArrayExpression) {}
    std::vector<std::unique_ptr<VLJSExpression>> elements;
};
