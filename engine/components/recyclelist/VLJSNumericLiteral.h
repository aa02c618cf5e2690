/*
 * Keeps the value as a double, so whole numbers are exact up to 2^53.
 */
#pragma once
// A number.

#include "engine/components/recyclelist/VLJSLiteral.h"

class VLJSNumericLiteral : public VLJSLiteral {
public:
    explicit VLJSNumericLiteral(double value) : VLJSLiteral(Kind::NumericLiteral), value(value) {}
    double value;
};
