#pragma once
// A style converter for runtime tests that reads colours without a colour class: "#..." texts and
// "rgb(" / "rgba(" forms become handles holding the text, anything else no colour. Lengths, integers,
// visibility and gradient names are the plain converter's. It records every colour text it was asked.

#include "engine/runtime/base/VLConvertInterface.h"

#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class FakeConvert : public VLPlainConvert {
public:
    platform::Value UIColor(const platform::Value& value) override;

    // The text a colour handle of this converter holds ("" for anything else).
    static std::string colorText(const platform::Value& color);
    std::vector<std::string> askedColors() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

} // namespace vltest
