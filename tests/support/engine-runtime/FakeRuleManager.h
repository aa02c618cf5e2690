#pragma once
// A rule manager for runtime tests: a "fontFace" table set by the test, and a record of removals.

#include "engine/runtime/base/VLRuleManagerInterface.h"

#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class FakeRuleManager : public VLRuleManagerInterface {
public:
    // Adds {"localSrc": url} under the family.
    void addFontFace(const std::string& family, const std::string& localSrc);

    platform::Value getRule(const std::string& name) override;
    void removeRule(const std::string& name, const platform::Value& rule) override;

    // The "fontFamily" of every removed rule ("" for a rule naming none).
    std::vector<std::string> removedFamilies() const;

private:
    mutable std::mutex mutex_;
    platform::Value fontFaces_ = platform::Value::dictionary();
    std::vector<std::string> removed_;
};

} // namespace vltest
