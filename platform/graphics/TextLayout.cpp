#include "platform/graphics/TextLayout.h"

#include "platform/foundation/Immortal.h"
#include "platform/graphics/FontRegistry.h"
#include "platform/graphics/internal/CairoAccess.h"
#include "platform/graphics/internal/FontConfiguration.h"
#include "platform/graphics/internal/FontImpl.h"
#include "platform/graphics/internal/TextDrawing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

namespace platform {

struct TextLayout::Request {
    AttributedString text;
    Size constraint;
    size_t maximumLines = 0;
    std::optional<AttributedString> token;
    // Set for one line that never wraps, cut at this width.
    std::optional<double> lineWidth;
};

// One stretch of the truncated line's text: either original characters or the token's.
struct TokenPiece {
    size_t lineStart = 0;   // UTF-16 offset in the truncated line's text
    size_t length = 0;      // UTF-16 units
    size_t sourceStart = 0; // UTF-16 offset in the original text; unused for the token
    bool isToken = false;
};

struct TextLayout::Result {
    std::vector<TextLine> lines;
    Size used;
    bool truncated = false;
    int unknownGlyphs = 0;
    // How the lines were made, so that drawing and hit testing can make the same Pango lines again: the
    // main layout (with Pango's own ellipsis over that many lines, or none), the lines taken from it, and
    // the text of a truncated last line laid out on its own.
    int ellipsizeLines = 0;
    size_t mainLines = 0;
    std::optional<AttributedString> tokenLine;
    std::vector<TokenPiece> tokenPieces;
    double tokenLineIndent = 0;
    Range tokenRange;
};

namespace {

constexpr double kScale = PANGO_SCALE;
constexpr size_t kDefaultCacheCapacity = 4096;
constexpr const char* kEllipsis = "\xE2\x80\xA6";

std::atomic<uint64_t> layoutsMade{0};

template <typename T> struct GObjectPtr {
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* value) : p(value) {}
    GObjectPtr(GObjectPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        std::swap(p, other.p);
        return *this;
    }
    ~GObjectPtr() {
        if (p) {
            g_object_unref(p);
        }
    }
    T* get() const { return p; }
};

// UTF-16 offsets and UTF-8 byte offsets of one text.
class TextIndex {
public:
    explicit TextIndex(const std::string& text) {
        byteOfUnit_.reserve(text.size() + 1);
        size_t i = 0;
        while (i < text.size()) {
            auto c = static_cast<unsigned char>(text[i]);
            size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            bytes = std::min(bytes, text.size() - i);
            byteOfUnit_.push_back(static_cast<uint32_t>(i));
            if (bytes == 4) {
                // Both halves of a surrogate pair stand at the character's first byte.
                byteOfUnit_.push_back(static_cast<uint32_t>(i));
            }
            i += bytes;
        }
        byteOfUnit_.push_back(static_cast<uint32_t>(text.size()));
    }
    size_t length() const { return byteOfUnit_.size() - 1; }
    size_t byteOf(size_t unit) const { return byteOfUnit_[std::min(unit, length())]; }
    size_t unitOf(size_t byte) const {
        auto found = std::lower_bound(byteOfUnit_.begin(), byteOfUnit_.end(), static_cast<uint32_t>(byte));
        return static_cast<size_t>(found - byteOfUnit_.begin());
    }
    Range rangeOfBytes(size_t start, size_t length) const {
        size_t from = unitOf(start);
        return Range{from, unitOf(start + length) - from};
    }

private:
    std::vector<uint32_t> byteOfUnit_;
};

bool isTruncating(ParagraphStyle::LineBreakMode mode) {
    return mode == ParagraphStyle::LineBreakMode::TruncateHead || mode == ParagraphStyle::LineBreakMode::TruncateTail ||
           mode == ParagraphStyle::LineBreakMode::TruncateMiddle;
}

bool bounded(double value) {
    return std::isfinite(value) && value > 0;
}

ParagraphStyle paragraphStyleOf(const AttributedString& text) {
    // One layout has one paragraph style: the first character's.
    if (!text.runs().empty() && text.runs().front().attributes.paragraphStyle) {
        return *text.runs().front().attributes.paragraphStyle;
    }
    return {};
}

// What the layout of one text needs besides the text.
struct Params {
    ParagraphStyle style;
    double width = -1;      // wrap width in points, or -1
    double baseIndent = 0;  // the smaller of the two head indents, added to every line
    double indentDelta = 0; // the first line's indent over the others (negative: the others')
};

Params paramsFor(const AttributedString& text, Size constraint) {
    Params params;
    params.style = paragraphStyleOf(text);
    const auto& s = params.style;
    params.baseIndent = std::max(0.0, std::min(s.firstLineHeadIndent, s.headIndent));
    params.indentDelta = s.firstLineHeadIndent - s.headIndent;
    if (bounded(constraint.width)) {
        double right = s.tailIndent > 0 ? s.tailIndent : constraint.width + s.tailIndent;
        params.width = std::max(1.0, std::min(right, constraint.width) - params.baseIndent);
    }
    return params;
}

const Font& defaultFont() {
    thread_local std::optional<Font> font;
    thread_local std::string family;
    std::string current = Font::systemFamily();
    if (!font || family != current) {
        font = Font::systemFont(12);
        family = current;
    }
    return *font;
}

// The layout's own font: the first run's when it has one (most texts have a single font, which then
// needs no attribute), else the system font of 12 points.
const Font& layoutFont(const AttributedString& text) {
    if (!text.runs().empty() && text.runs().front().attributes.font) {
        return *text.runs().front().attributes.font;
    }
    return defaultFont();
}

PangoAttrList* attributeList(const AttributedString& text, const TextIndex& index, const Font& base) {
    PangoAttrList* list = pango_attr_list_new();
    auto insert = [&](PangoAttribute* attribute, size_t start, size_t end) {
        attribute->start_index = static_cast<guint>(start);
        attribute->end_index = static_cast<guint>(end);
        pango_attr_list_insert(list, attribute);
    };
    // Character wrapping of an over-long word never adds a hyphen.
    insert(pango_attr_insert_hyphens_new(FALSE), 0, text.string().size());
    const bool severalRuns = text.runs().size() > 1;
    for (const auto& run : text.runs()) {
        size_t start = index.byteOf(run.range.location);
        size_t end = index.byteOf(run.range.end());
        if (severalRuns) {
            // Pango splits its runs only where shaping changes; a neutral attribute of each run's own makes
            // every run of the text a run of glyphs too, as the platform keeps them, so that colours and
            // decorations that differ between runs of one font are drawn each in its place. Inserted
            // before the others, so that a run's real letter spacing wins.
            PangoAttribute* splitter = pango_attr_letter_spacing_new(0);
            splitter->start_index = static_cast<guint>(start);
            splitter->end_index = static_cast<guint>(end);
            pango_attr_list_insert_before(list, splitter);
        }
        const auto& a = run.attributes;
        if (a.font && !(*a.font == base)) {
            insert(pango_attr_font_desc_new(a.font->impl().description), start, end);
        }
        if (!a.font && &base != &defaultFont()) {
            insert(pango_attr_font_desc_new(defaultFont().impl().description), start, end);
        }
        if (a.kern && *a.kern != 0) {
            insert(pango_attr_letter_spacing_new(static_cast<int>(std::lround(*a.kern * kScale))), start, end);
        }
        if (a.baselineOffset && *a.baselineOffset != 0) {
            insert(pango_attr_rise_new(static_cast<int>(std::lround(*a.baselineOffset * kScale))), start, end);
        }
        if (a.attachment) {
            const auto& box = *a.attachment;
            PangoRectangle rect{0, static_cast<int>(std::lround(-(box.size.height + box.baselineOffset) * kScale)),
                                static_cast<int>(std::lround(box.size.width * kScale)),
                                static_cast<int>(std::lround(box.size.height * kScale))};
            insert(pango_attr_shape_new(&rect, &rect), start, end);
        }
    }
    return list;
}

// A Pango layout of the text on the calling thread; `ellipsizeLines` > 0 lets Pango end the last of that
// many lines with its ellipsis.
GObjectPtr<PangoLayout> makeLayout(const AttributedString& text, const TextIndex& index, const Params& params,
                                   int ellipsizeLines, std::optional<Range> ownRun = std::nullopt) {
    PangoContext* context = internal::threadPangoContext();
    const auto& s = params.style;
    // The context's base direction is shared by the thread's layouts, so each layout sets it.
    bool autoDirection = s.baseWritingDirection == ParagraphStyle::Direction::Natural;
    PangoDirection direction =
        s.baseWritingDirection == ParagraphStyle::Direction::RightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
    bool explicitSide =
        s.alignment == ParagraphStyle::Alignment::Left || s.alignment == ParagraphStyle::Alignment::Right;
    if (autoDirection && explicitSide) {
        // Pango mirrors left and right in right-to-left paragraphs; an explicit side must stay where it is.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        PangoDirection found = pango_find_base_dir(text.string().data(), static_cast<int>(text.string().size()));
        G_GNUC_END_IGNORE_DEPRECATIONS
        direction = found == PANGO_DIRECTION_RTL ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
        autoDirection = false;
    }
    if (pango_context_get_base_dir(context) != direction) {
        pango_context_set_base_dir(context, direction);
    }
    GObjectPtr<PangoLayout> layout(pango_layout_new(context));
    layoutsMade.fetch_add(1, std::memory_order_relaxed);
    PangoLayout* l = layout.get();
    pango_layout_set_auto_dir(l, autoDirection);
    const Font& base = layoutFont(text);
    pango_layout_set_font_description(l, base.impl().description);
    pango_layout_set_text(l, text.string().data(), static_cast<int>(text.string().size()));
    PangoAttrList* attributes = attributeList(text, index, base);
    if (ownRun && ownRun->length > 0) {
        // A neutral attribute of its own keeps the range (the truncation token) in runs of its own even
        // where its attributes equal its neighbours'.
        PangoAttribute* attribute = pango_attr_letter_spacing_new(0);
        attribute->start_index = static_cast<guint>(index.byteOf(ownRun->location));
        attribute->end_index = static_cast<guint>(index.byteOf(ownRun->end()));
        pango_attr_list_insert_before(attributes, attribute);
    }
    pango_layout_set_attributes(l, attributes);
    pango_attr_list_unref(attributes);

    PangoAlignment alignment = PANGO_ALIGN_LEFT;
    switch (s.alignment) {
    case ParagraphStyle::Alignment::Center:
        alignment = PANGO_ALIGN_CENTER;
        break;
    case ParagraphStyle::Alignment::Right:
        alignment = PANGO_ALIGN_RIGHT;
        break;
    case ParagraphStyle::Alignment::Natural:
        alignment = !autoDirection && direction == PANGO_DIRECTION_RTL ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
        break;
    default:
        break;
    }
    pango_layout_set_alignment(l, alignment);
    pango_layout_set_justify(l, s.alignment == ParagraphStyle::Alignment::Justified);
    if (params.indentDelta != 0) {
        pango_layout_set_indent(l, static_cast<int>(std::lround(params.indentDelta * kScale)));
    }
    if (params.width > 0) {
        pango_layout_set_width(l, static_cast<int>(std::lround(params.width * kScale)));
        pango_layout_set_wrap(l, s.lineBreakMode == ParagraphStyle::LineBreakMode::CharWrap ? PANGO_WRAP_CHAR
                                 : s.lineBreakMode == ParagraphStyle::LineBreakMode::Clip   ? PANGO_WRAP_WORD
                                                                                            : PANGO_WRAP_WORD_CHAR);
        if (ellipsizeLines > 0) {
            PangoEllipsizeMode mode =
                s.lineBreakMode == ParagraphStyle::LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                : s.lineBreakMode == ParagraphStyle::LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                   : PANGO_ELLIPSIZE_END;
            pango_layout_set_ellipsize(l, mode);
            pango_layout_set_height(l, -ellipsizeLines);
        }
    }
    return layout;
}

std::string familyOf(PangoFont* font) {
    if (!font || !PANGO_IS_FC_FONT(font)) {
        return {};
    }
    FcChar8* family = nullptr;
    if (FcPatternGetString(pango_fc_font_get_pattern(PANGO_FC_FONT(font)), FC_FAMILY, 0, &family) == FcResultMatch) {
        return reinterpret_cast<const char*>(family);
    }
    return {};
}

bool hasShape(PangoItem* item) {
    for (GSList* a = item->analysis.extra_attrs; a; a = a->next) {
        if (static_cast<PangoAttribute*>(a->data)->klass->type == PANGO_ATTR_SHAPE) {
            return true;
        }
    }
    return false;
}

// A line as Pango laid it out, before lines are stacked.
struct RawLine {
    TextLine line;
    bool paragraphStart = false;
};

RawLine readLine(PangoLayoutIter* iter, const TextIndex& index) {
    RawLine raw;
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    int baseline = pango_layout_iter_get_baseline(iter);
    TextLine& out = raw.line;
    out.range = index.rangeOfBytes(static_cast<size_t>(line->start_index), static_cast<size_t>(line->length));
    out.origin.x = logical.x / kScale;
    out.ascent = (baseline - logical.y) / kScale;
    out.descent = (logical.y + logical.height - baseline) / kScale;
    out.width = logical.width / kScale;
    raw.paragraphStart = line->is_paragraph_start;
    double x = 0;
    for (GSList* r = line->runs; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        TextRun item;
        item.range = index.rangeOfBytes(static_cast<size_t>(run->item->offset), static_cast<size_t>(run->item->length));
        item.fontFamily = familyOf(run->item->analysis.font);
        item.isAttachment = hasShape(run->item);
        item.isTruncationToken = (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) != 0;
        item.x = x;
        PangoGlyphString* glyphs = run->glyphs;
        item.glyphs.reserve(static_cast<size_t>(glyphs->num_glyphs));
        item.positions.reserve(static_cast<size_t>(glyphs->num_glyphs));
        double advance = 0;
        for (int g = 0; g < glyphs->num_glyphs; ++g) {
            const PangoGlyphInfo& info = glyphs->glyphs[g];
            item.glyphs.push_back(info.glyph);
            item.positions.push_back(
                {x + (advance + info.geometry.x_offset) / kScale, (info.geometry.y_offset - run->y_offset) / kScale});
            advance += info.geometry.width;
        }
        item.width = advance / kScale;
        x += item.width;
        if (run->item->analysis.font) {
            PangoFontMetrics* metrics = pango_font_get_metrics(run->item->analysis.font, nullptr);
            if (metrics) {
                double gap = (pango_font_metrics_get_height(metrics) - pango_font_metrics_get_ascent(metrics) -
                              pango_font_metrics_get_descent(metrics)) /
                             kScale;
                out.leading = std::max(out.leading, gap);
                pango_font_metrics_unref(metrics);
            }
        }
        out.truncated = out.truncated || item.isTruncationToken;
        out.runs.push_back(std::move(item));
    }
    // Run positions are relative to the line's left edge, which is where the origin stands.
    return raw;
}

std::vector<RawLine> readLines(PangoLayout* layout, const TextIndex& index, size_t limit) {
    std::vector<RawLine> lines;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        lines.push_back(readLine(iter, index));
        if (limit > 0 && lines.size() >= limit) {
            break;
        }
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    // A line's range takes in the line break after it, as the platform counts it.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        Range& range = lines[i].line.range;
        size_t next = lines[i + 1].line.range.location;
        if (next > range.end()) {
            range.length = next - range.location;
        }
    }
    if (limit == 0 && !lines.empty() && lines.back().line.range.end() < index.length()) {
        Range& range = lines.back().line.range;
        range.length = index.length() - range.location;
    }
    return lines;
}

