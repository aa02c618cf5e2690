#pragma once
// A layer that fills its bounds with a linear gradient: colours at locations from 0 to 1 along the line
// from the start point to the end point, both in unit coordinates of the bounds ((0.5, 0) to (0.5, 1),
// top to bottom, by default). The end colours extend beyond the two points.

#include "platform/ui/Layer.h"

#include <vector>

namespace platform {

class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create();

    std::vector<Color> colors() const;
    void setColors(std::vector<Color> colors);
    // Empty, or of another count than the colours: the colours are spread evenly.
    std::vector<double> locations() const;
    void setLocations(std::vector<double> locations);
    Point startPoint() const;
    void setStartPoint(Point point);
    Point endPoint() const;
    void setEndPoint(Point point);

    void drawOwnContent(BitmapContext& context) const override;
    bool hasOwnContent() const override;

protected:
    std::shared_ptr<Layer> makeEmptyCopy() const override;
    void copyForPresentation(Layer& copy) const override;

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point startPoint_{0.5, 0};
    Point endPoint_{0.5, 1};
};

} // namespace platform
