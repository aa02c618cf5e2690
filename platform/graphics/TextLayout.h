#pragma once
// Text laid out by Pango under a size constraint and a line limit: the used size, the lines with their
// UTF-16 ranges, baseline origins and metrics, runs with glyph positions, truncation with a token, and
// drawing into a bitmap context. Measurements are kept in a bounded process-wide cache keyed by everything
// that shapes the result; a font registration empties it. The paragraph style of the first character
// applies to the whole layout; text is drawn directly, without the context's shadow.

#include "platform/foundation/Text.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Size.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class BitmapContext;

// A run of glyphs in one font and one set of attributes.
struct TextRun {
    // The characters the run shows (for the truncation token's runs: empty, at the end of the shown text).
    Range range;
    // The family of the face that shows the run (a fallback face for characters the asked font lacks).
    std::string fontFamily;
    // Left edge relative to the line's origin, and advance.
    double x = 0;
    double width = 0;
    std::vector<uint32_t> glyphs;
    // Glyph origins relative to the line's origin (y grows downwards, 0 on the baseline).
    std::vector<Point> positions;
    bool isAttachment = false;
    bool isTruncationToken = false;
};

struct TextLine {
    Range range;
    // The line's baseline origin in the layout (y grows downwards from the layout's top).
    Point origin;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double width = 0;
    std::vector<TextRun> runs;
    // True for the line that carries the truncation token.
    bool truncated = false;
};

class TextLayout {
public:
    static constexpr double kUnbounded = std::numeric_limits<double>::infinity();

    // Lays the text out in the constraint (an unbounded or non-positive width does not wrap; lines that do
    // not fit an bounded height are left out) with at most `maximumLines` lines (0: no limit). When a
    // truncating line-break mode leaves text out, the last line shown carries the token: "…" in the
    // attributes of the last character shown, or the attributed token given.
    TextLayout(const AttributedString& text, Size constraint, size_t maximumLines = 0,
               std::optional<AttributedString> truncationToken = std::nullopt);
    // The text as one line that never wraps (line breaks in it stand as spaces). When the line is wider
    // than `width`, its end is cut so that what is kept and the token fit the width, the token standing
    // for what was cut; a line that fits is kept whole, without the token. The empty text has no line.
    static TextLayout truncatedLine(const AttributedString& text, double width, const AttributedString& token);

    // The width of the widest line (indents included) and the height down to the last line's bottom.
    Size usedSize() const;
    const std::vector<TextLine>& lines() const;
    // True when the last line shown carries the truncation token.
    bool isTruncated() const;
    // Characters of the lines shown that no installed font can show.
    int unknownGlyphCount() const;

    // Draws the lines with their colours and decorations, the layout's top-left at the origin.
    void draw(BitmapContext& context, Point origin) const;
    // Draws one line with its origin (the start of its baseline) at the point, run by run as the
    // platform's run drawing does: glyphs in their colours, backgrounds and underlines, but no
    // strikethrough, which code drawing lines itself strokes on its own. `afterRun`, when given, is
    // called with a run's index right after that run is drawn. An index past the last line draws nothing.
    void drawLine(BitmapContext& context, size_t line, Point origin,
                  const std::function<void(size_t run)>& afterRun = nullptr) const;

    // The UTF-16 index of the caret position nearest the point (layout coordinates).
    size_t characterIndexAtPoint(Point point) const;
    // The caret position before the character at the index, on its line's baseline.
    Point pointForCharacterIndex(size_t index) const;

    // The measurement cache: entries kept at most (default 4096), entries now, and emptying it.
    static void setCacheCapacity(size_t entries);
    static size_t cacheSize();
    static void clearCache();
    // Pango layouts made by the process so far; a cache hit makes none.
    static uint64_t pangoLayoutsMade();

    struct Result;
    struct Request;

private:
    explicit TextLayout(std::shared_ptr<const Request> request);

    std::shared_ptr<const Request> request_;
    std::shared_ptr<const Result> result_;
};

} // namespace platform
