// A page lookup for render-object tests: one page with settable widths that records attribute updates.
#pragma once

#include <string>
#include <vector>

#include "engine/core/render/RenderObject.h"
#include "engine/core/render/RenderPageLookup.h"

namespace zevtest {

// Creating one installs it as the current lookup and destroying it puts the earlier one back, so
// nested fakes must end in reverse order. The page id is ignored by the width and flag answers and
// only shows up in the recorded lines.
class FakePageLookup : public VellCore::RenderPageLookup {
public:
    FakePageLookup() { previous_ = Install(this); }
    ~FakePageLookup() override { Install(previous_); }

    float ViewportWidth(const std::string&) override { return viewportWidth; }
    float DeviceWidth(const std::string&) override { return deviceWidth; }
    bool HasPage(const std::string&) override { return hasPage; }
    bool IsWidthWrapContent(const std::string&) override { return widthWrapContent; }
    void SendUpdateAttrAction(const std::string& pageId, VellCore::RenderObject& object,
                              const VellCore::StyleMap& attributes) override {
        // For page "1", ref "r" and value=a the line becomes "1 r: value=a". With no attributes it
        // ends at the colon.
        std::string line = pageId + " " + object.ref + ":";
        for (const auto& [key, value] : attributes) {
            line += " " + key + "=" + value;
        }
        sent.push_back(line);
    }

    // Differs from deviceWidth by a factor of two, so code that mixes up the two widths gives
    // visibly different numbers.
    float viewportWidth = 750;
    float deviceWidth = 375;
    bool hasPage = true;
    bool widthWrapContent = false;
    std::vector<std::string> sent;

private:
    VellCore::RenderPageLookup* previous_ = nullptr;
};

} // namespace zevtest
