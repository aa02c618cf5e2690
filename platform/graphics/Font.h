#pragma once
// Fonts: the system font by size and platform weight, fonts named by family or PostScript name, bold and
// italic traits and the slant matrix. A font is an immutable value resolved through fontconfig; text layout
// turns it into a Pango font description.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Metrics of a font at its size, in points; the descender is negative (below the baseline), as the
// platform reports it.
struct FontMetrics {
    double ascender = 0;
    double descender = 0;
    double leading = 0;
    double capHeight = 0;
    double xHeight = 0;
    double underlinePosition = 0;
    double underlineThickness = 0;
    // ascender - descender + leading: the distance between baselines of single-spaced lines.
    double lineHeight = 0;
};

class Font {
public:
    // The platform's font weights (a number from -1 to 1; regular is 0, bold 0.4).
    static constexpr double kWeightUltraLight = -0.8;
    static constexpr double kWeightThin = -0.6;
    static constexpr double kWeightLight = -0.4;
    static constexpr double kWeightRegular = 0;
    static constexpr double kWeightMedium = 0.23;
    static constexpr double kWeightSemibold = 0.3;
    static constexpr double kWeightBold = 0.4;
    static constexpr double kWeightHeavy = 0.56;
    static constexpr double kWeightBlack = 0.62;

    // Symbolic traits; a font answers the ones it has.
    enum Trait : unsigned {
        kTraitItalic = 1u << 0,
        kTraitBold = 1u << 1,
    };

    // A font's matrix as (a, b, c, d, tx, ty); c skews glyphs horizontally with height.
    using Matrix = std::array<double, 6>;
    static constexpr Matrix kIdentityMatrix = {1, 0, 0, 1, 0, 0};
    // The italic slant the system applies to fonts with the italic style (about 16 degrees).
    static constexpr Matrix kSlantMatrix = {1, 0, 0.2867453694343567, 1, 0, 0};

    // The system font of the size and weight. Latin text is set in the system family (DejaVu Sans unless
    // changed); text it cannot show, such as CJK, falls back to WenQuanYi Micro Hei.
    static Font systemFont(double size, double weight = kWeightRegular);
    // The family of the system font for fonts made from now on.
    static void setSystemFamily(std::string family);
    static std::string systemFamily();

    // The font whose family or PostScript name is the name (family names compared without case), at the
    // size; none when the current font configuration has no such font.
    static std::optional<Font> named(std::string_view name, double size);

    // The same font with the traits added; bold raises the weight to at least bold, italic selects the
    // italic (or oblique) style. None when the configuration cannot give such a font.
    std::optional<Font> withTraits(unsigned traits) const;
    // The same font with another matrix.
    Font withMatrix(const Matrix& matrix) const;
    Font withSize(double size) const;

    double pointSize() const;
    // The family the font was asked for (the system family for system fonts).
    const std::string& familyName() const;
    // The PostScript name of the face fontconfig picks for Latin text.
    std::string fontName() const;
    // The platform weight of the font.
    double weight() const;
    unsigned traits() const;
    const Matrix& matrix() const;
    FontMetrics metrics() const;

    // Same family, size, weight, style and matrix.
    bool operator==(const Font& other) const;

    // Internal state shared by copies; defined with the text layout's private code.
    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    explicit Font(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

} // namespace platform
