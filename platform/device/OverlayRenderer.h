#pragma once
// How a map view draws an overlay: stroke colour, line width (in view points), line cap and dash, and the
// fill colour of closed shapes. Lines are drawn only with a colour and a width above 0, areas only with a
// fill colour. A renderer draws its overlay into the map's picture through the map's viewport. Main thread
// only.

#include "platform/device/MapGeometry.h"
#include "platform/device/MapOverlay.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"

#include <memory>
#include <optional>

namespace platform {

enum class LineCapType { Butt = 0, Square = 1, Round = 2 };
enum class LineDashType {
    None = 0,   // solid
    Square = 1, // dashes twice as long as the gaps, four line widths long
    Dot = 2,    // round dots two line widths apart
};

class OverlayRenderer {
public:
    explicit OverlayRenderer(std::shared_ptr<MapOverlay> overlay) : overlay_(std::move(overlay)) {}
    virtual ~OverlayRenderer() = default;

    const std::shared_ptr<MapOverlay>& overlay() const { return overlay_; }

    const std::optional<Color>& strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> color) { strokeColor_ = std::move(color); }
    const std::optional<Color>& fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> color) { fillColor_ = std::move(color); }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }
    LineCapType lineCapType() const { return lineCapType_; }
    void setLineCapType(LineCapType cap) { lineCapType_ = cap; }
    LineDashType lineDashType() const { return lineDashType_; }
    void setLineDashType(LineDashType dash) { lineDashType_ = dash; }

    virtual void draw(BitmapContext& context, const MapViewport& viewport) const = 0;

protected:
    // Fills (when `closed` and a fill colour is set) and strokes the path as the properties say; a stroke
    // colour given here (a texture's pattern) replaces the stroke colour.
    void paint(BitmapContext& context, const Path& path, bool closed,
               const std::optional<Color>& strokeOverride = std::nullopt) const;

private:
    std::shared_ptr<MapOverlay> overlay_;
    std::optional<Color> strokeColor_;
    std::optional<Color> fillColor_;
    double lineWidth_ = 0;
    LineCapType lineCapType_ = LineCapType::Butt;
    LineDashType lineDashType_ = LineDashType::None;
};

} // namespace platform
