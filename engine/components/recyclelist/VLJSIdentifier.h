#pragma once
// A name looked up in the data scope.

#include "engine/components/recyclelist/VLJSExpression.h"

#include <string>

class VLJSIdentifier : public VLJSExpression {
public:
    explicit VLJSIdentifier(std::string name) : VLJSExpression(Kind::Identifier), name(std::move(name)) {}
    std::string name;
};
