#pragma once
// The page component "vell-chart-pie": the container's ring chart in a page. It hands its attributes
// ("animDuration", "animEnable", "ratio", "data", texts) to the chart at load, and after every update
// hands over its whole current set again and redraws. No events, no methods.
//
// Threads: created on the component thread; the view and the updates on the main thread.

#include "core/widgets/PieView.h"
#include "engine/component/base/VLComponent.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class VellPieView : public VLComponent {
public:
    VellPieView() = default;

    // Logs the attributes (component thread).
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    // View hooks (main thread).
    std::shared_ptr<platform::View> loadView() override;
    void updateAttributes(const platform::Value& attributes) override;

    const std::shared_ptr<PieView>& pieView() const { return pieView_; }

private:
    // Sets each attribute present on the chart, in the order duration, animation flag, ratio, data.
    void updateData(const platform::Value& attributes);

    std::shared_ptr<PieView> pieView_;
};
