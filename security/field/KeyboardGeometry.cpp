// The keyboards' key tables, written out from their rows and formulas.
#include "security/field/KeyboardGeometry.h"

using platform::Rect;

namespace {

// The index is the table's size before the push, so a key's position in the vector equals its
// index, and the order of the calls that build a page fixes its numbering. Neighbouring keys are
// pitch - width apart: ten keys from x0 = 6 with pitch 31 and width 28 leave gaps of 3, and the
// last one runs from 285 to 313.
void addRow(std::vector<KeyboardKey>& keys, int count, double x0, double pitch, double y, double width, double height) {
    for (int i = 0; i < count; ++i) {
        keys.push_back({static_cast<int>(keys.size()), KeyRole::Character, Rect(x0 + pitch * i, y, width, height)});
    }
}

// For rows whose columns are not evenly spaced; the list's order becomes the index order.
void addRowAt(std::vector<KeyboardKey>& keys, std::initializer_list<double> xs, double y, double width, double height) {
    for (double x : xs) {
        keys.push_back({static_cast<int>(keys.size()), KeyRole::Character, Rect(x, y, width, height)});
    }
}

void addKey(std::vector<KeyboardKey>& keys, KeyRole role, const Rect& rect) {
    keys.push_back({static_cast<int>(keys.size()), role, rect});
}

// With the header's constants a cell starts at x = 107 * column and y = 36 + 56.75 * row. Column 2
// ends at 214 + 106 = 320, the design width, and row 3 ends at 206.25 + 55.75 = 262, which is
// kPadHeight, so a change to one constant has to keep these sums.
Rect padCell(int row, int column) {
    return Rect(KeyboardGeometry::kPadXRatio + KeyboardGeometry::kPadWidthRatio * column +
                    KeyboardGeometry::kPadXSpace * column,
                KeyboardGeometry::kPadYRatio + KeyboardGeometry::kPadHeightRatio * row +
                    KeyboardGeometry::kPadYSpace * row,
                KeyboardGeometry::kPadWidthRatio, KeyboardGeometry::kPadHeightRatio);
}

// Zero is added first, although it sits in the bottom row, so that each digit key's index equals
// its digit.
std::vector<KeyboardKey> makeNumberPad() {
    std::vector<KeyboardKey> keys;
    addKey(keys, KeyRole::Character, padCell(3, 1));
    for (int digit = 1; digit <= 9; ++digit) {
        // Digits fill the rows from the top left: 6 gives row 5 / 3 = 1 and column 5 % 3 = 2.
        addKey(keys, KeyRole::Character, padCell((digit - 1) / 3, (digit - 1) % 3));
    }
    addKey(keys, KeyRole::Delete, padCell(3, 0));
    addKey(keys, KeyRole::Done, padCell(3, 2));
    // Added last to get index 12, just past the pad's soundingLast of 11. It lies in the strip
    // above the grid, from y = 10 to 27, while the first row starts at 36.
    addKey(keys, KeyRole::OrderToggle, Rect(260, 10, 50, 17));
    return keys;
}

// Shared by the three full phone pages, so the key stays in place when the page switches. It ends
// at y = 35, above their first rows.
constexpr Rect kPhoneHide(280, 5, 30, 30);

// Four rows of 10, 10, 9 and 7 give the characters indexes 0 to 35; the function keys follow as 36
// to 41 in the order they are added. Inserting a key earlier shifts all later indexes and the
// meaning of the page's soundingLast.
std::vector<KeyboardKey> makeFullLetters() {
    std::vector<KeyboardKey> keys;
    addRow(keys, 10, 6, 31, 42.5, 28, 39);
    addRow(keys, 10, 6, 31, 89.5, 28, 39);
    // This row is indented by half a pitch (6 + 15.5) and the next by one and a half (6 + 46.5),
    // which leaves room for Shift on the left and Delete on the right of the last row.
    addRow(keys, 9, 21.5, 31, 135.5, 28, 39);
    addRow(keys, 7, 52.5, 31, 181.5, 28, 39);
    addKey(keys, KeyRole::Shift, Rect(7, 181.5, 34, 39));
    addKey(keys, KeyRole::Delete, Rect(279, 181.5, 34, 39));
    addKey(keys, KeyRole::ToNumbers, Rect(7, 227.5, 97, 39));
    addKey(keys, KeyRole::Done, Rect(217, 227.5, 97, 39));
    addKey(keys, KeyRole::ToSymbols, Rect(112, 227.5, 97, 39));
    addKey(keys, KeyRole::Hide, kPhoneHide);
    return keys;
}

// Here the characters are keys 0 to 8 in the grid and 9 at the bottom middle, so unlike on the
// numeric pad the index is not laid out as the digit. Delete to Hide take 10 to 14.
std::vector<KeyboardKey> makeFullNumbers() {
    std::vector<KeyboardKey> keys;
    for (double y : {42.5, 90.0, 137.5}) {
        addRowAt(keys, {8, 82, 156}, y, 66.5, 41);
    }
    addRowAt(keys, {82}, 185, 66.5, 41);
    // Delete and Done are each about two rows high: two keys of 41 and the gap between them.
    addKey(keys, KeyRole::Delete, Rect(230, 42.5, 82, 88));
    addKey(keys, KeyRole::Done, Rect(230, 137.5, 82, 88));
    addKey(keys, KeyRole::ToLetters, Rect(8, 185, 66.5, 41));
    addKey(keys, KeyRole::ToSymbols, Rect(156, 185, 66.5, 41));
    addKey(keys, KeyRole::Hide, kPhoneHide);
    return keys;
}

// Rows of 9, 9, 8 and 6 make characters 0 to 31, and the function keys take 32 to 36.
std::vector<KeyboardKey> makeFullSymbols() {
    std::vector<KeyboardKey> keys;
    addRow(keys, 9, 6, 35, 43, 28, 39);
    addRow(keys, 9, 6, 35, 89.5, 28, 39);
    addRow(keys, 8, 24, 35, 135.5, 28, 39);
    addRow(keys, 6, 58, 35, 181.5, 28, 39);
    addKey(keys, KeyRole::Delete, Rect(269, 181.5, 44.5, 39));
    addKey(keys, KeyRole::Done, Rect(217, 227.5, 97, 39));
    addKey(keys, KeyRole::ToLetters, Rect(7, 227.5, 97, 39));
    addKey(keys, KeyRole::ToNumbers, Rect(112, 227.5, 97, 39));
    addKey(keys, KeyRole::Hide, kPhoneHide);
    return keys;
}

// The tablet's page: the set's 31 rectangles with the roles of keys 26 and 28 on that page.
std::vector<KeyboardKey> makeTablet(bool wide, KeyRole key26, KeyRole key28) {
    // Both branches must add their keys in the same order, because one set of page rules serves
    // both widths: 26 characters as 0 to 25, then key26, Delete as 27, key28, Done as 29 and the
    // wide key as 30.
    std::vector<KeyboardKey> keys;
    if (wide) {
        addRow(keys, 10, 11, 102, 7.5, 84, 78);
        addRow(keys, 9, 61, 102, 94, 84, 78);
        addRow(keys, 7, 163, 102, 180, 84, 78);
        addKey(keys, key26, Rect(11, 180, 118, 78));
        addKey(keys, KeyRole::Delete, Rect(895, 180, 118, 78));
        addKey(keys, key28, Rect(11, 266, 236, 78));
        addKey(keys, KeyRole::Done, Rect(777, 266, 236, 78));
        addKey(keys, KeyRole::Wide, Rect(264, 266, 498, 80));
    } else {
        // The narrow columns are listed one by one because their steps vary between 75 and 78
        // points.
        addRowAt(keys, {8, 86, 162, 239, 315, 392, 468, 544.5, 621, 696}, 6, 63, 59);
        addRowAt(keys, {47, 123, 200, 277, 353, 430, 506, 581, 659}, 71, 63, 59);
        addRowAt(keys, {123, 200, 277, 353, 430, 506, 581}, 136, 63, 59);
        addKey(keys, key26, Rect(8, 135, 89, 60));
        addKey(keys, KeyRole::Delete, Rect(671, 135, 89, 60));
        addKey(keys, key28, Rect(8, 200, 177, 59));
        addKey(keys, KeyRole::Done, Rect(583, 200, 177, 59));
        addKey(keys, KeyRole::Wide, Rect(199, 200, 369, 59));
    }
    return keys;
}

} // namespace

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid. C++ runs the initialisation of a local static once even when several threads arrive
// together. The other accessors work the same way.
const std::vector<KeyboardKey>& KeyboardGeometry::numberPad() {
    static const std::vector<KeyboardKey> keys = makeNumberPad();
    return keys;
}

