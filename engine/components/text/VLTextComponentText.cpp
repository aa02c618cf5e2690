// The "text" component's text: the attributed texts of both paths, the text storage, the measure block
// with the system version's height rules, and drawing line by line with the truncated last line and the
// line-through.
#include "engine/components/text/VLTextComponent.h"

#include "engine/component/base/VLFlexValue.h"
#include "engine/component/convert/VLConvertConstants.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Device.h"
#include "platform/graphics/BitmapContext.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

using platform::AttributedString;
using platform::ParagraphStyle;
using platform::TextLayout;
using platform::Value;

constexpr double kUnbounded = TextLayout::kUnbounded;
constexpr const char* kEllipsis = "\xE2\x80\xA6";

Value colorValue(const std::optional<platform::Color>& color) {
    return color ? Value::handle(std::make_shared<platform::Color>(*color), "UIColor") : Value();
}

std::optional<platform::Color> colorOf(const Value& value) {
    if (auto color = value.asHandle<platform::Color>()) {
        return *color;
    }
    return std::nullopt;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isBelowVersion(const char* version) {
    return platform::Device::compareVersions(platform::Device::current().systemVersion(), version) < 0;
}

// The distance from a line's top to the bottom of its stacked height.
double lineBottom(const platform::TextLine& line) {
    return line.origin.y + line.descent + line.leading;
}

// The paragraph style's alignment and writing direction, as both paths set them: right to left writes
// right to left and puts left-aligned text on the right; otherwise the direction is the text's own and a
// left alignment stays the natural one.
void setDirectionAndAlignment(ParagraphStyle& style, bool rightToLeft, int textAlign) {
    if (rightToLeft) {
        style.baseWritingDirection = ParagraphStyle::Direction::RightToLeft;
        style.alignment = textAlign == static_cast<int>(VLTextAlignment::Left)
                              ? ParagraphStyle::Alignment::Right
                              : static_cast<ParagraphStyle::Alignment>(textAlign);
        return;
    }
    style.baseWritingDirection = ParagraphStyle::Direction::Natural;
    if (textAlign != static_cast<int>(VLTextAlignment::Left)) {
        style.alignment = static_cast<ParagraphStyle::Alignment>(textAlign);
    }
}

} // namespace

struct VLTextComponent::DrawState {
    std::shared_ptr<const AttributedString> text;
    bool useCoreText = true;
    unsigned lines = 0;
    float lineHeight = 0;
    bool truncationLine = false;
};

std::optional<platform::Color> VLTextComponent::chosenTextColor() const {
    std::optional<platform::Color> color, light, dark;
    {
        std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
        color = textColor_;
        light = lightSchemeTextColor_;
        dark = darkSchemeTextColor_;
    }
    auto instance = vellInstance();
    if (!instance) {
        return color;
    }
    return colorOf(instance->chooseColor(colorValue(color), colorValue(light), colorValue(dark), invertForDarkScheme(),
                                         colorSceneType()));
}

// ---- The line path's attributed text ----

std::shared_ptr<const AttributedString> VLTextComponent::ctAttributedString() {
    bool built = false;
    std::shared_ptr<const AttributedString> answer;
    {
        // The build runs under the mutex, which the component thread holds while it changes what the
        // text is made of; building asks the instance for the scheme's colour and the runtime for the font.
        std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
        if (text_.isNil()) {
            return nullptr;
        }
        if (!ctAttributedString_) {
            ctAttributedString_ = std::make_shared<const AttributedString>(buildCTAttributeString());
            built = true;
        }
        answer = ctAttributedString_;
    }
    if (built) {
        std::weak_ptr<VLComponent> weak = weak_from_this();
        VLPerformBlockOnComponentThread([weak] {
            if (auto self = weak.lock()) {
                if (auto manager = std::static_pointer_cast<VLTextComponent>(self)->componentManager()) {
                    manager->startComponentTasks();
                }
            }
        });
    }
    return answer;
}

