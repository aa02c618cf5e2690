/*
 * Copies the running totals into per-stage snapshots and reports the layout time as interaction
 * data. The reported value is a copy that catches up with css_layout_time_ only in
 * onInteractionTimeUpdate, so call that before getPerformanceStringData.
 */
#include "engine/core/page/RenderPerformance.h"

namespace VellCore {

std::vector<int64_t> RenderPerformance::PrintPerformanceLog(PerformanceStage stage) {
    if (stage == PerformanceStage::FirstScreen) {
        first_screen_call_bridge_time_ = call_bridge_time_;
        first_screen_css_layout_time_ = css_layout_time_;
        first_screen_parse_json_time_ = parse_json_time_;
    } else {
        render_success_call_bridge_time_ = call_bridge_time_;
        render_success_css_layout_time_ = css_layout_time_;
        render_success_parse_json_time_ = parse_json_time_;
    }
    return {call_bridge_time_, css_layout_time_, parse_json_time_};
}

bool RenderPerformance::onInteractionTimeUpdate() {
    // If the total goes from 5 to 8, the first call stores 8 and returns true, and the next
    // returns false.
    if (interaction_layout_time_ == css_layout_time_) {
        return false;
    }
    interaction_layout_time_ = css_layout_time_;
    return true;
}

void RenderPerformance::getPerformanceStringData(std::map<std::string, std::string>& data) const {
    data["vlLayoutTime"] = std::to_string(interaction_layout_time_);
}

} // namespace VellCore