// Stacks the lines: line heights, spacing and paragraph spacing as the paragraph style asks; extra height
// stands above a line. Answers the bottom of each line.
std::vector<double> stackLines(std::vector<RawLine>& lines, const Params& params) {
    const auto& s = params.style;
    std::vector<double> bottoms;
    double y = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        TextLine& line = lines[i].line;
        if (i > 0) {
            y += s.lineSpacing;
            if (lines[i].paragraphStart) {
                y += s.paragraphSpacing + s.paragraphSpacingBefore;
            }
        }
        double natural = line.ascent + line.descent + line.leading;
        double height = natural * (s.lineHeightMultiple > 0 ? s.lineHeightMultiple : 1);
        if (s.minimumLineHeight > 0) {
            height = std::max(height, s.minimumLineHeight);
        }
        if (s.maximumLineHeight > 0) {
            height = std::min(height, s.maximumLineHeight);
        }
        line.origin.y = y + height - line.descent - line.leading;
        y += height;
        bottoms.push_back(y);
    }
    return bottoms;
}

// The indent Pango gives a line over the base indent: the first line of a paragraph or the others.
double lineIndentOf(const Params& params, bool paragraphStart) {
    return paragraphStart ? std::max(0.0, params.indentDelta) : std::max(0.0, -params.indentDelta);
}

