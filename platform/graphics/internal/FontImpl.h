#pragma once
// Private to the graphics library: what a Font holds, including the Pango description text layout uses.

#include "platform/graphics/Font.h"

#include <pango/pango.h>

namespace platform {

struct Font::Impl {
    // Families in the order fontconfig is to try them (the asked one first).
    std::string family;
    std::string familyList;
    // A PostScript name the font was asked by, when it was.
    std::string postScriptName;
    double size = 0;
    double weight = 0;
    PangoWeight pangoWeight = PANGO_WEIGHT_NORMAL;
    PangoStyle style = PANGO_STYLE_NORMAL;
    PangoStretch stretch = PANGO_STRETCH_NORMAL;
    unsigned traits = 0;
    Matrix matrix = kIdentityMatrix;
    PangoFontDescription* description = nullptr;

    Impl() = default;
    Impl(const Impl& other);
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    // Builds `description` and the key from the fields.
    void describe();
    // A stable text naming everything that changes how the font lays out or draws (cache keys); made by
    // describe().
    const std::string& key() const { return key_; }

private:
    void makeKey();
    std::string key_;
};

} // namespace platform
