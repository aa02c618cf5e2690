#pragma once
// The layer class of component views: when the platform asks it to display, it asks the component that
// owns it (its vl_component link) to draw into it. Layers of views that are not components display as
// plain layers.

#include "platform/ui/Layer.h"

// Final: its actions are the default ones.
class VLLayer final : public platform::Layer {
public:
    VLLayer() { declareDefaultActions(); }
    void display() override;

protected:
    std::shared_ptr<platform::Layer> makeEmptyCopy() const override;
};