AttributedString defaultToken(const AttributedString& text, size_t lastShown) {
    TextAttributes attributes = text.attributesAt(lastShown).value_or(TextAttributes{});
    attributes.attachment.reset();
    attributes.link.reset();
    return AttributedString(kEllipsis, attributes);
}

bool isWhiteSpace(const std::string& text, size_t byte) {
    char c = text[byte];
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The truncated last line: the line's text with the token cut into it so that the whole fits the width.
struct Truncation {
    AttributedString text;
    std::vector<TokenPiece> pieces;
    Range shown;
    // Where the token stands in `text`.
    Range token;
};

Truncation truncateLine(const AttributedString& text, Range lineRange, const AttributedString& token,
                        const Params& params, double width) {
    // The line's own text without the white space it ends in.
    AttributedString line = text.substring(lineRange);
    {
        TextIndex index(line.string());
        size_t end = line.string().size();
        while (end > 0 && isWhiteSpace(line.string(), end - 1)) {
            --end;
        }
        line = line.substring(Range{0, index.unitOf(end)});
    }
    // Cut points: caret positions of the line's text.
    TextIndex lineIndex(line.string());
    std::vector<size_t> cuts;
    {
        Params single = params;
        single.width = -1;
        single.indentDelta = 0;
        auto layout = makeLayout(line, lineIndex, single, 0);
        int count = 0;
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout.get(), &count);
        const char* begin = line.string().data();
        const char* p = begin;
        for (int i = 0; i < count; ++i) {
            if (attrs[i].is_cursor_position) {
                cuts.push_back(lineIndex.unitOf(static_cast<size_t>(p - begin)));
            }
            if (i + 1 < count) {
                p = g_utf8_next_char(p);
            }
        }
    }
    if (cuts.empty() || cuts.back() != line.length()) {
        cuts.push_back(line.length());
    }
    auto mode = params.style.lineBreakMode;
    auto make = [&](size_t left, size_t right) {
        // The line's first `left` units, the token, then the line from `right` on.
        Truncation t;
        t.text = line.substring(Range{0, left});
        if (left > 0) {
            t.pieces.push_back({0, left, lineRange.location, false});
        }
        t.token = Range{t.text.length(), token.length()};
        t.pieces.push_back({t.text.length(), token.length(), 0, true});
        t.text.append(token);
        if (right < line.length()) {
            t.pieces.push_back({t.text.length(), line.length() - right, lineRange.location + right, false});
            t.text.append(line.substring(Range{right, line.length() - right}));
        }
        size_t from = left > 0 ? 0 : right;
        size_t to = right < line.length() ? line.length() : left;
        t.shown = Range{lineRange.location + from, to > from ? to - from : 0};
        return t;
    };
    Params single = params;
    single.width = -1;
    single.indentDelta = 0;
    auto fits = [&](const Truncation& t) {
        TextIndex index(t.text.string());
        auto layout = makeLayout(t.text, index, single, 0, t.token);
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        return logical.width / kScale <= width + 1e-6;
    };
    // Keeping k cut positions' worth of text; the largest k that fits (0 keeps the token alone).
    size_t m = cuts.size() - 1;
    auto candidate = [&](size_t k) {
        switch (mode) {
        case ParagraphStyle::LineBreakMode::TruncateHead:
            return make(0, cuts[m - k]);
        case ParagraphStyle::LineBreakMode::TruncateMiddle: {
            size_t left = (k + 1) / 2;
            size_t right = k / 2;
            return make(cuts[left], cuts[m - right]);
        }
        default:
            return make(cuts[k], line.length());
        }
    };
    Truncation whole = make(line.length(), line.length());
    if (fits(whole)) {
        return whole;
    }
    size_t low = 0;
    size_t high = m; // `high` itself does not fit (that is the whole line)
    while (high - low > 1) {
        size_t mid = (low + high) / 2;
        if (fits(candidate(mid))) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return candidate(low);
}

// Both Pango layouts of a result, made again on the calling thread.
struct Built {
    TextIndex index;
    Params params;
    GObjectPtr<PangoLayout> main;
    std::optional<TextIndex> tokenIndex;
    GObjectPtr<PangoLayout> token;
};

// Replaces the last of the lines by the same line cut to `width` with the token, laid out on its own, and
// records in the result how to make that line again.
void replaceWithTokenLine(TextLayout::Result& result, std::vector<RawLine>& lines, const AttributedString& text,
                          const AttributedString& token, const Params& params, double lineIndent, double width) {
    Truncation t = truncateLine(text, lines.back().line.range, token, params, width);
    TextIndex tokenIndex(t.text.string());
    Params tokenParams = params;
    tokenParams.indentDelta = 0;
    tokenParams.width = params.width - lineIndent;
    auto tokenLayout = makeLayout(t.text, tokenIndex, tokenParams, 0, t.token);
    RawLine raw = readLines(tokenLayout.get(), tokenIndex, 1).front();
    raw.line.origin.x += params.baseIndent + lineIndent;
    raw.paragraphStart = lines.back().paragraphStart;
    raw.line.range = t.shown;
    raw.line.truncated = true;
    for (auto& run : raw.line.runs) {
        // Runs map back to the original text; the token's runs stand at the end of what is shown.
        for (const auto& piece : t.pieces) {
            if (run.range.location >= piece.lineStart && run.range.location < piece.lineStart + piece.length) {
                if (piece.isToken) {
                    run.isTruncationToken = true;
                    run.range = Range{t.shown.end(), 0};
                } else {
                    run.range.location = run.range.location - piece.lineStart + piece.sourceStart;
                }
                break;
            }
        }
    }
    lines.back() = std::move(raw);
    result.tokenLine = std::move(t.text);
    result.tokenLineIndent = lineIndent;
    result.tokenRange = t.token;
    result.tokenPieces = std::move(t.pieces);
    result.truncated = true;
}

// Moves the lines into the result with the used size and the unknown glyphs of what is shown.
void finishResult(TextLayout::Result& result, std::vector<RawLine>& lines, const std::vector<double>& bottoms,
                  const Params& params) {
    result.mainLines = result.tokenLine ? lines.size() - 1 : lines.size();
    // Alignment offsets are not part of the used width: it is the widest line with its indent.
    double width = 0;
    for (auto& raw : lines) {
        width = std::max(width, params.baseIndent + lineIndentOf(params, raw.paragraphStart) + raw.line.width);
        // Characters no font has, counted as Pango counts them, over the lines shown.
        for (const auto& run : raw.line.runs) {
            for (uint32_t glyph : run.glyphs) {
                result.unknownGlyphs += (glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0;
            }
        }
        result.lines.push_back(std::move(raw.line));
    }
    result.used = Size(width, bottoms.empty() || result.lines.empty() ? 0 : bottoms[result.lines.size() - 1]);
}

// One line that never wraps (its line breaks already stand as spaces), cut at the request's width.
TextLayout::Result computeSingleLine(const TextLayout::Request& request) {
    TextLayout::Result result;
    const AttributedString& text = request.text;
    if (text.length() == 0) {
        return result;
    }
    TextIndex index(text.string());
    Params params = paramsFor(text, request.constraint);
    auto layout = makeLayout(text, index, params, 0);
    std::vector<RawLine> lines = readLines(layout.get(), index, 1);
    lines.front().line.range = Range{0, text.length()};
    if (request.token && lines.front().line.width > *request.lineWidth + 1e-6) {
        params.style.lineBreakMode = ParagraphStyle::LineBreakMode::TruncateTail;
        replaceWithTokenLine(result, lines, text, *request.token, params, 0, *request.lineWidth);
    }
    std::vector<double> bottoms = stackLines(lines, params);
    finishResult(result, lines, bottoms, params);
    return result;
}

TextLayout::Result compute(const TextLayout::Request& request) {
    if (request.lineWidth) {
        return computeSingleLine(request);
    }
    TextLayout::Result result;
    const AttributedString& text = request.text;
    if (text.length() == 0) {
        // No text has no lines and no size, as the platform measures it.
        return result;
    }
    TextIndex index(text.string());
    Params params = paramsFor(text, request.constraint);
    bool truncating = isTruncating(params.style.lineBreakMode) && params.width > 0;
    bool heightBounded = bounded(request.constraint.height);
    // Pango's own ellipsis serves the default token when only a line limit applies.
    int ellipsize = truncating && !request.token && request.maximumLines > 0 && !heightBounded
                        ? static_cast<int>(request.maximumLines)
                        : 0;
    auto layout = makeLayout(text, index, params, ellipsize);
    std::vector<RawLine> lines = readLines(layout.get(), index, 0);
    if (ellipsize > 0 && lines.size() > request.maximumLines) {
        // Several paragraphs: Pango limits lines per paragraph, so the limit is applied here instead.
        ellipsize = 0;
        layout = makeLayout(text, index, params, 0);
        lines = readLines(layout.get(), index, 0);
    }
    for (auto& raw : lines) {
        raw.line.origin.x += params.baseIndent;
    }
    result.truncated = ellipsize > 0 && pango_layout_is_ellipsized(layout.get());
    std::vector<double> bottoms = stackLines(lines, params);
    size_t limit = request.maximumLines > 0 ? request.maximumLines : lines.size();
    if (heightBounded) {
        size_t fit = 0;
        while (fit < bottoms.size() && bottoms[fit] <= request.constraint.height + 1e-6) {
            ++fit;
        }
        limit = std::min(limit, fit);
    }
    result.ellipsizeLines = ellipsize;
    if (limit < lines.size()) {
        lines.resize(limit);
        if (truncating && limit > 0) {
            const TextLine& last = lines.back().line;
            AttributedString token =
                request.token ? *request.token : defaultToken(text, last.range.end() > 0 ? last.range.end() - 1 : 0);
            double lineIndent = lineIndentOf(params, lines.back().paragraphStart);
            replaceWithTokenLine(result, lines, text, token, params, lineIndent, params.width - lineIndent);
            bottoms = stackLines(lines, params);
        }
    }
    finishResult(result, lines, bottoms, params);
    return result;
}

Built rebuild(const TextLayout::Request& request, const TextLayout::Result& result) {
    Built built{TextIndex(request.text.string()), paramsFor(request.text, request.constraint), {}, std::nullopt, {}};
    built.main = makeLayout(request.text, built.index, built.params, result.ellipsizeLines);
    if (result.tokenLine) {
        built.tokenIndex.emplace(result.tokenLine->string());
        Params tokenParams = built.params;
        tokenParams.indentDelta = 0;
        tokenParams.width = built.params.width - result.tokenLineIndent;
        built.token = makeLayout(*result.tokenLine, *built.tokenIndex, tokenParams, 0, result.tokenRange);
    }
    return built;
}

// The Pango line of result line i.
PangoLayoutLine* pangoLine(const Built& built, const TextLayout::Result& result, size_t i) {
    if (i >= result.mainLines && built.token.get()) {
        return pango_layout_get_line_readonly(built.token.get(), 0);
    }
    return pango_layout_get_line_readonly(built.main.get(), static_cast<int>(i));
}

// The key of a request: every input that changes the result, as bytes.
class KeyWriter {
public:
    void bytes(const void* data, size_t size) { key_.append(static_cast<const char*>(data), size); }
    void number(double value) { bytes(&value, sizeof value); }
    void count(size_t value) { bytes(&value, sizeof value); }
    void text(const std::string& value) {
        count(value.size());
        key_ += value;
    }
    void color(const std::optional<Color>& c) {
        if (!c) {
            key_ += 'n';
            return;
        }
        key_ += static_cast<char>('0' + static_cast<int>(c->space()));
        for (double v : c->rgba()) {
            number(v);
        }
        const void* pattern = c->patternImage().get();
        bytes(&pattern, sizeof pattern);
    }
    template <typename T> void optionalNumber(const std::optional<T>& value) {
        key_ += value ? 'y' : 'n';
        if (value) {
            number(static_cast<double>(*value));
        }
    }
    void attributed(const AttributedString& s) {
        text(s.string());
        for (const auto& run : s.runs()) {
            count(run.range.location);
            count(run.range.length);
            const auto& a = run.attributes;
            if (a.font) {
                text(a.font->impl().key());
            } else {
                key_ += 'n';
            }
            color(a.foregroundColor);
            color(a.backgroundColor);
            optionalNumber(a.kern);
            optionalNumber(a.underlineStyle);
            color(a.underlineColor);
            optionalNumber(a.strikethroughStyle);
            color(a.strikethroughColor);
            optionalNumber(a.obliqueness);
            optionalNumber(a.baselineOffset);
            key_ += a.link ? 'y' : 'n';
            if (a.attachment) {
                key_ += 'a';
                number(a.attachment->size.width);
                number(a.attachment->size.height);
                number(a.attachment->baselineOffset);
            }
            if (a.paragraphStyle) {
                const auto& p = *a.paragraphStyle;
                key_ += 'p';
                int modes[3] = {static_cast<int>(p.alignment), static_cast<int>(p.lineBreakMode),
                                static_cast<int>(p.baseWritingDirection)};
                bytes(modes, sizeof modes);
                for (double v :
                     {p.lineSpacing, p.paragraphSpacing, p.paragraphSpacingBefore, p.minimumLineHeight,
                      p.maximumLineHeight, p.lineHeightMultiple, p.firstLineHeadIndent, p.headIndent, p.tailIndent}) {
                    number(v);
                }
            }
        }
    }
    std::string take() { return std::move(key_); }

private:
    std::string key_;
};

std::string keyOf(const TextLayout::Request& request) {
    KeyWriter writer;
    writer.attributed(request.text);
    writer.number(request.constraint.width);
    writer.number(request.constraint.height);
    writer.count(request.maximumLines);
    if (request.token) {
        writer.bytes("t", 1);
        writer.attributed(*request.token);
    }
    if (request.lineWidth) {
        writer.bytes("w", 1);
        writer.number(*request.lineWidth);
    }
    // Links do not change a layout but the key keeps their texts apart only by presence; the system family
    // changes what unset fonts mean.
    writer.text(Font::systemFamily());
    return writer.take();
}

// The bounded measurement cache, least recently used entries dropped first. Results are immutable and
// shared; a change of the font configuration empties it.
class MeasurementCache {
public:
    std::shared_ptr<const TextLayout::Result> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        checkGeneration();
        auto found = map_.find(key);
        if (found == map_.end()) {
            return nullptr;
        }
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }

    void insert(const std::string& key, std::shared_ptr<const TextLayout::Result> result, uint64_t generation) {
        std::lock_guard lock(mutex_);
        checkGeneration();
        if (generation != generation_ || capacity_ == 0 || map_.count(key)) {
            return;
        }
        order_.emplace_front(key, std::move(result));
        map_.emplace(order_.front().first, order_.begin());
        trim();
    }

    void setCapacity(size_t capacity) {
        std::lock_guard lock(mutex_);
        capacity_ = capacity;
        trim();
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        checkGeneration();
        return map_.size();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        map_.clear();
        order_.clear();
    }

private:
    using Entry = std::pair<std::string, std::shared_ptr<const TextLayout::Result>>;

    void checkGeneration() {
        uint64_t current = FontRegistry::generation();
        if (current != generation_) {
            map_.clear();
            order_.clear();
            generation_ = current;
        }
    }

    void trim() {
        while (map_.size() > capacity_) {
            map_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    std::mutex mutex_;
    size_t capacity_ = kDefaultCacheCapacity;
    uint64_t generation_ = 0;
    std::list<Entry> order_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> map_;
};

MeasurementCache& cache() {
    static Immortal<MeasurementCache> instance;
    return instance.get();
}

// The UTF-16 index in the original text of an index into the truncated line's text.
size_t sourceIndex(const TextLayout::Result& result, size_t lineIndex) {
    for (const auto& piece : result.tokenPieces) {
        if (lineIndex < piece.lineStart + piece.length || &piece == &result.tokenPieces.back()) {
            if (piece.isToken) {
                return result.lines.back().range.end();
            }
            return piece.sourceStart + std::min(lineIndex - std::min(lineIndex, piece.lineStart), piece.length);
        }
    }
    return result.lines.back().range.end();
}

} // namespace

TextLayout::TextLayout(const AttributedString& text, Size constraint, size_t maximumLines,
                       std::optional<AttributedString> truncationToken)
    : TextLayout(std::make_shared<const Request>(
          Request{text, constraint, maximumLines, std::move(truncationToken), std::nullopt})) {}

TextLayout TextLayout::truncatedLine(const AttributedString& text, double width, const AttributedString& token) {
    // A line break has nowhere to go in a single line; each becomes a space of the same UTF-16 length,
    // so that the attribute ranges still fit.
    std::string flat;
    flat.reserve(text.string().size());
    const std::string& source = text.string();
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\n' || source[i] == '\r') {
            flat += ' ';
        } else if (source.compare(i, 3, "\xE2\x80\xA8") == 0 || source.compare(i, 3, "\xE2\x80\xA9") == 0) {
            flat += ' ';
            i += 2;
        } else {
            flat += source[i];
        }
    }
    AttributedString line(std::move(flat));
    for (const auto& run : text.runs()) {
        line.setAttributes(run.attributes, run.range);
    }
    return TextLayout(
        std::make_shared<const Request>(Request{std::move(line), Size(kUnbounded, kUnbounded), 1, token, width}));
}

