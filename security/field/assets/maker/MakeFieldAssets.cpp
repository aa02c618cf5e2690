// Makes the keyboards' embedded assets and writes them, as Base64 texts, into the C++ source named by
// the only argument: the click clip (its samples computed here), the brand picture and the key pictures
// (drawn with the platform's graphics; the backgrounds' key caps from the keyboards' own key tables).
// Run by the build, so that no binary is kept in the sources.

#include "platform/foundation/Base64.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextAttributes.h"
#include "platform/graphics/TextLayout.h"
#include "security/field/FieldAssets.h"
#include "security/field/KeyboardGeometry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace platform;

namespace {

// High byte first, the order CAF uses for its file header and chunk fields: 1 goes out as 00 01.
// Only the samples in clickClip() are written the other way round.
void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    // The shift is a signed int because the loop ends when it drops to -8; an unsigned one would
    // wrap round and never end.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// High half first, so that the eight bytes together are big-endian like the smaller fields.
void putU64(std::vector<uint8_t>& out, uint64_t v) {
    putU32(out, static_cast<uint32_t>(v >> 32));
    putU32(out, static_cast<uint32_t>(v));
}

// Copies exactly four characters and leaves out the terminator, so the tag must have at least
// four.
void putTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// A short tick: a 2.4 kHz tone under a fast exponential decay, faded in over the first 16 frames so
// that it starts without a pop; both channels alike.
std::vector<uint8_t> clickClip() {
    constexpr double kRate = 44100;
    constexpr uint32_t kFrames = 1104; // 4,416 bytes of 2 x 16-bit frames
    constexpr double kPi = 3.14159265358979323846;
    std::vector<uint8_t> caf;
    putTag(caf, "caff");
    // File version 1, then no flags.
    putU16(caf, 1);
    putU16(caf, 0);

    putTag(caf, "desc");
    // The size of the description that follows: 8 bytes of sample rate and six 4-byte fields, 8 +
    // 24 = 32. It must change if a field is added.
    putU64(caf, 32);
    uint64_t rateBits;
    const double rate = kRate;
    // The format wants the bit pattern of the double, so the bytes are copied; a cast to an
    // integer would store the number 44100 instead.
    std::memcpy(&rateBits, &rate, sizeof rateBits);
    putU64(caf, rateBits);
    putTag(caf, "lpcm");
    putU32(caf, 2);  // little-endian integers
    putU32(caf, 4);  // bytes per packet
    putU32(caf, 1);  // frames per packet
    putU32(caf, 2);  // channels
    putU32(caf, 16); // bits per channel

    putTag(caf, "data");
    // The chunk's size counts the 4-byte edit count as well as the samples: 4 + 1104 * 4 = 4420.
    putU64(caf, 4 + kFrames * 4);
    putU32(caf, 0); // edit count
    for (uint32_t i = 0; i < kFrames; ++i) {
        const double t = i / kRate;
        // Rises in a straight line from 0 at frame 0 through 0.5 at frame 8 to 1 at frame 16, and
        // stays there.
        const double fade = std::min(1.0, i / 16.0);
        // The factor 0.6 keeps every sample within about 19,660 of zero, so the conversion to 16
        // bits cannot overflow. At the last frame, some 25 ms in, the decay has brought the limit
        // down to about 38, so the clip can stop there without a fade-out.
        const double s = 0.6 * fade * std::exp(-t / 0.004) * std::sin(2 * kPi * 2400 * t);
        const auto v = static_cast<int16_t>(std::lround(s * 32767));
        for (int channel = 0; channel < 2; ++channel) {
            // Low byte first, as the format flag above declares: 0x1234 goes out as 34 12. The
            // same sample is written once per channel.
            caf.push_back(static_cast<uint8_t>(v & 0xFF));
            caf.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
        }
    }
    return caf;
}

// The brand picture: a shield with a keyhole and the words "ZEV 安全键盘" beside it, on a clear ground.
std::vector<uint8_t> logo() {
    // At scale 1 the coordinates below are pixels of the finished picture.
    auto context = BitmapContext::create(Size(1297, 257), 1);
    const Color blue = Color::rgba(0.11, 0.42, 0.85);

    Path shield;
    shield.moveTo(Point(128, 18));
    shield.lineTo(Point(224, 52));
    shield.curveTo(Point(224, 150), Point(190, 210), Point(128, 240));
    shield.curveTo(Point(66, 210), Point(32, 150), Point(32, 52));
    shield.close();
    context->setFillColor(blue);
    context->fill(shield);
    // The keyhole is painted in white over the shield, not cut out of it, so it has to come after
    // the blue fill.
    context->setFillColor(Color::white());
    context->fill(Path::oval(Rect(103, 80, 50, 50)));
    Path stem;
    stem.moveTo(Point(118, 118));
    stem.lineTo(Point(138, 118));
    stem.lineTo(Point(146, 180));
    stem.lineTo(Point(110, 180));
    stem.close();
    context->fill(stem);

    TextAttributes attributes;
    // Where the build machine lacks the named font, the system font stands in and the picture is
    // still made.
    std::optional<Font> font = Font::named("WenQuanYi Micro Hei", 150);
    attributes.font = font ? *font : Font::systemFont(150);
    attributes.foregroundColor = Color::rgba(0.25, 0.27, 0.31);
    // Unbounded in both directions, so the text is never wrapped and usedSize() gives its natural
    // size.
    TextLayout text(AttributedString("ZEV 安全键盘", attributes), Size(TextLayout::kUnbounded, TextLayout::kUnbounded),
                    1);
    const Size used = text.usedSize();
    // Starts to the right of the shield, whose edge is at x = 224, and is centred in the height by
    // halving what the text leaves free.
    text.draw(*context, Point(272, (257 - used.height) / 2));

    auto image = context->image();
    // An empty result stands for failure; main() stops when it meets one.
    return image ? image->pngData() : std::vector<uint8_t>();
}

// Key pictures. Phone pictures are drawn at 4 pixels per design point, the tablet's at 2.

constexpr double kPhonePixels = 4;
// markSize() recognises the tablet by comparing with this value, so the phone factor must stay
// different from it.
constexpr double kTabletPixels = 2;

// Turns a level of 0 to 255 into the 0 to 1 range of the colour's components, the same for red,
// green and blue.
Color grey(uint8_t level) {
    return Color::rgba(level / 255.0, level / 255.0, level / 255.0);
}

const Color kGlyph = Color::rgba(0.2, 0.2, 0.22);

// The marks on function keys: 15 design points on the phones, 22 points on the tablet's larger keys.
double markSize(double k) {
    // In pixels this gives 15 * 4 = 60 for the phones and 22 * 2 = 44 for the tablet. Any factor
    // other than the tablet's gets the phone size.
    return (k == kTabletPixels ? 22 : 15) * k;
}

// From design points to pixels: with k = 4, a key at x = 10 that is 20 wide lands at x = 40 and is
// 80 wide.
Rect times(const Rect& rect, double k) {
    return Rect(rect.origin.x * k, rect.origin.y * k, rect.size.width * k, rect.size.height * k);
}

// Gives no bytes when the context yields no image, which main() treats as a failed picture.
std::vector<uint8_t> png(const std::shared_ptr<BitmapContext>& context) {
    auto image = context->image();
    return image ? image->pngData() : std::vector<uint8_t>();
}

// The rectangle and the radius are both in pixels; callers scale them first.
void cap(BitmapContext& context, const Rect& rect, uint8_t level, double radius) {
    context.setFillColor(grey(level));
    context.fill(Path::roundedRect(rect, radius));
}

// A text centred in the rectangle; CJK texts in WenQuanYi Micro Hei, the rest in DejaVu Sans.
void glyph(BitmapContext& context, const Rect& rect, const std::string& text, double size) {
    // Judged by the first byte alone: UTF-8 lead bytes from 0xE3 up begin at U+3000, past the
    // arrows and technical signs. "完" starts with E5 and takes the CJK font, while "⌫" and "⇧"
    // start with E2 and take the other. A mixed text is drawn wholly in the font of its first
    // character.
    const bool cjk = static_cast<unsigned char>(text[0]) >= 0xE3;
    std::optional<Font> font = Font::named(cjk ? "WenQuanYi Micro Hei" : "DejaVu Sans", size);
    TextAttributes attributes;
    attributes.font = font ? *font : Font::systemFont(size);
    attributes.foregroundColor = kGlyph;
    TextLayout layout(AttributedString(text, attributes), Size(TextLayout::kUnbounded, TextLayout::kUnbounded), 1);
    const Size used = layout.usedSize();
    // The layout is drawn from its top left corner, so half of the measured size is taken off the
    // centre in each direction.
    layout.draw(context, Point(rect.midX() - used.width / 2, rect.midY() - used.height / 2));
}

// The hide key: a chevron pointing down.
void chevron(BitmapContext& context, const Rect& rect) {
    Path path;
    // The mark is sized from its key. In a 100 by 100 rectangle the line runs from (27.5, 39) down
    // to (50, 61) and up to (72.5, 39), as y grows downwards.
    const double w = rect.width() * 0.45;
    const double h = rect.height() * 0.22;
    path.moveTo(Point(rect.midX() - w / 2, rect.midY() - h / 2));
    path.lineTo(Point(rect.midX(), rect.midY() + h / 2));
    path.lineTo(Point(rect.midX() + w / 2, rect.midY() - h / 2));
    context.setStrokeColor(kGlyph);
    // The stroke grows with the key, so the mark keeps its proportions on phone and tablet
    // pictures.
    context.setLineWidth(rect.height() * 0.08);
    context.setLineCap(LineCap::Round);
    context.setLineJoin(LineJoin::Round);
    context.stroke(path);
}

// An empty text means that the key gets a plain cap. Character keys end up there, as their labels
// are added by the keyboard at run time.
std::string roleGlyph(KeyRole role) {
    switch (role) {
    case KeyRole::Delete:
        return "⌫";
    case KeyRole::Done:
        return "完成";
    case KeyRole::Shift:
        return "⇧";
    case KeyRole::ToLetters:
        return "ABC";
    case KeyRole::ToNumbers:
        return "123";
    case KeyRole::ToSymbols:
        return "#+=";
    default:
        return "";
    }
}

// A page's picture: the ground, and a cap for every key of the table with its function's mark. The
// numeric pad's toggle and the logo have pictures of their own; the hide key is a mark on the ground.
std::vector<uint8_t> background(const std::vector<KeyboardKey>& keys, int width, int height, double k) {
    // Width and height are already pixels, while the key rectangles are design points scaled by k
    // below. The tall variants use the same table as the normal ones, so they only gain ground
    // under the keys: 1128 - 1048 = 80 pixels for the numeric pad.
    auto context = BitmapContext::create(Size(width, height), 1);
    context->setFillColor(grey(fieldassets::kGroundGrey));
    context->fillRect(Rect(0, 0, width, height));
    for (const KeyboardKey& key : keys) {
        const Rect rect = times(key.rect, k);
        if (key.role == KeyRole::OrderToggle) {
            continue;
        }
        if (key.role == KeyRole::Hide) {
            chevron(*context, rect);
            continue;
        }
        // The corner radius is 5 design points, that is 20 pixels on the phones and 10 on the
        // tablet.
        cap(*context, rect, fieldassets::kCapGrey, 5 * k);
        const std::string mark = roleGlyph(key.role);
        if (!mark.empty()) {
            glyph(*context, rect, mark, markSize(k));
        }
    }
    return png(context);
}

// A whole-picture cap in one of the two greys, with an optional mark.
std::vector<uint8_t> key(int width, int height, uint8_t level, const std::string& mark, double k) {
    // The context starts out clear and is not filled, so the corners outside the rounded cap stay
    // transparent and the page's picture shows through them.
    auto context = BitmapContext::create(Size(width, height), 1);
    const Rect rect(0, 0, width, height);
    cap(*context, rect, level, 5 * k);
    if (!mark.empty()) {
        glyph(*context, rect, mark, markSize(k));
    }
    return png(context);
}

// The bubble over a pressed key: a wide head and, below it, a stem as wide as the key, on the key's side
// (left, centre or right).
std::vector<uint8_t> bubble(int side) {
    const double width = 96;
    const double height = 178;
    // The stem takes the same share of the picture as in a design of 52 by 89 points with a stem
    // of 28 by 39. In pixels it is about 51.7 wide and exactly 178 * 39 / 89 = 78 high.
    const double stemWidth = width * 28 / 52;
    const double stemHeight = height * 39 / 89;
    // A negative side puts the stem at x = 0, a positive one at about 44.3, flush with the right
    // edge, and zero at about 22.2, in the middle.
    const double stemX = side < 0 ? 0 : side > 0 ? width - stemWidth : (width - stemWidth) / 2;
    auto context = BitmapContext::create(Size(width, height), 1);
    context->setFillColor(grey(fieldassets::kCapGrey));
    // The head reaches 8 pixels into the stem, to y = 108 where the stem starts at 100, so that
    // the two shapes merge without a seam.
    context->fill(Path::roundedRect(Rect(0, 0, width, height - stemHeight + 8), 10));
    context->fill(Path::roundedRect(Rect(stemX, height - stemHeight, stemWidth, stemHeight), 0, 0, 8, 8));
    return png(context);
}

// The wide key's mark: a padlock, centred on a clear ground.
std::vector<uint8_t> lockLogo(int width, int height) {
    auto context = BitmapContext::create(Size(width, height), 1);
    // Everything is derived from the height, so the padlock keeps its shape however wide the key
    // is. For 117 pixels, h is about 82 and the body about 66 by 45.
    const double h = height * 0.7;
    const double bodyWidth = h * 0.8;
    const double bodyHeight = h * 0.55;
    // The body's lower edge lies h / 2 below the centre line. Dividing by 2.0 keeps the half pixel
    // that integer division would drop for an odd size such as 117.
    const Rect body(width / 2.0 - bodyWidth / 2, height / 2.0 + h / 2 - bodyHeight, bodyWidth, bodyHeight);
    Path shackle;
    // A half circle centred on the body's top edge. It is stroked before the body is filled, so
    // the body covers the inner ends of the line.
    shackle.addArc(Point(width / 2.0, body.minY()), bodyWidth * 0.3, M_PI, 0, true);
    context->setStrokeColor(grey(120));
    context->setLineWidth(h * 0.09);
    context->stroke(shackle);
    context->setFillColor(grey(120));
    context->fill(Path::roundedRect(body, h * 0.08));
    // The keyhole is painted in the grey of the key caps rather than cut out; it looks like a hole
    // because the padlock lies on a cap of that grey.
    context->setFillColor(grey(fieldassets::kCapGrey));
    context->fill(Path::oval(Rect(width / 2.0 - h * 0.06, body.midY() - h * 0.09, h * 0.12, h * 0.12)));
    return png(context);
}

// The numeric pad's toggle, saying which order the pad is in.
std::vector<uint8_t> toggle(const std::string& text) {
    auto context = BitmapContext::create(Size(200, 68), 1);
    const Rect rect(0, 0, 200, 68);
    // The radius is half of the height of 68, which makes both ends full half circles.
    cap(*context, rect, fieldassets::kCapGrey, 34);
    glyph(*context, rect, text, 40);
    return png(context);
}

// The tablet's pictures for one geometry.
struct TabletSizes {
    bool wide;
    int backgroundWidth, backgroundHeight;
    // Also the size of the pressed wide key, since the padlock and that picture fill the same key.
    int logoWidth, logoHeight;
    int highlightWidth, highlightHeight;
    // Shared by the shift, page and delete pictures.
    int key26Width, key26Height;
    // Used for both the "ABC" key and the pressed done key.
    int key28Width, key28Height;
};
// Pixels at 2 per point, given in the order of the fields above. The landscape values are the
// portrait ones times 4/3 with the fraction dropped: 1536 becomes 2048, and 178 becomes 237.
constexpr TabletSizes kPortrait{false, 1536, 527, 738, 117, 126, 117, 178, 117, 355, 117};
constexpr TabletSizes kLandscape{true, 2048, 702, 984, 156, 168, 156, 237, 156, 473, 156};

struct Asset {
    // Becomes the name of the function in the written source, so it has to match what
    // FieldAssets.h declares.
    const char* function;
    std::vector<uint8_t> bytes;
};

struct PictureRow {
    // The position that the row must have in the table; main() compares the two before it draws
    // anything.
    fieldassets::Picture picture;
    std::string name;
    // Drawing is put off until main() writes the row, so the order check costs no drawing.
    std::function<std::vector<uint8_t>()> draw;
};

std::vector<PictureRow> pictureRows() {
    using fieldassets::kCapGrey;
    using fieldassets::kPressedGrey;
    using fieldassets::Picture;
    // Local copies that the drawing functions capture by value, since those functions run after
    // this one has returned.
    const double p = kPhonePixels;
    const double t = kTabletPixels;
    std::vector<PictureRow> rows = {
        {Picture::PadBackground, "padBackground",
         [=] { return background(KeyboardGeometry::numberPad(), 1280, 1048, p); }},
        {Picture::PadBackgroundTall, "padBackgroundTall",
         [=] { return background(KeyboardGeometry::numberPad(), 1280, 1128, p); }},
        {Picture::PadPressedDigit, "padPressedDigit", [=] { return key(424, 223, kPressedGrey, "", p); }},
        {Picture::PadPressedDelete, "padPressedDelete", [=] { return key(424, 223, kPressedGrey, "⌫", p); }},
        {Picture::PadToggleRandom, "padToggleRandom", [] { return toggle("随机"); }},
        {Picture::PadToggleOrdered, "padToggleOrdered", [] { return toggle("顺序"); }},
        {Picture::FullLetters, "fullLetters",
         [=] { return background(KeyboardGeometry::fullLetters(), 1280, 1096, p); }},
        {Picture::FullLettersTall, "fullLettersTall",
         [=] { return background(KeyboardGeometry::fullLetters(), 1280, 1176, p); }},
        {Picture::FullNumbers, "fullNumbers",
         [=] { return background(KeyboardGeometry::fullNumbers(), 1280, 928, p); }},
        {Picture::FullNumbersTall, "fullNumbersTall",
         [=] { return background(KeyboardGeometry::fullNumbers(), 1280, 1008, p); }},
        {Picture::FullSymbols, "fullSymbols",
         [=] { return background(KeyboardGeometry::fullSymbols(), 1280, 1096, p); }},
        {Picture::FullSymbolsTall, "fullSymbolsTall",
         [=] { return background(KeyboardGeometry::fullSymbols(), 1280, 1176, p); }},
        {Picture::FullShiftOn, "fullShiftOn", [=] { return key(136, 156, kPressedGrey, "⇧", p); }},
        {Picture::FullLettersPressedDelete, "fullLettersPressedDelete",
         [=] { return key(136, 156, kPressedGrey, "⌫", p); }},
        {Picture::FullNumbersPressedDelete, "fullNumbersPressedDelete",
         [=] { return key(328, 352, kPressedGrey, "⌫", p); }},
        {Picture::FullSymbolsPressedDelete, "fullSymbolsPressedDelete",
         [=] { return key(178, 156, kPressedGrey, "⌫", p); }},
        {Picture::FullNumberPressedDigit, "fullNumberPressedDigit", [=] { return key(266, 164, kPressedGrey, "", p); }},
        {Picture::FullBubbleLeft, "fullBubbleLeft", [] { return bubble(-1); }},
        {Picture::FullBubbleCentre, "fullBubbleCentre", [] { return bubble(0); }},
        {Picture::FullBubbleRight, "fullBubbleRight", [] { return bubble(1); }},
        {Picture::FullHighlight, "fullHighlight", [] { return key(54, 76, kPressedGrey, "", 2); }},
    };
    // Ten portrait rows and then ten landscape rows follow the phone rows, so the enumeration has
    // to list the tablet's pictures in that order too. The drawing functions capture z by value,
    // which copies the whole struct; a captured reference would dangle once the loop is over.
    for (const TabletSizes& z : {kPortrait, kLandscape}) {
        const bool portrait = !z.wide;
        auto at = [portrait](Picture narrow, Picture wide) { return portrait ? narrow : wide; };
        const std::string side = portrait ? "Portrait" : "Landscape";
        // Takes side by reference, which is fine because it is called only while the rows of this
        // round are being built.
        auto name = [&side](const char* role) { return "tablet" + side + role; };
        std::vector<PictureRow> tablet = {
            {at(Picture::TabletPortraitBackground, Picture::TabletLandscapeBackground), name("Background"),
             [=] {
                 // The letter page's picture serves all three pages: the keyboard lays the "#+=",
                 // "123" and "ABC" pictures over the marks drawn here when it changes the page.
                 return background(KeyboardGeometry::tabletLetters(z.wide), z.backgroundWidth, z.backgroundHeight, t);
             }},
            {at(Picture::TabletPortraitLogo, Picture::TabletLandscapeLogo), name("Logo"),
             [=] { return lockLogo(z.logoWidth, z.logoHeight); }},
            {at(Picture::TabletPortraitHighlight, Picture::TabletLandscapeHighlight), name("Highlight"),
             [=] { return key(z.highlightWidth, z.highlightHeight, kPressedGrey, "", t); }},
            {at(Picture::TabletPortraitShiftOn, Picture::TabletLandscapeShiftOn), name("ShiftOn"),
             [=] { return key(z.key26Width, z.key26Height, kPressedGrey, "⇧", t); }},
            {at(Picture::TabletPortraitToSymbols, Picture::TabletLandscapeToSymbols), name("ToSymbols"),
             [=] { return key(z.key26Width, z.key26Height, kCapGrey, "#+=", t); }},
            {at(Picture::TabletPortraitToNumbers, Picture::TabletLandscapeToNumbers), name("ToNumbers"),
             [=] { return key(z.key26Width, z.key26Height, kCapGrey, "123", t); }},
            {at(Picture::TabletPortraitToLetters, Picture::TabletLandscapeToLetters), name("ToLetters"),
             [=] { return key(z.key28Width, z.key28Height, kCapGrey, "ABC", t); }},
            {at(Picture::TabletPortraitPressedDelete, Picture::TabletLandscapePressedDelete), name("PressedDelete"),
             [=] { return key(z.key26Width, z.key26Height, kPressedGrey, "⌫", t); }},
            {at(Picture::TabletPortraitPressedDone, Picture::TabletLandscapePressedDone), name("PressedDone"),
             [=] { return key(z.key28Width, z.key28Height, kPressedGrey, "完成", t); }},
            {at(Picture::TabletPortraitPressedWide, Picture::TabletLandscapePressedWide), name("PressedWide"),
             [=] { return key(z.logoWidth, z.logoHeight, kPressedGrey, "", t); }},
        };
        rows.insert(rows.end(), tablet.begin(), tablet.end());
    }
    return rows;
}

// The Base64 text as adjacent literals of 100 characters.
void writeLiteral(std::ofstream& out, const std::string& text) {
    // The compiler joins adjacent literals, so 250 characters are written as 100, 100 and 50.
    // Base64 has no quotes or backslashes, hence no escaping. An empty text would write no literal
    // at all, which is why main() refuses empty bytes first.
    for (size_t at = 0; at < text.size(); at += 100) {
        out << "\n    \"" << text.substr(at, 100) << "\"";
    }
}

} // namespace

