#pragma once
// "loading": the load-more area just after a scroller's content. The scroller keeps the last one inserted
// (weakly) and drives it through the operations below (main thread).

#include "engine/component/base/VLComponent.h"

class VLLoadingComponent : public VLComponent {
public:
    // Fires "loading" when the page listens and the area is not shown.
    virtual void loading();
    // Whether the page shows the area ("display" "show").
    virtual bool displayState() const;
    // Places the area where the scroller's content ends; the scroller calls it after each of its layouts.
    virtual void resizeFrame();
};
