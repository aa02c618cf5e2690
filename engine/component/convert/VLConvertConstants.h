#pragma once
// The values the keyword converters answer: the page engine's own keyword sets and the platform's
// constants they stand for (text alignments, return keys, content modes, row animations, view-animation
// curves, accessibility traits). The numbers are the ones pages and components have always exchanged.

#include <cstdint>

// Border line styles.
enum class VLBorderStyleType : int64_t {
    Dotted = 1,
    Dashed = 2,
    Solid = 3, // also every unknown style
};

// Position types of a component (the layout core has its own numbering).
enum class VLPositionTypeKind : int64_t {
    Relative = 0,
    Absolute = 1,
    Sticky = 2,
    Fixed = 3,
};

enum class VLTextStyleType : uint64_t {
    Normal = 0,
    Italic = 1,
};

enum class VLTextDecorationType : int64_t {
    None = 0,
    Underline = 1,
    LineThrough = 2,
};

enum class VLImageQualityType : int64_t {
    Original = -1,
    Low = 0,
    Normal = 1,
    High = 2,
    Unspecified = 3, // any other text, or no text
};

enum class VLImageSharpType : int64_t {
    Unsharpen = 0,
    Sharpen = 1,
};

enum class VLScrollDirectionType : uint64_t {
    Vertical = 0,
    Horizontal = 1,
    None = 2,
};

enum class VLVisibilityType : int64_t {
    Visible = 0,
    Hidden = 1,
};

// Directions of a linear gradient, as the gradient layer helper reads them.
enum class VLGradientType : int64_t {
    ToTop = 0,
    ToBottom = 1,
    ToLeft = 2,
    ToRight = 3, // also every unknown direction
    ToTopLeft = 4,
    ToBottomRight = 5,
};

// The platform's paragraph alignments.
enum class VLTextAlignment : int64_t {
    Left = 0,
    Center = 1,
    Right = 2,
    Natural = 4, // the writing direction's own side
};

// The platform's return-key types of the keyboard.
enum class VLReturnKeyType : int64_t {
    Default = 0,
    Go = 1,
    Next = 4,
    Search = 6,
    Send = 7,
    Done = 9,
};

// The platform's content modes of a view (the same order as platform::ContentMode).
enum class VLViewContentMode : int64_t {
    ScaleToFill = 0,     // "stretch"
    ScaleAspectFit = 1,  // "contain"
    ScaleAspectFill = 2, // "cover"
};

// The platform's row animations of a table view.
enum class VLTableViewRowAnimation : int64_t {
    Fade = 0,
    None = 5,
};

// The platform's view-animation curve bits (bits 16 and 17 of the animation options).
enum VLViewAnimationCurve : uint64_t {
    VLViewAnimationCurveEaseInOut = 0,
    VLViewAnimationCurveEaseIn = 0x10000,
    VLViewAnimationCurveEaseOut = 0x20000,
    VLViewAnimationCurveLinear = 0x30000,
};

// The platform's accessibility traits, one bit each (a view's accessibilityTraits()).
enum VLAccessibilityTrait : uint64_t {
    VLAccessibilityTraitNone = 0,
    VLAccessibilityTraitButton = 1ull << 0,
    VLAccessibilityTraitLink = 1ull << 1,
    VLAccessibilityTraitImage = 1ull << 2,
    VLAccessibilityTraitSelected = 1ull << 3,
    VLAccessibilityTraitPlaysSound = 1ull << 4,
    VLAccessibilityTraitKeyboardKey = 1ull << 5,
    VLAccessibilityTraitStaticText = 1ull << 6,
    VLAccessibilityTraitSummaryElement = 1ull << 7,
    VLAccessibilityTraitNotEnabled = 1ull << 8,
    VLAccessibilityTraitUpdatesFrequently = 1ull << 9,
    VLAccessibilityTraitSearchField = 1ull << 10,
    VLAccessibilityTraitStartsMediaSession = 1ull << 11,
    VLAccessibilityTraitAdjustable = 1ull << 12,
    VLAccessibilityTraitAllowsDirectInteraction = 1ull << 13,
    VLAccessibilityTraitCausesPageTurn = 1ull << 14,
    VLAccessibilityTraitHeader = 1ull << 16,
    VLAccessibilityTraitTabBar = 1ull << 17,
};
