#include "platform/graphics/Color.h"

#include <atomic>
#include <mutex>
#include <string_view>

namespace platform {

namespace {

// An installed hook, with the plain function it holds when it holds one: that one is called
// directly, the cheapest call there is for a hook that passes most colours on unchanged.
struct InstalledHook {
    Color::FactoryHook hook;
    Color (*plain)(const ColorRequest&, const Color&) = nullptr;
};

// The hook is read on every colour made, from any thread, so the read is one atomic load. A hook once
// installed is kept for the life of the process (hooks are installed once, at start-up, and a caller may
// still be running the previous one while another thread swaps it).
std::atomic<const InstalledHook*>& hookSlot() {
    static std::atomic<const InstalledHook*> hook{nullptr};
    return hook;
}

std::mutex& retiredMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::unique_ptr<const InstalledHook>>& installedHooks() {
    static std::vector<std::unique_ptr<const InstalledHook>> hooks;
    return hooks;
}

} // namespace

void Color::setFactoryHook(FactoryHook hook) {
    const InstalledHook* next = nullptr;
    std::lock_guard<std::mutex> lock(retiredMutex());
    if (hook) {
        auto installed = std::make_unique<InstalledHook>();
        using Plain = Color (*)(const ColorRequest&, const Color&);
        if (const Plain* plain = hook.target<Plain>()) {
            installed->plain = *plain;
        }
        installed->hook = std::move(hook);
        installedHooks().push_back(std::move(installed));
        next = installedHooks().back().get();
    }
    hookSlot().store(next, std::memory_order_release);
}

Color Color::viaHook(const ColorRequest& request, Color proposed) {
    const InstalledHook* hook = hookSlot().load(std::memory_order_acquire);
    if (!hook) {
        return proposed;
    }
    if (hook->plain) {
        return hook->plain(request, proposed);
    }
    return hook->hook(request, proposed);
}

Color Color::deviceRGB(double red, double green, double blue, double alpha) {
    Color color;
    color.space_ = Space::RGB;
    color.c_ = {red, green, blue, alpha};
    return color;
}

Color Color::deviceGrey(double white, double alpha) {
    Color color;
    color.space_ = Space::Grey;
    color.c_ = {white, alpha, 0, 0};
    return color;
}

Color Color::pattern(std::shared_ptr<const Image> image) {
    Color color;
    color.space_ = Space::Pattern;
    color.c_ = {0, 0, 0, 1};
    color.pattern_ = std::move(image);
    return color;
}

Color Color::rgba(double red, double green, double blue, double alpha) {
    return viaHook({ColorRequest::Kind::Components, "", {red, green, blue, alpha}}, deviceRGB(red, green, blue, alpha));
}

Color Color::white(double white, double alpha) {
    return viaHook({ColorRequest::Kind::White, "", {white, alpha, 0, 0}}, deviceGrey(white, alpha));
}

Color Color::namedColor(const char* name, Color proposed) {
    // Without a hook the request (and its name's copy) would be made only to be dropped: every
    // component asks for its default border colour.
    if (hookSlot().load(std::memory_order_acquire) == nullptr) {
        return proposed;
    }
    ColorRequest request{ColorRequest::Kind::Named, name, proposed.c_};
    return viaHook(request, std::move(proposed));
}

// The platform's named colours: the greys are white levels, the others RGB, all opaque except clear.
Color Color::clear() {
    return namedColor("clear", deviceGrey(0, 0));
}
Color Color::black() {
    return namedColor("black", deviceGrey(0, 1));
}
Color Color::white() {
    return namedColor("white", deviceGrey(1, 1));
}
Color Color::blue() {
    return namedColor("blue", deviceRGB(0, 0, 1, 1));
}
Color Color::red() {
    return namedColor("red", deviceRGB(1, 0, 0, 1));
}
Color Color::green() {
    return namedColor("green", deviceRGB(0, 1, 0, 1));
}
Color Color::cyan() {
    return namedColor("cyan", deviceRGB(0, 1, 1, 1));
}
Color Color::yellow() {
    return namedColor("yellow", deviceRGB(1, 1, 0, 1));
}
Color Color::magenta() {
    return namedColor("magenta", deviceRGB(1, 0, 1, 1));
}
Color Color::orange() {
    return namedColor("orange", deviceRGB(1, 0.5, 0, 1));
}
Color Color::purple() {
    return namedColor("purple", deviceRGB(0.5, 0, 0.5, 1));
}
Color Color::brown() {
    return namedColor("brown", deviceRGB(0.6, 0.4, 0.2, 1));
}
Color Color::darkGray() {
    return namedColor("darkGray", deviceGrey(1.0 / 3.0, 1));
}
Color Color::lightGray() {
    return namedColor("lightGray", deviceGrey(2.0 / 3.0, 1));
}
Color Color::gray() {
    return namedColor("gray", deviceGrey(0.5, 1));
}

bool Color::named(const std::string& name, Color& out) {
    static const std::pair<std::string_view, Color (*)()> table[] = {
        {"clear", &Color::clear},
        {"black", &Color::black},
        {"white", static_cast<Color (*)()>(&Color::white)},
        {"blue", &Color::blue},
        {"red", &Color::red},
        {"green", &Color::green},
        {"cyan", &Color::cyan},
        {"yellow", &Color::yellow},
        {"magenta", &Color::magenta},
        {"orange", &Color::orange},
        {"purple", &Color::purple},
        {"brown", &Color::brown},
        {"darkGray", &Color::darkGray},
        {"lightGray", &Color::lightGray},
        {"gray", &Color::gray},
    };
    for (const auto& [entry, make] : table) {
        if (entry == name) {
            out = make();
            return true;
        }
    }
    return false;
}

std::vector<double> Color::components() const {
    switch (space_) {
    case Space::RGB:
        return {c_[0], c_[1], c_[2], c_[3]};
    case Space::Grey:
        return {c_[0], c_[1]};
    case Space::Pattern:
        break;
    }
    return {};
}

std::array<double, 4> Color::rgba() const {
    switch (space_) {
    case Space::RGB:
        return c_;
    case Space::Grey:
        return {c_[0], c_[0], c_[0], c_[1]};
    case Space::Pattern:
        break;
    }
    return {0, 0, 0, 1};
}

double Color::alpha() const {
    return rgba()[3];
}

Color Color::withAlphaComponent(double alpha) const {
    Color color = *this;
    if (space_ == Space::RGB) {
        color.c_[3] = alpha;
    } else if (space_ == Space::Grey) {
        color.c_[1] = alpha;
    }
    return color;
}

bool Color::operator==(const Color& other) const {
    if (space_ != other.space_) {
        return false;
    }
    if (space_ == Space::Pattern) {
        return pattern_ == other.pattern_;
    }
    return c_ == other.c_;
}

} // namespace platform
