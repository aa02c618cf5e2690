#include "core/widgets/PieView.h"

#include "core/extension/UIColorHex.h"
#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/ui/BasicAnimation.h"

#include <cctype>
#include <cstdlib>
#include <numbers>

namespace {

// The number at the start of a text, 0 when there is none (the platform's reading of numeric texts).
double numberValue(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// The platform's boolean reading of a text: after blanks, an optional sign and zeros, "Y", "y", "T",
// "t" or a digit 1–9 reads true.
bool boolValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// A share's fraction: a number, or a numeric text.
double percentOf(const platform::Value& value) {
    if (value.isString()) {
        return numberValue(value.string());
    }
    return value.isNumber() ? value.doubleValue() : 0;
}

} // namespace

std::shared_ptr<PieView> PieView::init() {
    return std::make_shared<PieView>();
}

void PieView::layoutSubviews() {
    platform::View::layoutSubviews();
    drawPieWithAnimation();
}

void PieView::drawPieWithAnimation() {
    const platform::Size size = frame().size;
    layer()->setCornerRadius(size.width / 2);
    layer()->setMasksToBounds(true);
    setBackgroundColor(UIColorHex::colorWithHexString("#f5f5f6"));
    // Each pass draws the chart anew; the base layer of the previous pass goes, so that passes do not
    // pile layers up.
    if (auto previous = pieLayer_.lock()) {
        previous->removeFromSuperlayer();
    }
    auto base = platform::ShapeLayer::create();
    base->setPath(
        platform::Path::roundedRect(platform::Rect{{1, 1}, {size.width - 2, size.height - 2}}, (size.height - 2) / 2));
    base->setFillColor(platform::Color::white());
    base->setStrokeColor(platform::Color::clear());
    layer()->addSublayer(base);
    pieLayer_ = base;
    if (dataArr_.isArray()) {
        refresh();
    }
}

void PieView::setData(const std::string& data) {
    data_ = data;
    platform::Value parsed = ZEVSingleClass::getInstance()->parseJSONStringToNSDictionary(platform::Value(data));
    if (parsed.isArray()) {
        dataArr_ = parsed;
    } else {
        VL_LOG_INFO("扇形图数据不是数组");
    }
}

void PieView::setRatio(const std::string& ratio) {
    ratio_ = numberValue(ratio) < 0.5 ? std::string("0.5") : ratio;
}

void PieView::refresh() {
    auto base = pieLayer_.lock();
    if (!base) {
        return;
    }
    for (const auto& sublayer : base->sublayers()) {
        sublayer->removeFromSuperlayer();
    }
    const platform::Size size = frame().size;
    const double radius = (size.width - 12) / 2;
    const platform::Point center{size.width / 2, size.height / 2};
    double angle = 0;
    const size_t count = dataArr_.isArray() ? dataArr_.count() : 0;
    for (size_t i = 0; i < count; ++i) {
        platform::Value share = dataArr_[i];
        if (!share.isDictionary() || share["percent"].isNil() || share["color"].isNil()) {
            VL_LOG_INFO("数据格式错误");
            continue;
        }
        const double end = angle + percentOf(share["percent"]) * 2 * std::numbers::pi;
        platform::Path slice;
        slice.addArc(center, radius, angle, end, true);
        slice.lineTo(center);
        slice.close();
        platform::Value colorText = share["color"];
        auto layer = platform::ShapeLayer::create();
        layer->setPath(slice);
        layer->setFillColor(UIColorHex::colorWithHexString(colorText.isString() ? colorText.string() : "", 1));
        base->addSublayer(layer);
        angle = end;
    }

    const double ratio = numberValue(ratio_);
    platform::Path ring;
    ring.addArc(center, radius * ratio, 0, -2 * std::numbers::pi, false);
    auto cover = platform::ShapeLayer::create();
    cover->setPath(ring);
    cover->setFillColor(platform::Color::white());
    cover->setStrokeColor(platform::Color::white());
    cover->setLineWidth(2 * (radius - radius * ratio) + 2);
    // The cover ends unwound: its white stroke would hide the slices. The model value is the end state,
    // so the chart shows at once without the reveal and stays shown once the reveal is over.
    cover->setStrokeEnd(0);
    base->addSublayer(cover);
    if (boolValue(animEnable_)) {
        auto reveal = platform::BasicAnimation::create("strokeEnd");
        reveal->setFromValue(platform::AnimationValue(1.0));
        reveal->setToValue(platform::AnimationValue(0.0));
        reveal->setDuration(numberValue(animDuration_) / 1000);
        reveal->setFillMode(platform::FillMode::Forwards);
        reveal->setRemovedOnCompletion(false);
        cover->addAnimation(reveal, "strokeEnd");
    }
}
