#pragma once
// Where the keys of the secure field's keyboards are: per page a table of (index, role, rectangle) in key
// index order. The phone layouts are designed for a screen 320 points wide and scaled by
// s = screen width / 320 when built; the tablet's two geometries (1024 and 768 points wide) are used as
// they stand. The pictures' generator draws its key caps from the same tables.
#include <vector>

#include "platform/graphics/Rect.h"

// What a key does.
enum class KeyRole {
    Character,   // types its character on release
    Delete,      // removes the last character on release
    Done,        // ends editing and runs the field's done block on release
    Hide,        // ends editing on release
    Shift,       // toggles capitals on touch began
    ToLetters,   // page switches, on touch began
    ToNumbers,   //
    ToSymbols,   //
    OrderToggle, // the numeric pad's ordered/random switch, on release
    Wide,        // the tablet's wide key with the logo: clicks and shows its pressed picture, nothing more
};

struct KeyboardKey {
    int index;
    KeyRole role;
    platform::Rect rect;
};

class KeyboardGeometry {
public:
    // The phone layouts' design width.
    static constexpr double kDesignWidth = 320;
    // Keyboard heights in design points: normal and on a tall screen.
    static constexpr double kPadHeight = 262;
    static constexpr double kPadTallHeight = 282;
    static constexpr double kFullHeight = 274;
    static constexpr double kFullTallHeight = 294;
    static constexpr double kFullNumberHeight = 232;
    static constexpr double kFullNumberTallHeight = 252;
    // The brand picture of both phone layouts.
    static constexpr platform::Rect kPhoneLogo{10, 6, 121, 24};
    // The tablet keyboard's frames, unscaled.
    static constexpr platform::Rect kTabletWideFrame{0, 0, 1024, 351};
    static constexpr platform::Rect kTabletNarrowFrame{0, 0, 768, 264};

    // The numeric pad's grid: x = xRatio + (widthRatio + xSpace)·c, y = yRatio + (heightRatio + ySpace)·r.
    static constexpr double kPadXRatio = 0;
    static constexpr double kPadYRatio = 36;
    static constexpr double kPadWidthRatio = 106;
    static constexpr double kPadHeightRatio = 55.75;
    static constexpr double kPadXSpace = 1;
    static constexpr double kPadYSpace = 1;

    // The numeric pad: 0 (bottom middle), 1 to 9 (three rows of three), 10 delete, 11 done, 12 the toggle.
    static const std::vector<KeyboardKey>& numberPad();
    // The full phone keyboard's three pages.
    static const std::vector<KeyboardKey>& fullLetters();
    static const std::vector<KeyboardKey>& fullNumbers();
    static const std::vector<KeyboardKey>& fullSymbols();
    // The tablet's three pages on the 1024-wide geometry (`wide`) or the 768-wide one. Every page has the
    // same 31 rectangles; keys 26 and 28 change their roles with the page.
    static const std::vector<KeyboardKey>& tabletLetters(bool wide);
    static const std::vector<KeyboardKey>& tabletNumbers(bool wide);
    static const std::vector<KeyboardKey>& tabletSymbols(bool wide);

    // A design rectangle multiplied by s.
    static platform::Rect scaled(const platform::Rect& rect, double s);
    // The rectangles of a table, each multiplied by s.
    static std::vector<platform::Rect> scaledRects(const std::vector<KeyboardKey>& keys, double s);
};
