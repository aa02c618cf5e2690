#pragma once
// One token of a binding expression, made by the scanner and owned by its parser.

#include <string>

struct VLJSToken {
    enum Type : int {
        BooleanLiteral = 1,
        EOS = 2,
        Identifier = 3,
        NullLiteral = 5,
        NumericLiteral = 6,
        Punctuator = 7,
        StringLiteral = 8,
    };
    Type type = EOS;
    // The text: for strings the unescaped content, for punctuators the operator.
    std::string value;
    double number = 0;
};
