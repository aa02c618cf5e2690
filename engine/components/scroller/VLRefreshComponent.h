#pragma once
// "refresh": the pull-to-refresh area above a scroller's content. The scroller keeps the last one inserted
// (weakly) and drives it from its scroll callbacks through the operations below (main thread).

#include "engine/component/base/VLComponent.h"

class VLRefreshComponent : public VLComponent {
public:
    // Fires "refresh" when the page listens and the area is not shown.
    virtual void refresh();
    // Fires "pullingdown" with the scroller's payload when the page listens.
    virtual void pullingdown(const platform::Value& payload);
    // Hides or shows the indicator (and, in the "refreshForAppear" mode, the scroller's top inset).
    virtual void setIndicatorHidden(bool hidden);
    // Whether the page shows the area ("display" "show").
    virtual bool displayState() const;
};
