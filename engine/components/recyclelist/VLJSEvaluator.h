#pragma once
// Evaluates a parsed binding expression against a data scope: a direct walk of the tree that never
// throws. Missing identifiers give the empty string, type mismatches the absent value, each with its
// error line where the language has one. `needUpdate` tells whether the value depends on the data.

#include "engine/components/recyclelist/VLJSExpression.h"
#include "platform/foundation/Value.h"

#include <cstdint>

class VLJSEvaluator {
public:
    static platform::Value evaluate(const VLJSExpression& expression, const platform::Value& scope, bool& needUpdate);

    // The language's conversions. Lists and maps are true, with number and integer value 0; absent is
    // false and 0.
    static double numberValue(const platform::Value& value);
    // Truncated toward zero; 0 for a number that is not finite or does not fit.
    static int64_t integerValue(const platform::Value& value);
    static bool truthValue(const platform::Value& value);
};
