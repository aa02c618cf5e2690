#pragma once
// A colour of the platform: device RGB or grey with alpha, or a pattern made of an image. Components are
// kept exactly as given (no clamping: a page's rgb(300,0,0) keeps 300/255). Every colour made through
// the constructors below passes one process-wide factory hook, which may answer another colour: the
// monochrome mode greys colours there.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Image;
class Color;

// What a colour constructor was asked for, handed to the factory hook.
struct ColorRequest {
    enum class Kind {
        Components, // rgba(r, g, b, a): `values` holds r, g, b, a
        White,      // white(w, a): `values` holds w, a, 0, 0
        Named,      // one of the named colours: `name` says which, `values` holds its components
    };
    Kind kind = Kind::Components;
    std::string name;
    std::array<double, 4> values{};
};

class Color {
public:
    enum class Space {
        RGB,     // device RGB: components r, g, b, a
        Grey,    // device grey: components w, a
        Pattern, // an image tiled as a pattern; no components
    };

    // The factory hook sees the request and the colour the constructor would make and answers the colour
    // callers get. It runs on whatever thread makes colours, without a lock; an empty function removes
    // it. Installed hooks are kept for the life of the process: install once, at start-up.
    using FactoryHook = std::function<Color(const ColorRequest& request, const Color& proposed)>;
    static void setFactoryHook(FactoryHook hook);

    // The clear colour (grey 0, alpha 0), made without the hook.
    Color() = default;

    // Constructors through the hook.
    static Color rgba(double red, double green, double blue, double alpha = 1);
    static Color white(double white, double alpha = 1);
    static Color clear();
    static Color black();
    static Color white();
    static Color blue();
    static Color red();
    static Color green();
    static Color cyan();
    static Color yellow();
    static Color magenta();
    static Color orange();
    static Color purple();
    static Color brown();
    static Color darkGray();
    static Color lightGray();
    static Color gray();
    // One of the names above ("clear", "black", "white", "blue", "red", "green", "cyan", "yellow",
    // "magenta", "orange", "purple", "brown", "darkGray", "lightGray", "gray"); none for another name.
    static bool named(const std::string& name, Color& out);

    // Colours made directly in a device colour space, as drawing code does; the hook does not see these.
    static Color deviceRGB(double red, double green, double blue, double alpha);
    static Color deviceGrey(double white, double alpha);
    // A pattern colour that tiles the image from the drawing origin.
    static Color pattern(std::shared_ptr<const Image> image);

    Space space() const { return space_; }
    // Four numbers (r, g, b, a) for RGB, two (w, a) for grey, none for a pattern.
    std::vector<double> components() const;
    // Red, green, blue and alpha; a grey colour gives its white level for all three, a pattern 0, 0, 0, 1.
    std::array<double, 4> rgba() const;
    double alpha() const;
    // The same colour with another alpha (no hook: the colour was made already).
    Color withAlphaComponent(double alpha) const;
    const std::shared_ptr<const Image>& patternImage() const { return pattern_; }

    // Equal as colours: the same space and the same components (patterns: the same image).
    bool operator==(const Color& other) const;

private:
    static Color viaHook(const ColorRequest& request, Color proposed);
    static Color namedColor(const char* name, Color proposed);

    Space space_ = Space::Grey;
    std::array<double, 4> c_{0, 0, 0, 0};
    std::shared_ptr<const Image> pattern_;
};

} // namespace platform