AttributedString VLTextComponent::buildCTAttributeString() {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    std::string string;
    if (text_.isString()) {
        string = text_.string();
    } else {
        VL_LOG_ERROR("text %@ is invalid", text_);
    }
    platform::TextAttributes attributes;
    if (std::optional<platform::Color> color = chosenTextColor()) {
        attributes.foregroundColor = *color;
    }
    platform::Font font = VLUtility::fontWithSize(fontSize_, fontWeight_, 0, fontFamily_, scaleFactor(), true);
    if (fontStyle_ == 1) {
        font = font.withMatrix(platform::Font::kSlantMatrix);
    }
    attributes.font = font;
    if (textDecoration_ == static_cast<int>(VLTextDecorationType::LineThrough)) {
        attributes.strikethroughStyle = 1;
    } else if (textDecoration_ == static_cast<int>(VLTextDecorationType::Underline)) {
        attributes.underlineStyle = 1;
    }
    ParagraphStyle paragraph;
    setDirectionAndAlignment(paragraph, isDirectionRTL(), textAlign_);
    paragraph.lineBreakMode = lowercased(wordWrap_) == "anywhere" ? ParagraphStyle::LineBreakMode::CharWrap
                                                                  : ParagraphStyle::LineBreakMode::WordWrap;
    truncationLine_ = !textOverflow_.empty() && lines_ != 0 && textOverflow_ == "ellipsis";
    if (lineHeight_ != 0) {
        paragraph.minimumLineHeight = lineHeight_;
        paragraph.maximumLineHeight = lineHeight_;
    }
    // Attached whenever any of its properties differs from the default, so that a right-to-left
    // direction and "anywhere" hold for left-aligned text too.
    if (!(paragraph == ParagraphStyle())) {
        attributes.paragraphStyle = paragraph;
    }
    if (letterSpacing_ != 0) {
        attributes.kern = letterSpacing_;
    }
    return AttributedString(std::move(string), attributes);
}

// ---- The text-storage path ----

AttributedString VLTextComponent::buildAttributeString() {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    platform::TextAttributes attributes;
    if (std::optional<platform::Color> color = chosenTextColor()) {
        attributes.foregroundColor = *color;
    }
    // The font's own slant stands for italic here.
    attributes.font =
        VLUtility::fontWithSize(fontSize_, fontWeight_, static_cast<int>(fontStyle_), fontFamily_, scaleFactor());
    if (textDecoration_ == static_cast<int>(VLTextDecorationType::LineThrough)) {
        attributes.strikethroughStyle = 1;
    } else if (textDecoration_ == static_cast<int>(VLTextDecorationType::Underline)) {
        attributes.underlineStyle = 1;
    }
    ParagraphStyle paragraph;
    setDirectionAndAlignment(paragraph, isDirectionRTL(), textAlign_);
    if (lineHeight_ != 0) {
        paragraph.minimumLineHeight = lineHeight_;
        paragraph.maximumLineHeight = lineHeight_;
    }
    if (!(paragraph == ParagraphStyle())) {
        attributes.paragraphStyle = paragraph;
    }
    return AttributedString(text_.isString() ? text_.string() : std::string(), attributes);
}

std::shared_ptr<const VLTextStorage> VLTextComponent::textStorageWithWidth(double width) {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    if (textStorage_ && static_cast<float>(width) == textStorageWidth_) {
        return textStorage_;
    }
    VLTextStorage::Container container;
    const std::string wrap = lowercased(wordWrap_);
    container.lineBreakMode = wrap == "break-word" ? ParagraphStyle::LineBreakMode::WordWrap
                              : wrap == "normal"   ? ParagraphStyle::LineBreakMode::Clip
                                                   : ParagraphStyle::LineBreakMode::CharWrap;
    if (!textOverflow_.empty() && textOverflow_ == "ellipsis") {
        container.lineBreakMode = ParagraphStyle::LineBreakMode::TruncateTail;
    }
    container.maximumNumberOfLines = lines_;
    container.size = platform::Size(std::isnan(width) ? kUnbounded : width, kUnbounded);
    textStorage_ = std::make_shared<const VLTextStorage>(buildAttributeString(), container);
    textStorageWidth_ = static_cast<float>(width);
    return textStorage_;
}

