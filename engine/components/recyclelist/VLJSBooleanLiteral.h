/*
 * Carries the parsed truth value, which evaluation returns without reading the data scope.
 */
#pragma once
// "true" or "false".

#include "engine/components/recyclelist/VLJSLiteral.h"

class VLJSBooleanLiteral : public VLJSLiteral {
public:
    explicit VLJSBooleanLiteral(bool value) : VLJSLiteral(Kind::BooleanLiteral), value(value) {}
    bool value;
};