// Returns 2 for a wrong call, 1 when an asset cannot be made or written, and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zev_field_assets OUTPUT.cpp\n");
        return 2;
    }
    const std::vector<Asset> assets = {{"clickSound", clickClip()}, {"logo", logo()}};
    const std::vector<PictureRow> rows = pictureRows();
    // The rows must stand in the enumeration's order, one per picture.
    if (rows.size() != static_cast<size_t>(fieldassets::Picture::Count)) {
        std::fprintf(stderr, "zev_field_assets: %zu picture rows for %d pictures\n", rows.size(),
                     static_cast<int>(fieldassets::Picture::Count));
        return 1;
    }
    // The written picture() uses the enumeration value as an index into the table, so a row out of
    // place would give a key the wrong picture without any error.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (static_cast<size_t>(rows[i].picture) != i) {
            std::fprintf(stderr, "zev_field_assets: the row of %s is out of order\n", rows[i].name.c_str());
            return 1;
        }
    }
    const std::filesystem::path path(argv[1]);
    // The text is written beside the target and renamed at the end, so a run that stops early
    // leaves an earlier output as it was.
    const std::filesystem::path partial = path.string() + ".partial";
    std::error_code error;
    // The error is not looked at here: a bare file name has no parent directory to make, and a
    // directory that is really missing shows up as a failed stream below.
    std::filesystem::create_directories(path.parent_path(), error);
    {
        // The block ends the stream's life, which flushes and closes the file before it is
        // renamed.
        std::ofstream out(partial, std::ios::trunc);
        out << "// Made by security/field/assets/maker at build time.\n"
               "#include \"security/field/FieldAssets.h\"\n\n#include <cstddef>\n\n"
               "namespace fieldassets {\n";
        for (const Asset& asset : assets) {
            if (asset.bytes.empty()) {
                std::fprintf(stderr, "zev_field_assets: %s could not be made\n", asset.function);
                return 1;
            }
            // Each asset becomes a function that returns its Base64 text as one literal.
            out << "\nconst char* " << asset.function << "() {\n    return";
            writeLiteral(out, base64Encode(asset.bytes));
            out << ";\n}\n";
        }
        out << "\nnamespace {\n\nconst char* const kPictures[] = {";
        for (const PictureRow& row : rows) {
            // Pictures are drawn one at a time, so only the bytes of the current one are held.
            const std::vector<uint8_t> bytes = row.draw();
            if (bytes.empty()) {
                std::fprintf(stderr, "zev_field_assets: %s could not be made\n", row.name.c_str());
                return 1;
            }
            out << "\n    // " << row.name;
            writeLiteral(out, base64Encode(bytes));
            // The comma ends a picture's text; without it the next picture's literals would be
            // joined to this one.
            out << ",";
        }
        out << "\n};\n\nconst char* const kPictureNames[] = {";
        // Walks the same rows again, so that a name and its picture share one index.
        for (const PictureRow& row : rows) {
            out << "\n    \"" << row.name << "\",";
        }
        // Both lookups are checked against the size of their table, so Picture::Count or any value
        // beyond it gives a null pointer or "(unknown)" instead of a read past the end.
        out << "\n};\n\n} // namespace\n\n"
               "const char* picture(Picture picture) {\n"
               "    const auto i = static_cast<size_t>(picture);\n"
               "    return i < sizeof kPictures / sizeof kPictures[0] ? kPictures[i] : nullptr;\n"
               "}\n\n"
               "const char* pictureName(Picture picture) {\n"
               "    const auto i = static_cast<size_t>(picture);\n"
               "    return i < sizeof kPictureNames / sizeof kPictureNames[0] ? kPictureNames[i] : \"(unknown)\";\n"
               "}\n";
        out << "\n} // namespace fieldassets\n";
        if (!out) {
            std::fprintf(stderr, "zev_field_assets: cannot write %s\n", partial.c_str());
            return 1;
        }
    }
    // The call sets the error anew, so nothing left over from making the directories can be taken
    // for a failed rename.
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::fprintf(stderr, "zev_field_assets: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
