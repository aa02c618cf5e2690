#pragma once
// The base of the four literal nodes.

#include "engine/components/recyclelist/VLJSExpression.h"

class VLJSLiteral : public VLJSExpression {
protected:
    explicit VLJSLiteral(Kind kind) : VLJSExpression(kind) {}
};
