/*
 * Owns both nodes. `computed` decides whether evaluation runs the property in the outer scope or
 * reads it as a name, or a further chain, inside the object.
 */
#pragma once
// «object.property» or, computed, «object[property]».

#include "engine/components/recyclelist/VLJSExpression.h"

#include <memory>

class VLJSMemberExpression : public VLJSExpression {
public:
    VLJSMemberExpression(std::unique_ptr<VLJSExpression> object, std::unique_ptr<VLJSExpression> property,
                         bool computed)
        : VLJSExpression(Kind::MemberExpression), object(std::move(object)), property(std::move(property)),
          computed(computed) {}
    std::unique_ptr<VLJSExpression> object;
    std::unique_ptr<VLJSExpression> property;
    bool computed;
};
