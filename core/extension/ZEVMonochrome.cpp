#include "core/extension/ZEVMonochrome.h"

#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/view/VLRootView.h"
#include "engine/runtime/view/VLView.h"
#include "platform/ui/ImageView.h"

#include <mutex>
#include <string_view>

namespace {

// The luma weights of Rec. 709, in double precision.
constexpr double kRed = 0.2126;
constexpr double kGreen = 0.7152;
constexpr double kBlue = 0.0722;

platform::Color lumaColor(double red, double green, double blue, double alpha) {
    double y = kRed * red + kGreen * green + kBlue * blue;
    return platform::Color::deviceRGB(y, y, y, alpha);
}

} // namespace

void ZEVMonochrome::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::Color::setFactoryHook(&ZEVMonochrome::colorHook);
        platform::ImageView::setImageHook(&ZEVMonochrome::imageHook);
    });
}

namespace {

// The framework's own components of the named colours, built through the constructors. Kept apart
// from the hook so that the hook's common case, components, stays a small function.
[[gnu::noinline]] platform::Color namedColor(const platform::ColorRequest& request, const platform::Color& proposed) {
    static const struct {
        std::string_view name;
        bool white;
        double r, g, b;
    } rebuilt[] = {
        {"darkGray", true, 0.333, 0, 0}, {"lightGray", true, 0.667, 0, 0}, {"gray", true, 0.5, 0, 0},
        {"red", false, 1, 0, 0},         {"green", false, 0, 1, 0},        {"cyan", false, 0, 1, 1},
        {"yellow", false, 1, 1, 0},      {"magenta", false, 1, 0, 1},      {"orange", false, 1, 0.5, 0},
        {"purple", false, 0.5, 0, 0.5},  {"brown", false, 0.6, 0.4, 0.2},
    };
    for (const auto& entry : rebuilt) {
        if (entry.name == request.name) {
            return entry.white ? platform::Color::white(entry.r, 1)
                               : platform::Color::rgba(entry.r, entry.g, entry.b, 1);
        }
    }
    return proposed;
}

} // namespace

platform::Color ZEVMonochrome::colorHook(const platform::ColorRequest& request, const platform::Color& proposed) {
    using Kind = platform::ColorRequest::Kind;
    const auto& v = request.values;
    switch (request.kind) {
    // Off, the proposed colour is made again from the request's components, which is the colour the
    // constructor proposed: cheaper than copying it, which reads back a colour just written.
    case Kind::Components:
        return ZEVSingleClass::isMonochromeModeOn() ? lumaColor(v[0], v[1], v[2], v[3])
                                                    : platform::Color::deviceRGB(v[0], v[1], v[2], v[3]);
    case Kind::White:
        // A white level is the colour (w, w, w): it passes the same rule. Off, the platform's grey stays.
        return ZEVSingleClass::isMonochromeModeOn() ? lumaColor(v[0], v[0], v[0], v[1])
                                                    : platform::Color::deviceGrey(v[0], v[1]);
    case Kind::Named:
        break;
    }
    return namedColor(request, proposed);
}

std::shared_ptr<const platform::Image> ZEVMonochrome::imageHook(const platform::ImageView& view,
                                                                std::shared_ptr<const platform::Image> image) {
    if (!image || !ZEVSingleClass::isMonochromeModeOn()) {
        return image;
    }
    std::shared_ptr<platform::View> superview = view.superview();
    if (!superview || (!dynamic_cast<VLView*>(superview.get()) && !dynamic_cast<VLRootView*>(superview.get()))) {
        return image;
    }
    return grayImage(image);
}

std::shared_ptr<const platform::Image> ZEVMonochrome::grayImage(const std::shared_ptr<const platform::Image>& image) {
    return image ? image->grey() : nullptr;
}