TextLayout::TextLayout(std::shared_ptr<const Request> request) {
    std::string key = keyOf(*request);
    auto found = cache().find(key);
    if (!found) {
        uint64_t generation = FontRegistry::generation();
        found = std::make_shared<const Result>(compute(*request));
        cache().insert(key, found, generation);
    }
    request_ = std::move(request);
    result_ = std::move(found);
}

Size TextLayout::usedSize() const {
    return result_->used;
}
const std::vector<TextLine>& TextLayout::lines() const {
    return result_->lines;
}
bool TextLayout::isTruncated() const {
    return result_->truncated;
}
int TextLayout::unknownGlyphCount() const {
    return result_->unknownGlyphs;
}

namespace {

// Draws result line i of the built layouts with its origin at (x, baseline).
void drawBuiltLine(BitmapContext& context, const Built& built, const TextLayout::Request& request,
                   const TextLayout::Result& result, size_t i, double x, double baseline, bool strikethrough,
                   const std::function<void(size_t run)>& afterRun) {
    const TextLine& line = result.lines[i];
    PangoLayoutLine* pango = pangoLine(built, result, i);
    if (!pango) {
        return;
    }
    bool isTokenLine = i >= result.mainLines && built.token.get();
    const std::string& text = isTokenLine ? result.tokenLine->string() : request.text.string();
    const TextIndex& index = isTokenLine ? *built.tokenIndex : built.index;
    const AttributedString& attributed = isTokenLine ? *result.tokenLine : request.text;
    size_t runIndex = 0;
    for (GSList* r = pango->runs; r; r = r->next, ++runIndex) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        double width = pango_glyph_string_get_width(run->glyphs) / kScale;
        size_t at = index.unitOf(static_cast<size_t>(run->item->offset));
        TextAttributes attributes = attributed.attributesAt(at).value_or(TextAttributes{});
        internal::TextRunStyle style;
        style.foreground = attributes.foregroundColor.value_or(Color::deviceGrey(0, 1));
        style.background = attributes.backgroundColor;
        double slant = attributes.obliqueness.value_or(0);
        if (attributes.font) {
            slant += attributes.font->matrix()[2];
        }
        style.slant = slant;
        style.underlineStyle = attributes.underlineStyle.value_or(0);
        style.underlineColor = attributes.underlineColor;
        style.strikethroughStyle = strikethrough ? attributes.strikethroughStyle.value_or(0) : 0;
        style.strikethroughColor = attributes.strikethroughColor;
        style.isAttachment = hasShape(run->item);
        internal::drawGlyphRun(context, text.c_str(), run, x, baseline, width, line.ascent, line.descent, style);
        x += width;
        if (afterRun) {
            afterRun(runIndex);
        }
    }
}

} // namespace

