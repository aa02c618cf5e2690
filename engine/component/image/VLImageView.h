#pragma once
// The view of the "image" component: a platform image view whose layer is the component layer class, so
// that the display pipeline reaches the component.

#include "platform/ui/ImageView.h"

#include <memory>

class VLImageView : public platform::ImageView {
public:
    static std::shared_ptr<VLImageView> create();

protected:
    std::shared_ptr<platform::Layer> makeLayer() const override;
};