// ---- Measuring (component thread) ----

VLComponent::MeasureBlock VLTextComponent::measureBlock() {
    std::weak_ptr<VLComponent> weak = weak_from_this();
    return [weak](double width, double) -> platform::Size {
        auto self = weak.lock();
        return self ? std::static_pointer_cast<VLTextComponent>(self)->measure(width) : platform::Size();
    };
}

platform::Size VLTextComponent::measure(double width) {
    VellCore::VLCoreLayoutNode* node = flexCssNode();
    if (node == nullptr) {
        return {};
    }
    const VellCore::VLCoreCSSStyle& style = node->style;
    // An unconstrained width (NaN) counts as unbounded: no minimum raises it, a maximum bounds it.
    auto clampWidth = [&](double value) {
        if (!flexIsUndefined(style.minWidth) && value < style.minWidth) {
            value = style.minWidth;
        }
        if (!flexIsUndefined(style.maxWidth) && !(value <= style.maxWidth)) {
            value = style.maxWidth;
        }
        return value;
    };
    width = clampWidth(width);
    platform::Size size;
    bool blank = false;
    if (useCoreText_) {
        size = calculateTextHeightWithWidth(width);
    } else {
        std::shared_ptr<const VLTextStorage> storage = textStorageWithWidth(width);
        size = storage->usedRect();
        blank = VLUtility::isBlankString(Value(storage->string()));
    }
    size.width = clampWidth(size.width);
    if (!flexIsUndefined(style.minHeight) && size.height < style.minHeight) {
        size.height = style.minHeight;
    }
    if (!flexIsUndefined(style.maxHeight) && size.height > style.maxHeight) {
        size.height = style.maxHeight;
    }
    if (blank) {
        size.height = 0;
    }
    return platform::Size(VLCeilPixelValue(size.width), VLCeilPixelValue(size.height));
}

platform::Size VLTextComponent::calculateTextHeightWithWidth(double width) {
    std::shared_ptr<const AttributedString> text = ctAttributedString();
    if (!text) {
        return {};
    }
    const bool bounded = std::isfinite(width);
    TextLayout bounding(*text, platform::Size(bounded ? width : kUnbounded, kUnbounded));
    const double bw = bounding.usedSize().width;
    // The italic slant leans the last glyph out of its advance; the allowance is computed in single
    // precision.
    const float allowance = fontStyle() == 1 ? fontSize() * kItalicSkew * 0.5f : 0.0f;
    const double W = std::ceil(bw + static_cast<double>(allowance));
    // The suggested size and the frame are both the layout at W. Greedy line breaking gives the same
    // lines at every width from the widest line up to the bound, so when W stays within the bound (or
    // there is none) the bounding layout is that layout: a usual measure lays the text out once.
    std::optional<TextLayout> atW;
    if (bounded && W > width) {
        atW.emplace(*text, platform::Size(W, kUnbounded));
    }
    const TextLayout& frame = atW ? *atW : bounding;
    const double h = frame.usedSize().height;
    const unsigned limit = lines();
    if (limit == 0) {
        return platform::Size(W, h);
    }
    // The frame's rectangle, ten times the suggested height, only decides which lines it holds.
    const auto& all = frame.lines();
    size_t c = 0;
    while (c < all.size() && lineBottom(all[c]) <= 10 * h + 1e-6) {
        ++c;
    }
    double sum = 0;
    double leading = 0;
    size_t n = 0;
    for (size_t i = 0; i < c && i < limit; ++i) {
        sum += all[i].ascent + all[i].descent;
        leading = all[i].leading;
        ++n;
    }
    double height = 0;
    if (isBelowVersion("10.0")) {
        height = n > 0 && n < c ? h * static_cast<double>(n) / static_cast<double>(c) : h;
    } else {
        height = sum + leading * static_cast<double>(n);
        if (!isBelowVersion("14.0") && c >= 2) {
            const double k = limit < c ? limit : static_cast<double>(c);
            height = (all[1].origin.y - all[0].origin.y) * k;
        }
    }
    return platform::Size(W, height);
}

