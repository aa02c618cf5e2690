#pragma once
// The page dots of a slider: a row of filled circles, one per slider item, the current one in the
// highlight colour. It knows nothing of sliders: the slider that holds it sets the count and the current
// dot. It draws itself into its layer's contents and never takes touches (its component turns
// interaction off).
//
// Threads: the setters may be called from any thread; they store on the caller's thread and move only
// the redraw to the main thread. Drawing runs on the main thread.

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <optional>

class VLIndicatorView : public platform::View {
public:
    // Placements of the row: centred, from the left edge, from the right edge; any other value draws nothing.
    static constexpr int32_t kAlignCenter = 0;
    static constexpr int32_t kAlignLeft = 1;
    static constexpr int32_t kAlignRight = 2;
    // The gap between neighbouring dots a new view starts with, and the side margin of the left and right
    // placements (points, not scaled by the page's scale).
    static constexpr double kDefaultPointSpace = 5;
    static constexpr double kSideMargin = 10;

    static std::shared_ptr<VLIndicatorView> create(const platform::Rect& frame = platform::Rect());

    int64_t pointCount() const { return pointCount_; }
    // Stores the count and redraws.
    void setPointCount(int64_t count);
    int64_t currentPoint() const { return currentPoint_; }
    // Ignored unless 0 <= index < pointCount (the previous highlight stays), so a slider sets the count
    // first; otherwise stores and redraws.
    void setCurrentPoint(int64_t index);
    double pointSize() const { return pointSize_; }
    void setPointSize(double size);
    double pointSpace() const { return pointSpace_; }
    void setPointSpace(double space);
    // Plain stores: the next redraw shows them.
    const std::optional<platform::Color>& pointColor() const { return pointColor_; }
    void setPointColor(std::optional<platform::Color> color) { pointColor_ = std::move(color); }
    const std::optional<platform::Color>& lightColor() const { return lightColor_; }
    void setLightColor(std::optional<platform::Color> color) { lightColor_ = std::move(color); }
    int32_t alignStyle() const { return alignStyle_; }
    void setAlignStyle(int32_t style) { alignStyle_ = style; }

    // The left edge of the first dot for the current fields and a width, or none when nothing is drawn
    // (no dots, or a placement that draws nothing).
    std::optional<double> firstPointX(double width) const;

    // Redraws on the main thread: at once there, queued from any other thread.
    void scheduleRedraw();

    bool drawsContent() const override { return true; }
    void draw(platform::BitmapContext& context, const platform::Rect& rect) override;

private:
    int64_t pointCount_ = 0;
    int64_t currentPoint_ = 0;
    std::optional<platform::Color> pointColor_;
    std::optional<platform::Color> lightColor_;
    int32_t alignStyle_ = kAlignCenter;
    double pointSize_ = 0;
    double pointSpace_ = kDefaultPointSpace;
};
