#pragma once
// The style rules the runtime reads: the "fontFace" table (font family -> {"localSrc": file URL text}).
// The components' rule manager installs itself; until then the default holds no rules.

#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class VLRuleManagerInterface {
public:
    virtual ~VLRuleManagerInterface() = default;

    // For "fontFace" the font-face table (a dictionary), nil for any other name.
    virtual platform::Value getRule(const std::string& name) = 0;
    // For "fontFace": removes the entry of the rule's "fontFamily", or every entry when it names none.
    virtual void removeRule(const std::string& name, const platform::Value& rule) = 0;

    static std::shared_ptr<VLRuleManagerInterface> shared();
    static void setShared(std::shared_ptr<VLRuleManagerInterface> object);
    static void resetForTesting();
};

class VLEmptyRuleManager : public VLRuleManagerInterface {
public:
    platform::Value getRule(const std::string&) override { return platform::Value(); }
    void removeRule(const std::string&, const platform::Value&) override {}
};
