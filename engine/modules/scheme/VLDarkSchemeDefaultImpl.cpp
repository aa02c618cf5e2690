/*
 * Leaves views untouched and derives an inverted colour solely from the colour handed in.
 */
#include "engine/modules/scheme/VLDarkSchemeDefaultImpl.h"

#include "platform/graphics/Color.h"

void VLDarkSchemeDefaultImpl::configureView(const std::shared_ptr<platform::View>& view,
                                            const std::shared_ptr<VLComponent>& component) {
    (void)view;
    (void)component;
}

platform::Value VLDarkSchemeDefaultImpl::getInvertedColorFor(const platform::Value& color, int64_t scene,
                                                             const platform::Value& defaultColor) {
    (void)scene;
    (void)defaultColor;
    auto given = color.asHandle<platform::Color>();
    // Checked before the components are read, so a value holding no colour or a pattern goes back
    // unchanged.
    if (!given || given->space() == platform::Color::Space::Pattern) {
        return color;
    }
    // For example (0.2, 0.5, 1, 0.4) becomes (0.8, 0.5, 0, 0.4).
    const std::array<double, 4> c = given->rgba();
    return platform::Value::handle(
        std::make_shared<platform::Color>(platform::Color::rgba(1 - c[0], 1 - c[1], 1 - c[2], c[3])), "UIColor");
}
