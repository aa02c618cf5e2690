#pragma once
// The default view of page components. Hit testing honours the component's event penetration and reaches
// subviews laid out outside a non-clipping view's bounds; the accessibility magic tap fires the
// component's "accessibilityMagicTap" event when the page listens for it. Its layer class is the one the
// components install (their VLLayer); until then a plain layer.

#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VLView : public platform::View {
public:
    using LayerFactory = std::function<std::shared_ptr<platform::Layer>()>;

    static std::shared_ptr<VLView> create(const platform::Rect& frame = platform::Rect());

    // Installs the layer class of component views (an empty factory puts the plain layer back).
    static void setLayerClass(LayerFactory factory);
    // A new layer of the installed class.
    static std::shared_ptr<platform::Layer> makeLayerOfClass();
    static void resetForTesting();

    // Hidden or non-interactive: none. A view found by the ordinary test is answered, except this view
    // itself when its component lets touches through. Nothing found and no clipping: the subviews are
    // asked front to back, hidden ones skipped.
    std::shared_ptr<platform::View> hitTest(platform::Point point, const platform::Event* event) override;
    bool accessibilityPerformMagicTap() override;
    // A plain view's actions; final, so that answersNoActionFor can tell them without asking.
    std::optional<std::shared_ptr<platform::Animation>> actionForLayer(platform::Layer& layer,
                                                                       const std::string& key) final;
    bool answersNoActionFor(const std::string& key) const final;

protected:
    std::shared_ptr<platform::Layer> makeLayer() const override { return makeLayerOfClass(); }
};
