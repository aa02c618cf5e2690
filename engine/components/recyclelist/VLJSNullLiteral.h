#pragma once
// "null": evaluates to the absent value.

#include "engine/components/recyclelist/VLJSLiteral.h"

class VLJSNullLiteral : public VLJSLiteral {
public:
    VLJSNullLiteral() : VLJSLiteral(Kind::NullLiteral) {}
};