void TextLayout::draw(BitmapContext& context, Point origin) const {
    if (result_->lines.empty()) {
        return;
    }
    Built built = rebuild(*request_, *result_);
    for (size_t i = 0; i < result_->lines.size(); ++i) {
        const TextLine& line = result_->lines[i];
        drawBuiltLine(context, built, *request_, *result_, i, origin.x + line.origin.x, origin.y + line.origin.y, true,
                      nullptr);
    }
}

void TextLayout::drawLine(BitmapContext& context, size_t line, Point origin,
                          const std::function<void(size_t run)>& afterRun) const {
    if (line >= result_->lines.size()) {
        return;
    }
    Built built = rebuild(*request_, *result_);
    drawBuiltLine(context, built, *request_, *result_, line, origin.x, origin.y, false, afterRun);
}

size_t TextLayout::characterIndexAtPoint(Point point) const {
    const auto& lines = result_->lines;
    if (lines.empty()) {
        return 0;
    }
    size_t i = 0;
    while (i + 1 < lines.size() && point.y > lines[i].origin.y + lines[i].descent + lines[i].leading) {
        ++i;
    }
    const TextLine& line = lines[i];
    Built built = rebuild(*request_, *result_);
    PangoLayoutLine* pango = pangoLine(built, *result_, i);
    bool isTokenLine = i >= result_->mainLines && built.token.get();
    const std::string& text = isTokenLine ? result_->tokenLine->string() : request_->text.string();
    const TextIndex& index = isTokenLine ? *built.tokenIndex : built.index;
    int byte = 0;
    int trailing = 0;
    pango_layout_line_x_to_index(pango, static_cast<int>(std::lround((point.x - line.origin.x) * kScale)), &byte,
                                 &trailing);
    const char* p = text.c_str() + byte;
    for (int t = 0; t < trailing && *p; ++t) {
        p = g_utf8_next_char(p);
    }
    size_t unit = index.unitOf(static_cast<size_t>(p - text.c_str()));
    if (isTokenLine) {
        unit = sourceIndex(*result_, unit);
    }
    // A caret past a line's end stands before its line break, not after it.
    if (unit > line.range.location && unit == line.range.end() && i + 1 < lines.size()) {
        const std::string& source = request_->text.string();
        size_t lastByte = built.index.byteOf(unit - 1);
        if (lastByte < source.size() && (source[lastByte] == '\n' || source[lastByte] == ' ')) {
            --unit;
        }
    }
    return unit;
}

