// What sets the keyboards' pages apart, as one table over the four phone pages and the tablet; the
// pictures at their sizes; and a password typed on the full keyboard from the touch to the envelope and
// the screen.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/AudioPlayer.h"
#include "platform/testing/WindowSnapshot.h"
#include "security/field/KeyboardPicture.h"
#include "tests/security/KeyboardLayoutTestSupport.h"

namespace {

using fieldassets::Picture;
using layouttest::KeyboardLayoutTest;
using platform::Rect;

class KeyboardPagesTest : public KeyboardLayoutTest {};

// A page shown on a focused field: the keyboard, where its first character key and its delete key are,
// the delete key's picture view and the page's rectangles.
struct Page {
    std::shared_ptr<QuillerUITextField> field;
    std::shared_ptr<Keyboard> keyboard;
    Rect character;
    Rect del;
    std::shared_ptr<platform::ImageView> deletePicture;
    std::vector<Rect> keys;
};

TEST_F(KeyboardPagesTest, EachPageRefusesAnnouncesDeletesAndReleasesByItsRule) {
    enum class Kind { Pad, Letters, Numbers, Symbols, Tablet };
    struct Case {
        const char* name;
        Kind kind;
        const char* character;   // what its first character key types
        bool refusesOnlyAtEqual; // else at least maxLength
        bool notificationFirst;  // else the block first
        bool blockOnRefusal;
        std::vector<std::string> emptyDelete; // steps of delete on an empty value
        bool delayedRelease;
        int lastKey; // the page's last key: silent past the sounding range
        bool lastKeyClicks;
    };
    const Case cases[] = {
        {"numeric pad", Kind::Pad, "0", true, true, true, {"post "}, false, 12, false},
        {"letters", Kind::Letters, "1", false, true, true, {}, true, 41, true},
        {"numbers", Kind::Numbers, "1", true, false, false, {"block ", "post "}, false, 14, false},
        {"symbols", Kind::Symbols, "[", false, false, false, {}, true, 36, true},
        {"tablet", Kind::Tablet, "q", false, false, false, {"post "}, false, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == Kind::Tablet) {
            useTablet();
        }
        Page page;
        page.field = focusedField([&](QuillerUITextField& f) {
            f.setPasswordKeyboardType(c.kind == Kind::Pad ? 1 : 0);
            f.setMaxLength(2);
        });
        if (auto pad = keyboardOf<iphoneNumberOther>(*page.field)) {
            page = {page.field,           pad, pad->numberKeyedArr()[0], pad->numberKeyedArr()[10], pad->clearKey(),
                    pad->numberKeyedArr()};
        } else if (auto full = keyboardOf<iPhoneFullSpaceOtherStyle>(*page.field)) {
            if (c.kind == Kind::Numbers) {
                tap(*full, full->letterKeyedArr()[38]);
                page = {page.field,
                        full,
                        full->numberKeyedArr()[0],
                        full->numberKeyedArr()[10],
                        full->clearKey(),
                        full->numberKeyedArr()};
            } else if (c.kind == Kind::Symbols) {
                tap(*full, full->letterKeyedArr()[40]);
                page = {page.field,
                        full,
                        full->symbolKeyedArr()[0],
                        full->symbolKeyedArr()[32],
                        full->clearKey(),
                        full->symbolKeyedArr()};
            } else {
                page = {page.field,
                        full,
                        full->letterKeyedArr()[0],
                        full->letterKeyedArr()[37],
                        full->clearKey(),
                        full->letterKeyedArr()};
            }
        } else if (auto tablet = keyboardOf<iPadKeyboardSpaceHD>(*page.field)) {
            page = {page.field,
                    tablet,
                    tablet->letterKeyedArr()[0],
                    tablet->letterKeyedArr()[27],
                    tablet->clearKey(),
                    tablet->letterKeyedArr()};
        }
        ASSERT_TRUE(page.keyboard);
        QuillerUITextField& field = *page.field;
        const std::string ch = c.character;

        tap(*page.keyboard, page.character);
        takeSteps();
        tap(*page.keyboard, page.character);
        EXPECT_EQ(takeSteps(), c.notificationFirst ? (std::vector<std::string>{"post ●●", "block ●●"})
                                                   : (std::vector<std::string>{"block ●●", "post ●●"}));
        tap(*page.keyboard, page.character);
        EXPECT_EQ(takeSteps(), c.blockOnRefusal ? std::vector<std::string>{"block ●●"} : std::vector<std::string>{})
            << "refused at maxLength";
        EXPECT_EQ(plain(page.keyboard->keyboardValue()), ch + ch);

        // A visible text set above maxLength in code: "equal" no longer refuses.
        field.setText("●●●");
        tap(*page.keyboard, page.character);
        EXPECT_EQ(field.text(), c.refusesOnlyAtEqual ? "●●●●" : "●●●");
        EXPECT_EQ(plain(page.keyboard->keyboardValue()), c.refusesOnlyAtEqual ? ch + ch + ch : ch + ch);

        field.clear();
        takeSteps();
        tap(*page.keyboard, page.del);
        EXPECT_EQ(takeSteps(), c.emptyDelete) << "delete on an empty value";

        // The delete key's pressed picture, while touched and after the release (once the earlier keys'
        // delayed releases, which clear it too, have run).
        advanceBy(0.3);
        press(*page.keyboard, page.del);
        EXPECT_TRUE(page.deletePicture->image());
        lift();
        if (c.delayedRelease) {
            EXPECT_TRUE(page.deletePicture->image()) << "kept for 0.2 s";
            advanceBy(0.19);
            EXPECT_TRUE(page.deletePicture->image());
            advanceBy(0.02);
        }
        EXPECT_FALSE(page.deletePicture->image());

        // Every key up to the sounding range's end clicks on touch began; the pad's toggle and the
        // number page's hide do not.
        ASSERT_EQ(page.keys.size(), static_cast<size_t>(c.lastKey) + 1);
        platform::AudioPlayer::clearRecords();
        tap(*page.keyboard, page.del);
        tap(*page.keyboard, page.keys.back());
        EXPECT_EQ(platform::AudioPlayer::playbacks().size(), c.lastKeyClicks ? 2u : 1u);
        field.removeFromSuperview();
        advanceBy(0.5);
        platform::Device::current().setIdiom(platform::Device::Idiom::Phone);
        platform::Screen::main().setBounds({375, 812});
    }
}

TEST_F(KeyboardPagesTest, PicturesDecodeAtTheirSizesAndAFailedOneLeavesItsViewEmpty) {
    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {
        {1280, 1048}, {1280, 1128}, {424, 223},  {424, 223},   {200, 68},    {200, 68},    // pad
        {1280, 1096}, {1280, 1176}, {1280, 928}, {1280, 1008}, {1280, 1096}, {1280, 1176}, // full backgrounds
        {136, 156},   {136, 156},   {328, 352},  {178, 156},   {266, 164},                 // shift, deletes, digit
        {96, 178},    {96, 178},    {96, 178},   {54, 76},                                 // bubbles, highlight
        {1536, 527},  {738, 117},   {126, 117},  {178, 117},   {178, 117},   {178, 117},
        {355, 117},                             // tablet, portrait
        {178, 117},   {355, 117},   {738, 117}, //
        {2048, 702},  {984, 156},   {168, 156},  {237, 156},   {237, 156},   {237, 156},
        {473, 156},                             // landscape
        {237, 156},   {473, 156},   {984, 156}, //
    };
    ASSERT_EQ(std::size(sizes), static_cast<size_t>(Picture::Count));
    for (int i = 0; i < static_cast<int>(Picture::Count); ++i) {
        const auto picture = static_cast<Picture>(i);
        SCOPED_TRACE(fieldassets::pictureName(picture));
        auto image = KeyboardPicture::make(picture);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), sizes[i].width);
        EXPECT_EQ(image->pixelHeight(), sizes[i].height);
    }
    EXPECT_TRUE(logLines.empty());
    EXPECT_FALSE(KeyboardPicture::decode("bm90IGEgcGljdHVyZQ==", "broken"));
    EXPECT_FALSE(KeyboardPicture::decode("abc", "cut"));
    EXPECT_FALSE(KeyboardPicture::decode(nullptr, "missing"));
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            "The keyboard picture \"broken\" could not be decoded; its view stays empty.",
                            "The keyboard picture \"cut\" could not be decoded; its view stays empty.",
                            "The keyboard picture \"missing\" could not be decoded; its view stays empty.",
                        }));
}

