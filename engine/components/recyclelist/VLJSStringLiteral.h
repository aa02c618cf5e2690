#pragma once
// A quoted text; the value is kept decoded, since every evaluation yields the same text.

#include "engine/components/recyclelist/VLJSLiteral.h"
#include "platform/foundation/Value.h"

#include <string>

class VLJSStringLiteral : public VLJSLiteral {
public:
    explicit VLJSStringLiteral(std::string value) : VLJSLiteral(Kind::StringLiteral), value(std::move(value)) {
        text = platform::Value(this->value);
    }
    std::string value;
    platform::Value text;
};
