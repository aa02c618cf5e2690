// The linear-gradient part of VLUtility: background texts such as
// "linear-gradient(to bottom, rgb(0,0,0), #fff)" read into a direction and two colours.

#include "engine/runtime/base/VLConvertInterface.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/ui/GradientLayer.h"

#include <string_view>
#include <vector>

namespace {

// Empty pieces are kept: "a,,b" gives "a", "" and "b". Empty text gives one empty piece, so the
// result has at least one element.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return pieces;
        }
        start = comma + 1;
    }
}

} // namespace

// Returns nil unless the text has the gradient's form and at least one colour can be read. The
// texts are cut here, while VLConvertInterface interprets the colours and the direction.
platform::Value VLUtility::linearGradientWithBackgroundImage(const std::string& text) {
    static constexpr std::string_view kPrefix = "linear-gradient";
    // Tested on the text as given, before spaces are removed, so a space before the prefix or
    // after the final ")" makes the answer nil.
    if (!std::string_view(text).starts_with(kPrefix) || !std::string_view(text).ends_with(")")) {
        return platform::Value();
    }
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        // Spaces go everywhere, which also turns "to bottom" into "tobottom", the form handed to
        // gradientType.
        if (c != ' ') {
            compact += c;
        }
    }
    // The part between "linear-gradient(" and the final ")".
    const size_t open = kPrefix.size() + 1;
    // The prefix has 15 characters, so open is 16 and at least 17 are needed. This keeps the
    // length in the substr below from wrapping around: "linear-gradient)" has 16 and is refused.
    if (compact.size() < open + 1) {
        return platform::Value();
    }
    const std::string inner = compact.substr(open, compact.size() - open - 1);
    std::vector<std::string> pieces = splitAtCommas(inner);
    // A direction and two colours are required; "linear-gradient(red,blue)" has only two pieces
    // and gives nil.
    if (pieces.size() < 3) {
        return platform::Value();
    }
    const std::string& direction = pieces[0];
    std::optional<std::string> start;
    std::optional<std::string> end;
    if (pieces.size() == 3) {
        start = pieces[1];
        end = pieces[2];
    } else {
        // Colours written with commas: cut the rest after the direction by hand.
        const std::string rest = inner.substr(direction.size() + 1);
        if (rest.starts_with("rgb")) {
            size_t point = rest.find('%');
            if (point == std::string::npos) {
                // For "rgb(0,0,0),#fff" the ")" is at 9, so start is "rgb(0,0,0)" and end begins
                // at 11, past the comma, as "#fff".
                point = rest.find(')');
            }
            // Without "%" or ")" the colour has no end, and neither piece is read.
            if (point != std::string::npos) {
                start = rest.substr(0, point + 1);
                // substr throws for a position beyond the size. When the first colour ends the
                // text, point + 2 is size + 1 and end stays unset.
                if (point + 2 <= rest.size()) {
                    end = rest.substr(point + 2);
                }
            }
        } else {
            // The first colour has no commas, so whatever follows it is the second:
            // "#fff,rgb(0,0,0)" gives "#fff" and, from position 5, "rgb(0,0,0)".
            start = pieces[1];
            end = rest.substr(pieces[1].size() + 1);
        }
    }
    auto converter = VLConvertInterface::shared();
    platform::Value startColor = start ? converter->UIColor(platform::Value(*start)) : platform::Value();
    platform::Value endColor = end ? converter->UIColor(platform::Value(*end)) : platform::Value();
    // One readable colour is enough. The key of the other is then left out, so callers must expect
    // either to be absent.
    if (startColor.isNil() && endColor.isNil()) {
        return platform::Value();
    }
    platform::Value result = platform::Value::dictionary();
    auto dictionary = result.asDictionary();
    if (!startColor.isNil()) {
        dictionary->setObject(startColor, "startColor");
    }
    if (!endColor.isNil()) {
        dictionary->setObject(endColor, "endColor");
    }
    dictionary->setObject(converter->gradientType(platform::Value(direction)), "gradientType");
    return result;
}

std::shared_ptr<platform::GradientLayer>
VLUtility::gradientLayerFromColors(const std::vector<platform::Color>& colors,
                                   const std::optional<std::vector<double>>& locations, const platform::Rect& frame,
                                   int64_t gradientType) {
    if (colors.empty()) {
        return nullptr;
    }
    // Start and end points in the layer's unit square, by the style converter's gradient types.
    struct Direction {
        platform::Point start;
        platform::Point end;
    };
    static constexpr Direction kDirections[] = {
        {{0, 1}, {0, 0}}, // "totop"
        {{0, 0}, {0, 1}}, // "tobottom"
        {{1, 0}, {0, 0}}, // "toleft"
        {{0, 0}, {1, 0}}, // "toright"
        {{1, 1}, {0, 0}}, // "totopleft"
        {{0, 0}, {1, 1}}, // "tobottomright"
    };
    // Types outside 0 to 5 keep both points at (0,0). Type 1, for example, runs from (0,0) to
    // (0,1). The table's order must stay in step with the converter's numbers.
    Direction direction{{0, 0}, {0, 0}};
    if (gradientType >= 0 && gradientType < static_cast<int64_t>(std::size(kDirections))) {
        direction = kDirections[gradientType];
    }
    auto layer = platform::GradientLayer::create();
    layer->setColors(colors);
    // Without locations the layer keeps its own default spacing of the colours.
    if (locations) {
        layer->setLocations(*locations);
    }
    layer->setFrame(frame);
    layer->setStartPoint(direction.start);
    layer->setEndPoint(direction.end);
    return layer;
}
