// Time a page spends parsing payloads, laying out and calling the platform, in whole milliseconds, with
// snapshots taken at the first screen and at the end of the first render.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VellCore {

enum class PerformanceStage : int32_t {
    FirstScreen = 0,
    RenderSuccess = 1,
};

class RenderPerformance {
public:
    // Copies the call-bridge, CSS-layout and parse-JSON totals into the stage's snapshot and returns them.
    std::vector<int64_t> PrintPerformanceLog(PerformanceStage stage);
    // True once after each change of the CSS-layout total.
    bool onInteractionTimeUpdate();
    void getPerformanceStringData(std::map<std::string, std::string>& data) const;

    int64_t call_bridge_time_ = 0;
    int64_t css_layout_time_ = 0;
    int64_t parse_json_time_ = 0;
    int64_t first_screen_call_bridge_time_ = 0;
    int64_t first_screen_css_layout_time_ = 0;
    int64_t first_screen_parse_json_time_ = 0;
    int64_t render_success_call_bridge_time_ = 0;
    int64_t render_success_css_layout_time_ = 0;
    int64_t render_success_parse_json_time_ = 0;
    int64_t interaction_layout_time_ = 0;
};

} // namespace VellCore
