/*
 * Draws a linear gradient over the layer's bounds and keeps its colours, locations and end points
 * under the layer's property mutex. Setters store under the lock and report the change by key
 * after releasing it. Drawing and the presentation copy both take a snapshot of the four values
 * first, so neither a slow draw nor a second layer's lock is combined with holding this one.
 */
#include "platform/ui/GradientLayer.h"

#include "platform/graphics/Gradient.h"

namespace platform {

std::shared_ptr<GradientLayer> GradientLayer::create() {
    return std::make_shared<GradientLayer>();
}

std::vector<Color> GradientLayer::colors() const {
    std::lock_guard<std::mutex> lock(propertyMutex());
    return colors_;
}
// The swap leaves the old colours in the parameter, so they are freed after the lock is released.
// The mutex is not recursive, so propertyDidChange is called outside the block.
void GradientLayer::setColors(std::vector<Color> colors) {
    {
        std::lock_guard<std::mutex> lock(propertyMutex());
        colors_.swap(colors);
    }
    propertyDidChange("colors");
}
std::vector<double> GradientLayer::locations() const {
    std::lock_guard<std::mutex> lock(propertyMutex());
    return locations_;
}
void GradientLayer::setLocations(std::vector<double> locations) {
    {
        std::lock_guard<std::mutex> lock(propertyMutex());
        locations_.swap(locations);
    }
    propertyDidChange("locations");
}
Point GradientLayer::startPoint() const {
    std::lock_guard<std::mutex> lock(propertyMutex());
    return startPoint_;
}
void GradientLayer::setStartPoint(Point point) {
    {
        std::lock_guard<std::mutex> lock(propertyMutex());
        startPoint_ = point;
    }
    propertyDidChange("startPoint");
}
Point GradientLayer::endPoint() const {
    std::lock_guard<std::mutex> lock(propertyMutex());
    return endPoint_;
}
void GradientLayer::setEndPoint(Point point) {
    {
        std::lock_guard<std::mutex> lock(propertyMutex());
        endPoint_ = point;
    }
    propertyDidChange("endPoint");
}

// An empty colour list means there is nothing to draw, the same test that drawOwnContent makes on
// its snapshot.
bool GradientLayer::hasOwnContent() const {
    std::lock_guard<std::mutex> lock(propertyMutex());
    return !colors_.empty();
}

void GradientLayer::drawOwnContent(BitmapContext& context) const {
    std::vector<Color> colors;
    std::vector<double> locations;
    Point start, end;
    {
        std::lock_guard<std::mutex> lock(propertyMutex());
        colors = colors_;
        locations = locations_;
        start = startPoint_;
        end = endPoint_;
    }
    if (colors.empty()) {
        return;
    }
    const Rect b = bounds().standardized();
    if (b.isEmpty()) {
        return;
    }
    // One colour fills the bounds, as a gradient of a single stop does.
    if (colors.size() == 1) {
        // Clearing the locations matters: the list may hold one entry, which would no longer match
        // the two colours now passed.
        colors.push_back(colors.front());
        locations.clear();
    }
    const Gradient gradient(std::move(colors), std::move(locations));
    context.saveState();
    context.clipToRect(b);
    // Unit points scale by the bounds: for bounds at (10, 20) of 200 by 100, the default points
    // (0.5, 0) and (0.5, 1) become (110, 20) and (110, 120).
    const Point from(b.minX() + start.x * b.width(), b.minY() + start.y * b.height());
    const Point to(b.minX() + end.x * b.width(), b.minY() + end.y * b.height());
    context.drawLinearGradient(gradient, from, to, BitmapContext::kDrawsBeforeStart | BitmapContext::kDrawsAfterEnd);
    context.restoreState();
}

// copyForPresentation casts its argument to GradientLayer, so the copy made here has to be of that
// type.
std::shared_ptr<Layer> GradientLayer::makeEmptyCopy() const {
    return std::make_shared<GradientLayer>();
}

void GradientLayer::copyForPresentation(Layer& copy) const {
    Layer::copyForPresentation(copy);
    auto& target = static_cast<GradientLayer&>(copy);
    std::vector<Color> colors;
    std::vector<double> locations;
    Point start, end;
    {
        // This lock ends with the block, before the target's is taken, so the two mutexes are not
        // held together and cannot deadlock in opposite orders.
        std::lock_guard<std::mutex> lock(propertyMutex());
        colors = colors_;
        locations = locations_;
        start = startPoint_;
        end = endPoint_;
    }
    std::lock_guard<std::mutex> lock(target.propertyMutex());
    target.colors_ = std::move(colors);
    target.locations_ = std::move(locations);
    target.startPoint_ = start;
    target.endPoint_ = end;
}

} // namespace platform