TEST_F(KeyboardPagesTest, APasswordTypedOnTheFullKeyboardReachesTheEnvelopeAndTheScreen) {
    const std::string stamp = "20240102153000";
    auto field = focusedField([&](QuillerUITextField& f) { f.setTimestamp(stamp); });
    auto full = keyboardOf<iPhoneFullSpaceOtherStyle>(*field);
    ASSERT_TRUE(full);
    tap(*full, full->letterKeyedArr()[static_cast<size_t>(tagOf(*full, "a"))]);
    tap(*full, full->letterKeyedArr()[static_cast<size_t>(tagOf(*full, "1"))]);
    EXPECT_EQ(field->text(), "●●");
    QuillerUITextField::Text envelope = field->getValue();
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envtest::openStandard(*envelope, fieldtest::keys().envelope.key.get()), "S" + stamp + ":a1");

    // The keyboard stands at the screen's bottom, under the field.
    const Rect keyboardOnScreen = inWindow(*full, full->bounds());
    EXPECT_DOUBLE_EQ(keyboardOnScreen.maxY(), 812);
    EXPECT_GT(keyboardOnScreen.minY(), field->convertRectTo(field->bounds(), nullptr).maxY());
    auto snapshot = platform::WindowSnapshot::image(window);
    ASSERT_TRUE(snapshot);
    const double scale = snapshot->scale();
    auto grey = [&](double x, double y) {
        const platform::Pixel p =
            snapshot->bitmap().pixel(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
        EXPECT_EQ(p.red, p.green);
        EXPECT_EQ(p.green, p.blue);
        return static_cast<int>(p.red);
    };
    // A cap's upper edge (clear of its label), the gap between two caps, and the strip above the keys.
    const Rect g = inWindow(*full, full->letterKeyedArr()[21]);
    const Rect h = inWindow(*full, full->letterKeyedArr()[22]);
    EXPECT_NEAR(grey(g.midX(), g.minY() + 2), fieldassets::kCapGrey, 2);
    EXPECT_NEAR(grey((g.maxX() + h.minX()) / 2, g.midY()), fieldassets::kGroundGrey, 2);
    EXPECT_NEAR(grey(200, keyboardOnScreen.minY() + 20), fieldassets::kGroundGrey, 2);
    EXPECT_NE(grey(200, keyboardOnScreen.minY() - 10), fieldassets::kGroundGrey);
}

} // namespace