// ---- Drawing (main thread or the drawing queue) ----

std::shared_ptr<const platform::Image> VLTextComponent::drawRect(const platform::Rect& rect) {
    if (auto context = platform::BitmapContext::current()) {
        drawTextWithContext(*context, rect, padding());
    }
    // No image: the pipeline takes the context's bitmap.
    return nullptr;
}

VLTextComponent::DrawState VLTextComponent::drawState() {
    DrawState state;
    state.useCoreText = useCoreText_;
    if (state.useCoreText) {
        state.text = ctAttributedString();
    }
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    state.lines = lines_;
    state.lineHeight = lineHeight_;
    state.truncationLine = truncationLine_;
    return state;
}

void VLTextComponent::drawTextWithContext(platform::BitmapContext& context, const platform::Rect& bounds,
                                          const platform::EdgeInsets& padding) {
    if (bounds.size.width <= 0 || bounds.size.height <= 0) {
        return;
    }
    if (_needsDrawBorder()) {
        _drawBorderWithContext(context, bounds.size);
    } else {
        std::weak_ptr<VLComponent> weak = weak_from_this();
        VLPerformBlockOnMainThread([weak] {
            if (auto self = weak.lock()) {
                self->_resetNativeBorderRadius();
            }
        });
    }
    DrawState state = drawState();
    if (!state.useCoreText) {
        // A storage dropped by a repaint is laid out again for the content width by whoever asks first.
        std::shared_ptr<const VLTextStorage> storage =
            textStorageWithWidth(bounds.size.width - padding.left - padding.right);
        storage->draw(context, {bounds.origin.x + padding.left, bounds.origin.y + padding.top});
        return;
    }
    drawLines(context, bounds, padding, state);
}

void VLTextComponent::drawLines(platform::BitmapContext& context, const platform::Rect& bounds,
                                const platform::EdgeInsets& padding, const DrawState& state) {
    if (!state.text) {
        return;
    }
    context.saveState();
    // The path is the content box, twice the bounds high: lines are laid out at its width and those that
    // fit its height are drawn. The layout is the measure's at the same width.
    const platform::Rect path(bounds.origin.x + padding.left, bounds.origin.y + padding.top,
                              bounds.size.width - padding.left - padding.right, 2 * bounds.size.height);
    TextLayout frame(*state.text, platform::Size(path.size.width, kUnbounded));
    const auto& lines = frame.lines();
    if (lines.empty()) {
        context.restoreState();
        return;
    }
    const bool fixedLineHeight = state.lineHeight != 0 && isBelowVersion("10.0");
    double firstBaseline = lines[0].origin.y;
    if (fixedLineHeight) {
        firstBaseline -= (state.lineHeight - (lines[0].ascent + lines[0].descent + lines[0].leading)) * 0.5;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const platform::TextLine& line = lines[i];
        if (lineBottom(line) > path.size.height + 1e-6) {
            break;
        }
        const double x = padding.left + line.origin.x;
        double y = padding.top + (i == 0 ? firstBaseline : line.origin.y);
        if (fixedLineHeight) {
            y = padding.top + firstBaseline + static_cast<double>(state.lineHeight * static_cast<float>(i));
        }
        const bool lastAllowed = state.lines != 0 && i + 1 >= state.lines;
        if (state.truncationLine && lastAllowed && line.range.end() < state.text->length()) {
            // What the truncated line cannot make is left undrawn. It is drawn whole, without the
            // line-through the other lines get run by run.
            if (auto truncated = buildTruncatedLineWithRuns(frame, i, *state.text, path)) {
                truncated->drawLine(context, 0, {x, y});
            }
        } else {
            drawTextWithRuns(frame, *state.text, i, context, {x, y});
        }
        if (lastAllowed) {
            break;
        }
    }
    context.restoreState();
}

