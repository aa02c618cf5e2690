#pragma once
// The single place where the loose style and attribute values of pages (texts with units, colour texts,
// keywords, safe-area references, numbers, null) become typed values. Every converter takes any value and
// never fails: bad input gives the converter's fixed default. Any thread may call them.
//
// Selectors that are C++ keywords or type names take a trailing underscore (`int:` is `int_`,
// `uint64_t:` is `uint64_t_`).

#include "engine/component/convert/VLConvertConstants.h"
#include "engine/component/convert/VLLength.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/EdgeInsets.h"
#include "platform/ui/MediaTimingFunction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class VLBoxShadow;

class VLConvert {
public:
    // Scalars: the value's own accessor when it is a number or a text, else its description read by
    // uint64_t_.
    static bool BOOL(const platform::Value& value);
    static int32_t int_(const platform::Value& value);
    static int16_t short_(const platform::Value& value);
    static int64_t int64_t_(const platform::Value& value);
    static uint8_t uint8_t_(const platform::Value& value);
    static uint16_t uint16_t_(const platform::Value& value);
    static uint32_t uint32_t_(const platform::Value& value);
    // The value's text form read as an unsigned decimal from its start (white space skipped); 0 without digits.
    static uint64_t uint64_t_(const platform::Value& value);
    static float float_(const platform::Value& value);
    static double double_(const platform::Value& value);
    static int64_t NSInteger(const platform::Value& value);
    static uint64_t NSUInteger(const platform::Value& value);

    // Lengths in points. "px" and "vl" units are cut, "env(safe-area-inset-<side>)" is the inset of that
    // side; unreadable texts are 0 (CGFloat) or NaN, "no value", for the layout (flexCGFloat).
    static double CGFloat(const platform::Value& value);
    static double flexCGFloat(const platform::Value& value);
    // An integer scan, or a decimal scan continuing where it stopped, reaches the end of the text.
    static bool checkStringIsRealNum(std::string_view text);
    // "top", "right", "bottom" or "left" of the top page's root view, in points; 0 for other sides. Read
    // at once on the main thread; elsewhere as the main thread last published them (VLPageSafeArea).
    static double safeAreaInset(std::string_view side);
    // CGFloat (flexCGFloat) × scale, except for "vl" texts and safe-area references (already points).
    static double VLPixelType(const platform::Value& value, double scaleFactor);
    static double VLFlexPixelType(const platform::Value& value, double scaleFactor);
    // The older form: scale 1, then × VLScreenResizeRadio().
    static double VLPixelType(const platform::Value& value);
    static std::optional<::VLLength> VLLength(const platform::Value& value, bool isFloat, double scaleFactor);

    // Texts as they are, numbers as their text, none for nil; anything else is logged and gives none.
    static std::optional<std::string> NSString(const platform::Value& value);

    // Colours: names, "#rgb", "#rrggbb", "#aarrggbb", rgb()/rgba(), numbers 0xRRGGBB; none for nil and
    // null, white for anything unreadable. Cached.
    static std::optional<platform::Color> UIColor(const platform::Value& value);
    // The graphics colour of UIColor (the platform has one colour type for both).
    static std::optional<platform::Color> CGColor(const platform::Value& value);
    // "#rrggbb" in lower case; alpha is not written.
    static std::string HexWithColor(const platform::Color& color);
    // UIColor without the cache (what the cache saves).
    static std::optional<platform::Color> parseColor(const platform::Value& value);

    // Keywords (exact, case-sensitive); a value that is not text or matches nothing gives the default.
    static VLBorderStyleType VLBorderStyle(const platform::Value& value);
    static bool VLClipType(const platform::Value& value);
    static VLPositionTypeKind VLPositionType(const platform::Value& value);
    static VLTextAlignment NSTextAlignment(const platform::Value& value);
    static VLReturnKeyType UIReturnKeyType(const platform::Value& value);
    static VLTextStyleType VLTextStyle(const platform::Value& value);
    // The platform font weight (platform::Font::kWeight…).
    static double VLTextWeight(const platform::Value& value);
    static VLTextDecorationType VLTextDecoration(const platform::Value& value);
    static VLViewContentMode UIViewContentMode(const platform::Value& value);
    static VLImageQualityType VLImageQuality(const platform::Value& value);
    static VLImageSharpType VLImageSharp(const platform::Value& value);
    static VLScrollDirectionType VLScrollDirection(const platform::Value& value);
    static VLTableViewRowAnimation UITableViewRowAnimation(const platform::Value& value);
    static VLVisibilityType VLVisibility(const platform::Value& value);
    static VLGradientType gradientType(const platform::Value& value);
    static uint64_t VLUIAccessibilityTraits(const platform::Value& value);

    // Timing functions: the view-animation curve bits, and the layer timing function (none for non-text).
    static uint64_t UIViewAnimationTimingFunction(const platform::Value& value);
    static std::optional<platform::MediaTimingFunction> CAMediaTimingFunction(const platform::Value& value);

    // Box shadows through the installed parser (the display pipeline's); none without one.
    using BoxShadowParser = std::function<std::shared_ptr<::VLBoxShadow>(const std::string& text, double scaleFactor)>;
    static void setBoxShadowParser(BoxShadowParser parser);
    static std::shared_ptr<::VLBoxShadow> VLBoxShadow(const platform::Value& value, double scaleFactor);

    // Installs the converter in the runtime's slot.
    static void installIntoRuntime();

    // Empties the colour cache and the box-shadow parser; for tests.
    static void resetForTesting();
};