const std::vector<KeyboardKey>& KeyboardGeometry::fullLetters() {
    static const std::vector<KeyboardKey> keys = makeFullLetters();
    return keys;
}

const std::vector<KeyboardKey>& KeyboardGeometry::fullNumbers() {
    static const std::vector<KeyboardKey> keys = makeFullNumbers();
    return keys;
}

const std::vector<KeyboardKey>& KeyboardGeometry::fullSymbols() {
    static const std::vector<KeyboardKey> keys = makeFullSymbols();
    return keys;
}

// The first call builds both geometries, whichever one is asked for.
const std::vector<KeyboardKey>& KeyboardGeometry::tabletLetters(bool wide) {
    static const std::vector<KeyboardKey> wideKeys = makeTablet(true, KeyRole::Shift, KeyRole::ToNumbers);
    static const std::vector<KeyboardKey> narrowKeys = makeTablet(false, KeyRole::Shift, KeyRole::ToNumbers);
    return wide ? wideKeys : narrowKeys;
}

// Key 26, Shift on the letters page, leads to the symbols here, and key 28 leads back to the
// letters.
const std::vector<KeyboardKey>& KeyboardGeometry::tabletNumbers(bool wide) {
    static const std::vector<KeyboardKey> wideKeys = makeTablet(true, KeyRole::ToSymbols, KeyRole::ToLetters);
    static const std::vector<KeyboardKey> narrowKeys = makeTablet(false, KeyRole::ToSymbols, KeyRole::ToLetters);
    return wide ? wideKeys : narrowKeys;
}

const std::vector<KeyboardKey>& KeyboardGeometry::tabletSymbols(bool wide) {
    static const std::vector<KeyboardKey> wideKeys = makeTablet(true, KeyRole::ToNumbers, KeyRole::ToLetters);
    static const std::vector<KeyboardKey> narrowKeys = makeTablet(false, KeyRole::ToNumbers, KeyRole::ToLetters);
    return wide ? wideKeys : narrowKeys;
}

// Origin and size take the same factor, so the gaps between keys scale too: at s = 1.25 the
// rectangle (280, 5, 30, 30) becomes (350, 6.25, 37.5, 37.5).
Rect KeyboardGeometry::scaled(const Rect& rect, double s) {
    return Rect(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s);
}

// Keeps the table's order, so entry i is the rectangle of key i; the roles are not carried over.
std::vector<Rect> KeyboardGeometry::scaledRects(const std::vector<KeyboardKey>& keys, double s) {
    std::vector<Rect> rects;
    rects.reserve(keys.size());
    for (const KeyboardKey& key : keys) {
        rects.push_back(scaled(key.rect, s));
    }
    return rects;
}
