#pragma once
// The keyboards' embedded assets as Base64 texts, made at build time by
// security/field/assets/maker (samples computed, pictures drawn) and decoded with OCBase64 at every use.
#include <cstdint>

namespace fieldassets {

// The key click: a Core Audio Format file of linear PCM, 44,100 Hz, 2 channels, 16-bit little-endian,
// 4,416 bytes of audio (about 25 ms).
const char* clickSound();
// The brand picture shown on the phone keyboards: a PNG of 1297 x 257 pixels.
const char* logo();

// The key pictures (PNG), with their sizes in pixels. The phone pictures are drawn at 4 pixels per
// design point, the tablet's at 2 per point.
enum class Picture {
    PadBackground,            // 1280 x 1048
    PadBackgroundTall,        // 1280 x 1128
    PadPressedDigit,          // 424 x 223
    PadPressedDelete,         // 424 x 223
    PadToggleRandom,          // 200 x 68, the toggle while the order is random
    PadToggleOrdered,         // 200 x 68
    FullLetters,              // 1280 x 1096
    FullLettersTall,          // 1280 x 1176
    FullNumbers,              // 1280 x 928
    FullNumbersTall,          // 1280 x 1008
    FullSymbols,              // 1280 x 1096
    FullSymbolsTall,          // 1280 x 1176
    FullShiftOn,              // 136 x 156
    FullLettersPressedDelete, // 136 x 156
    FullNumbersPressedDelete, // 328 x 352
    FullSymbolsPressedDelete, // 178 x 156
    FullNumberPressedDigit,   // 266 x 164
    FullBubbleLeft,           // 96 x 178
    FullBubbleCentre,         // 96 x 178
    FullBubbleRight,          // 96 x 178
    FullHighlight,            // 54 x 76, the in-place highlight
    // The tablet's, for the 768-point-wide (portrait) and the 1024-point-wide (landscape) geometry.
    TabletPortraitBackground,     // 1536 x 527
    TabletPortraitLogo,           // 738 x 117, on the wide key
    TabletPortraitHighlight,      // 126 x 117
    TabletPortraitShiftOn,        // 178 x 117, key 26
    TabletPortraitToSymbols,      // 178 x 117, key 26
    TabletPortraitToNumbers,      // 178 x 117, key 26
    TabletPortraitToLetters,      // 355 x 117, key 28
    TabletPortraitPressedDelete,  // 178 x 117
    TabletPortraitPressedDone,    // 355 x 117
    TabletPortraitPressedWide,    // 738 x 117
    TabletLandscapeBackground,    // 2048 x 702
    TabletLandscapeLogo,          // 984 x 156
    TabletLandscapeHighlight,     // 168 x 156
    TabletLandscapeShiftOn,       // 237 x 156
    TabletLandscapeToSymbols,     // 237 x 156
    TabletLandscapeToNumbers,     // 237 x 156
    TabletLandscapeToLetters,     // 473 x 156
    TabletLandscapePressedDelete, // 237 x 156
    TabletLandscapePressedDone,   // 473 x 156
    TabletLandscapePressedWide,   // 984 x 156
    Count,
};

const char* picture(Picture picture);
// The picture's name in log lines ("padBackground").
const char* pictureName(Picture picture);

// The greys the pictures are drawn in (red = green = blue): the keyboards' ground, the key caps, and
// pressed keys and highlights.
constexpr uint8_t kGroundGrey = 204;
constexpr uint8_t kCapGrey = 252;
constexpr uint8_t kPressedGrey = 171;

} // namespace fieldassets
