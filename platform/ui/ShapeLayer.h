#pragma once
// A layer that draws a path: filled (opaque black by default, by the non-zero or the even-odd rule) and
// stroked (no stroke colour by default; width 1, butt caps, miter joins, an optional dash). The stroke
// runs only along the part of the path between the stroke start and the stroke end, fractions of the
// path's length from 0 to 1; the fill is never cut.

#include "platform/ui/Layer.h"

#include <optional>
#include <vector>

namespace platform {

enum class FillRule { NonZero, EvenOdd };

class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create();

    // In the layer's own space.
    std::optional<Path> path() const;
    void setPath(std::optional<Path> path);
    // None (nullopt) fills nothing.
    std::optional<Color> fillColor() const;
    void setFillColor(std::optional<Color> color);
    FillRule fillRule() const;
    void setFillRule(FillRule rule);
    std::optional<Color> strokeColor() const;
    void setStrokeColor(std::optional<Color> color);
    double lineWidth() const;
    void setLineWidth(double width);
    LineCap lineCap() const;
    void setLineCap(LineCap cap);
    LineJoin lineJoin() const;
    void setLineJoin(LineJoin join);
    // 10 by default.
    double miterLimit() const;
    void setMiterLimit(double limit);
    double lineDashPhase() const;
    void setLineDashPhase(double phase);
    // Dash and gap lengths; empty for a solid line.
    std::vector<double> lineDashPattern() const;
    void setLineDashPattern(std::vector<double> pattern);
    // Clamped to 0…1; a start at or past the end strokes nothing.
    double strokeStart() const;
    void setStrokeStart(double start);
    double strokeEnd() const;
    void setStrokeEnd(double end);

    // The part of `path` from `start` to `end` (fractions of its length), its curves flattened to lines
    // where it is cut; the path itself when the part is all of it.
    static Path trimmed(const Path& path, double start, double end);

    void drawOwnContent(BitmapContext& context) const override;
    bool hasOwnContent() const override;

protected:
    std::shared_ptr<Layer> makeEmptyCopy() const override;
    void copyForPresentation(Layer& copy) const override;

private:
    struct Shape {
        std::optional<Path> path;
        std::optional<Color> fillColor = Color::deviceGrey(0, 1);
        FillRule fillRule = FillRule::NonZero;
        std::optional<Color> strokeColor;
        double lineWidth = 1;
        LineCap lineCap = LineCap::Butt;
        LineJoin lineJoin = LineJoin::Miter;
        double miterLimit = 10;
        double lineDashPhase = 0;
        std::vector<double> lineDashPattern;
        double strokeStart = 0;
        double strokeEnd = 1;
    };
    template <typename T> T read(T Shape::*field) const {
        std::lock_guard<std::mutex> lock(propertyMutex());
        return shape_.*field;
    }
    template <typename T> void write(T Shape::*field, T value, const char* key) {
        willChangeValueForKey(key);
        {
            std::lock_guard<std::mutex> lock(propertyMutex());
            std::swap(shape_.*field, value);
        }
        propertyDidChange(key);
    }

    Shape shape_;
};

} // namespace platform