Point TextLayout::pointForCharacterIndex(size_t index) const {
    const auto& lines = result_->lines;
    if (lines.empty()) {
        return {};
    }
    size_t i = 0;
    while (i + 1 < lines.size() && index >= lines[i].range.end()) {
        ++i;
    }
    const TextLine& line = lines[i];
    Built built = rebuild(*request_, *result_);
    PangoLayoutLine* pango = pangoLine(built, *result_, i);
    bool isTokenLine = i >= result_->mainLines && built.token.get();
    size_t byte = 0;
    if (isTokenLine) {
        size_t lineUnit = result_->tokenLine->length();
        for (const auto& piece : result_->tokenPieces) {
            if (!piece.isToken && index >= piece.sourceStart && index <= piece.sourceStart + piece.length) {
                lineUnit = piece.lineStart + (index - piece.sourceStart);
                break;
            }
        }
        byte = built.tokenIndex->byteOf(lineUnit);
    } else {
        byte = built.index.byteOf(index);
    }
    int x = 0;
    pango_layout_line_index_to_x(pango, static_cast<int>(byte), FALSE, &x);
    return {line.origin.x + x / kScale, line.origin.y};
}

void TextLayout::setCacheCapacity(size_t entries) {
    cache().setCapacity(entries);
}
size_t TextLayout::cacheSize() {
    return cache().size();
}
void TextLayout::clearCache() {
    cache().clear();
}
uint64_t TextLayout::pangoLayoutsMade() {
    return layoutsMade.load();
}

} // namespace platform
