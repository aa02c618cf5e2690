#pragma once
// A ring chart drawn from a JSON list of shares ({"percent", "color"}): slices clockwise from 3 o'clock
// around the view's middle, covered by a white ring whose hole is the chart's centre; with the reveal
// animation the cover unwinds, without it the chart shows at once in its final form.

#include "platform/foundation/Value.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

class PieView : public platform::View {
public:
    static std::shared_ptr<PieView> init();

    void layoutSubviews() override;
    void drawPieWithAnimation();
    // Keeps the text; a JSON list becomes the shares, anything else is logged and the shares stay.
    void setData(const std::string& data);
    // Keeps the text; a value below 0.5 is stored as "0.5".
    void setRatio(const std::string& ratio);
    void refresh();

    const std::string& animEnable() const { return animEnable_; }
    void setAnimEnable(std::string text) { animEnable_ = std::move(text); }
    const std::string& animDuration() const { return animDuration_; }
    void setAnimDuration(std::string text) { animDuration_ = std::move(text); }
    const std::string& ratio() const { return ratio_; }
    const std::string& data() const { return data_; }
    std::shared_ptr<platform::ShapeLayer> pie_Layer() const { return pieLayer_.lock(); }
    const platform::Value& dataArr() const { return dataArr_; }

private:
    std::string animEnable_ = "false";
    std::string animDuration_ = "2000";
    std::string ratio_ = "0.5";
    std::string data_;
    std::weak_ptr<platform::ShapeLayer> pieLayer_;
    platform::Value dataArr_;
};