void VLTextComponent::drawTextWithRuns(const TextLayout& layout, const AttributedString& text, size_t line,
                                       platform::BitmapContext& context, platform::Point lineOrigin) {
    layout.drawLine(context, line, lineOrigin, [&](size_t run) {
        const platform::TextRun& drawn = layout.lines()[line].runs[run];
        if (drawn.glyphs.empty()) {
            return;
        }
        std::optional<platform::TextAttributes> attributes = text.attributesAt(drawn.range.location);
        if (attributes && attributes->strikethroughStyle) {
            drawLineThroughWithRun(layout, text, line, run, context, lineOrigin);
        }
    });
}

void VLTextComponent::drawLineThroughWithRun(const TextLayout& layout, const AttributedString& text, size_t line,
                                             size_t run, platform::BitmapContext& context, platform::Point origin) {
    const platform::TextLine& drawn = layout.lines()[line];
    context.saveState();
    // The largest x-height among the fonts that show the line's runs (a fallback face where the text's
    // font lacks the characters).
    double xHeight = 0;
    for (const platform::TextRun& each : drawn.runs) {
        std::optional<platform::TextAttributes> attributes = text.attributesAt(each.range.location);
        if (!attributes || !attributes->font) {
            continue;
        }
        platform::Font font = *attributes->font;
        if (!each.fontFamily.empty() && each.fontFamily != font.familyName()) {
            font = platform::Font::named(each.fontFamily, font.pointSize()).value_or(font);
        }
        xHeight = std::max(xHeight, font.metrics().xHeight);
    }
    const platform::TextRun& struck = drawn.runs[run];
    const double x0 = origin.x + (struck.positions.empty() ? struck.x : struck.positions.front().x);
    const double y = origin.y - xHeight * 0.5;
    // The run's drawing leaves its foreground colour as the stroke colour, which the line takes.
    std::optional<platform::TextAttributes> attributes = text.attributesAt(struck.range.location);
    context.setStrokeColor(attributes && attributes->foregroundColor ? *attributes->foregroundColor
                                                                     : platform::Color::black());
    context.setLineWidth(1.2);
    context.beginPath();
    context.moveTo(x0, y);
    context.lineTo(x0 + struck.width, y);
    context.strokePath();
    context.restoreState();
}

std::optional<TextLayout> VLTextComponent::buildTruncatedLineWithRuns(const TextLayout& layout, size_t line,
                                                                      const AttributedString& text,
                                                                      const platform::Rect& path) {
    const platform::TextLine& last = layout.lines()[line];
    platform::TextAttributes attributes;
    if (!last.runs.empty() && text.length() > 0) {
        attributes = text.attributesAt(std::min(last.runs.back().range.location, text.length() - 1))
                         .value_or(platform::TextAttributes());
    }
    std::optional<std::string> family;
    float weight = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
        family = fontFamily_;
        weight = fontWeight_;
    }
    const double size = attributes.font ? attributes.font->pointSize() : 32 * scaleFactor();
    // A font without the slant matrix: the ellipsis stands upright even after italic text.
    attributes.font = VLUtility::fontWithSize(size, weight, 0, family, scaleFactor(), true);
    if (attributes.foregroundColor && attributes.foregroundColor->alpha() == 0) {
        attributes.foregroundColor.reset();
    }
    const AttributedString token(kEllipsis, attributes);
    platform::Range range = last.range;
    if (range.end() > text.length()) {
        range.length = range.location < text.length() ? text.length() - range.location : 0;
    }
    AttributedString source = text.substring(range);
    if (source.length() == 0) {
        source = text;
    }
    source.append(token);
    return TextLayout::truncatedLine(source, path.size.width, token);
}
