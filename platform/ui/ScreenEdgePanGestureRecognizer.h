#pragma once
// A pan that starts on an edge of the screen: the first finger must come down within 20 points of one of
// the edges asked for (in the window's space); otherwise the recogniser fails at once.

#include "platform/ui/PanGestureRecognizer.h"

namespace platform {

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    enum Edge : unsigned {
        None = 0,
        Top = 1 << 0,
        Left = 1 << 1,
        Bottom = 1 << 2,
        Right = 1 << 3,
        All = Top | Left | Bottom | Right,
    };
    static constexpr double kEdgeWidth = 20;

    unsigned edges() const { return edges_; }
    void setEdges(unsigned edges) { edges_ = edges; }

protected:
    bool acceptsStart(Point windowPoint) const override;

private:
    unsigned edges_ = None;
};

} // namespace platform
