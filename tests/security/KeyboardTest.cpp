// The keyboard base under the small test layout: random order, key feedback, touches turned into key
// events, the shared key effects with their per-page parameters, the delayed release, the Base64 codec
// and the embedded assets.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/device/AudioPlayer.h"
#include "platform/device/SystemSound.h"
#include "platform/graphics/Image.h"
#include "security/field/FieldAssets.h"
#include "security/field/OCBase64.h"
#include "tests/security/FieldTestSupport.h"

namespace {

using fieldtest::SecureFieldTest;
using Rules = TestKeyboardLayout::Rules;

// Fixture for a field with its test keyboard, recording block runs and posts in one log so a test
// can check their order as well as their text. It holds a single observer token, so a test calling
// focusedField again removes the earlier observer itself first.
class KeyboardTest : public SecureFieldTest {
protected:
    // A focused field whose keyboard follows the rules, with a log of its block runs and the posts.
    std::shared_ptr<QuillerUITextField> focusedField(const Rules& rules = Rules()) {
        // The rules are static and shared between layouts, so they are written before the focus
        // below builds the keyboard that follows them.
        TestKeyboardLayout::rules() = rules;
        auto field = makeField();
        field->setInputContentsChanged([this](QuillerUITextField& f) { steps.push_back("block " + f.text()); });
        // The post carries the field's text as its object. Both callbacks append to the same
        // vector, so "post" before "block" in it means the notification really came first.
        stepsToken = platform::NotificationCenter::defaultCenter().addObserver(
            Keyboard::kTextLengthNotification, platform::Value(),
            [this](const platform::Notification& note) { steps.push_back("post " + note.object.stringValue()); });
        focus(*field);
        return field;
    }
    // The observer captures this fixture, so it is removed before the fixture goes away. The token
    // is null here in a test that never called focusedField, and already removed in tests that
    // clean up per case.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(stepsToken);
        SecureFieldTest::TearDown();
    }
    // Hands over the log and leaves it empty, so the next call returns just the steps made in
    // between.
    std::vector<std::string> takeSteps() { return std::exchange(steps, {}); }

    std::vector<std::string> steps;
    std::shared_ptr<platform::NotificationCenter::Token> stepsToken;
};

TEST_F(KeyboardTest, RandomNumbersAndOrders) {
    auto field = focusedField();
    auto layout = layoutOf(*field);
    // A range of one value has to give that value whatever the source draws; the loop repeats it
    // because the real source is still in use here.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(layout->getRandomNumber(0, 0), 0);
    }
    std::vector<std::string> ten = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // randomIndex takes its list by reference and empties it, so it works on a copy while "ten"
    // stays whole for the comparison.
    std::vector<std::string> given = ten;
    std::vector<std::string> drawn = layout->randomIndex(given);
    EXPECT_TRUE(given.empty()) << "the given list is emptied";
    // "ten" is already in sorted order, so a sorted draw equal to it proves a permutation without
    // depending on the order drawn.
    std::vector<std::string> sorted = drawn;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, ten) << "each item exactly once";
    std::vector<std::string> empty;
    EXPECT_TRUE(layout->randomIndex(empty).empty());

    // The arithmetic, with the numbers the source gives.
    struct Case {
        uint32_t r;
        int from;
        int to;
        int result;
    };
    // The result is from + r % (to - from + 1), unsigned: 12 in 5..9 gives 5 + 12 % 5 = 7, and
    // 0xFFFFFFFF in 0..9 gives 4294967295 % 10 = 5. For 0..-1 the width is 0, which cannot divide,
    // so the draw 123 comes back unchanged.
    const Case cases[] = {
        {7, 0, 9, 7}, {12, 5, 9, 7}, {0xFFFFFFFF, 0, 9, 5}, {123, 0, -1, 123}, {9, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " in " + std::to_string(c.from) + ".." + std::to_string(c.to));
        // The value is captured by copy because the source stays installed after this iteration's
        // c is gone.
        fieldtesting::setRandomSource([r = c.r](uint32_t& n) {
            n = r;
            return true;
        });
        EXPECT_EQ(layout->getRandomNumber(c.from, c.to), c.result);
    }
    EXPECT_FALSE(layout->randomSourceFailed());
    // A source returning false must surface as nullopt, never as a usable number. randomIndex then
    // gives an empty list, still empties its input, and the failure flag, false up to here, turns
    // true.
    fieldtesting::setRandomSource([](uint32_t&) { return false; });
    given = ten;
    EXPECT_EQ(layout->getRandomNumber(0, 9), std::nullopt);
    EXPECT_TRUE(layout->randomIndex(given).empty()) << "no partial order";
    EXPECT_TRUE(given.empty());
    EXPECT_TRUE(layout->randomSourceFailed());
}

TEST_F(KeyboardTest, RandomLayoutsDrawANewOrderAtEachFocus) {
    auto field = makeField();
    field->setIsRoundam(true);
    std::set<std::vector<std::string>> orders;
    // Blurring between rounds makes each focus a new session with its own draw. The set merges
    // equal orders, so a size above 1 means at least two of the four differed.
    for (int i = 0; i < 4; ++i) {
        focus(*field);
        orders.insert(layoutOf(*field)->keyData());
        blur(*field);
    }
    EXPECT_GT(orders.size(), 1u) << "24! orders: four alike would be a broken draw";
    // The flag is changed while the field is blurred, so the next focus builds its keyboard in the
    // fixed order.
    field->setIsRoundam(false);
    focus(*field);
    EXPECT_EQ(layoutOf(*field)->keyData(), TestKeyboardLayout::orderedCharacters());
}

TEST_F(KeyboardTest, FeedbackPlaysOnlyWhenEnabled) {
    struct Case {
        bool sound;
        bool vibration;
    };
    // 1104 frames at 44100 per second last about 0.025 s; played twice that makes about 0.050 s
    // from start to end.
    const double clip = 2 * 1104 / 44100.0; // the 25 ms clip, looped once
    for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.sound ? "sound" : "-") + "/" + (c.vibration ? "vibration" : "-"));
        auto field = focusedField();
        field->setIsSound(c.sound);
        field->setIsVibration(c.vibration);
        auto layout = layoutOf(*field);
        // The records belong to the classes and not to the field, so they are cleared per case;
        // otherwise the counts would include the presses of the case before.
        platform::SystemSound::clearRecords();
        platform::AudioPlayer::clearRecords();
        // These pointers own nothing and serve only to tell players apart, so they are compared
        // and never dereferenced.
        std::vector<const platform::AudioPlayer*> players;
        for (int press = 0; press < 3; ++press) {
            tapKey(*field, 1);
            players.push_back(layout->player().get());
        }
        // A fourth tap that must leave no trace: the counts below stay at 3, not 4, with feedback
        // on.
        tapKey(*field, TestKeyboardLayout::kHideKey); // silent, and ends editing
        const auto playbacks = platform::AudioPlayer::playbacks();
        ASSERT_EQ(playbacks.size(), c.sound ? 3u : 0u);
        for (const auto& playback : playbacks) {
            EXPECT_NEAR(playback.end - playback.start, clip, 1e-9) << "the clip sounds twice";
        }
        if (c.sound) {
            EXPECT_NE(players[0], players[1]);
            EXPECT_NE(players[1], players[2]) << "a new player per press";
        }
        // Counts just the vibration ID, so another system sound in the records would not distort
        // the result.
        size_t vibrations = 0;
        for (const auto& played : platform::SystemSound::played()) {
            vibrations += played.soundID == Keyboard::kVibrationSoundID ? 1 : 0;
        }
        EXPECT_EQ(vibrations, c.vibration ? 3u : 0u);
        // The next case registers a new observer and overwrites the token, so this one is removed
        // here while it can still be reached.
        field->removeFromSuperview();
        platform::NotificationCenter::defaultCenter().removeObserver(stepsToken);
    }
}

TEST_F(KeyboardTest, TouchesEnterTheKeyUnderTheLiftingFinger) {
    auto field = focusedField();
    auto layout = layoutOf(*field);
    const platform::Point one = layout->centreOfKey(1);
    const platform::Point two = layout->centreOfKey(2);
    // A point of the layout that lies on no key, converted so that it can be handed to the touch
    // helper like the key centres.
    const platform::Point outside = layout->convertPointTo(platform::Point(360, 200), nullptr);

    touches->down(0, one);
    touches->move(0, two);
    touches->up(0);
    EXPECT_EQ(plain(layout->keyboardValue()), "2") << "begun on 1, ended on 2";

    // The value still holds the "2" of the first touch, so an unchanged "2" means this touch added
    // nothing.
    touches->down(0, one);
    touches->move(0, outside);
    touches->up(0);
    EXPECT_EQ(plain(layout->keyboardValue()), "2") << "ended outside every key";

    // A cancelled touch enters nothing, though it began on a key and never left it.
    touches->down(0, one);
    touches->cancel(0);
    EXPECT_EQ(plain(layout->keyboardValue()), "2") << "cancelled";
    EXPECT_EQ(field->text(), "●");

    // A press, a move and a lift each clear the pictures first, then show or remove the bubble.
    // Leaving the keys removes the bubble at once, and the lift logs the same pair again. The
    // cancel adds no entry, so the last touch leaves just the two of its press.
    const std::vector<std::string> events = layout->events();
    const std::vector<std::string> expected = {
        "clear pictures", "bubble 1", "clear pictures", "bubble 2",      "clear pictures", "remove bubble", // 1 -> 2
        "clear pictures", "bubble 1", "clear pictures", "remove bubble", "clear pictures", "remove bubble", // 1 -> out
        "clear pictures", "bubble 1",                                                                       // cancel
    };
    EXPECT_EQ(events, expected);
}

TEST_F(KeyboardTest, CharactersFollowThePagesRule) {
    using RefuseAt = Keyboard::RefuseAt;
    using Announce = Keyboard::Announce;
    struct Case {
        const char* name;
        Keyboard::CharacterRule rule;
        std::vector<std::string> accepted; // steps of the third character, the one at the limit
        std::vector<std::string> refused;  // steps of the fourth character, past the limit
    };
    // The rule's three parts are when to refuse, the order of block and post, and whether a
    // refusal still runs the block. With maxLength 2, key 2 brings the text to the limit and gives
    // the accepted steps; key 3 finds the length at 2 and gives the refused ones.
    const Case cases[] = {
        {"notification first, block on refusal",
         {RefuseAt::AtLeast, Announce::NotificationThenBlock, true},
         {"post ●●", "block ●●"},
         {"block ●●"}},
        {"block first, silent refusal",
         {RefuseAt::AtLeast, Announce::BlockThenNotification, false},
         {"block ●●", "post ●●"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rules rules;
        rules.character = c.rule;
        auto field = focusedField(rules);
        field->setMaxLength(2);
        tapKey(*field, 1);
        // Drops the steps of key 1, so the next comparison sees key 2 alone.
        takeSteps();
        tapKey(*field, 2);
        EXPECT_EQ(takeSteps(), c.accepted);
        tapKey(*field, 3);
        EXPECT_EQ(takeSteps(), c.refused) << "refused at maxLength: nothing posted";
        // The bullets and the real value have to stay in step: after a refusal neither has grown.
        EXPECT_EQ(field->text(), "●●");
        EXPECT_EQ(plain(layoutOf(*field)->keyboardValue()), "12");
        field->removeFromSuperview();
        platform::NotificationCenter::defaultCenter().removeObserver(stepsToken);
    }

    // "Equal" refuses only at exactly maxLength; "at least" also past it.
    for (RefuseAt refuseAt : {RefuseAt::Equal, RefuseAt::AtLeast}) {
        Rules rules;
        rules.character = {refuseAt, Announce::NotificationThenBlock, false};
        auto field = focusedField(rules);
        // Typed before the limit is set, since that is how the text gets to 3 characters with a
        // maxLength of 2. Equal sees 3 != 2 and accepts key 4; AtLeast sees 3 >= 2 and refuses it.
        type(*field, "123");
        field->setMaxLength(2);
        tapKey(*field, 4);
        EXPECT_EQ(field->text(), refuseAt == RefuseAt::Equal ? "●●●●" : "●●●");
        // Neither comparison holds against the very large value, so key 5 enters under both rules.
        // The results differ by the "4" that AtLeast refused before: "12345" against "1235".
        field->setMaxLength(-1); // a negative length compares as a very large one
        tapKey(*field, 5);
        EXPECT_EQ(plain(layoutOf(*field)->keyboardValue()), refuseAt == RefuseAt::Equal ? "12345" : "1235");
        field->removeFromSuperview();
        platform::NotificationCenter::defaultCenter().removeObserver(stepsToken);
    }
}

TEST_F(KeyboardTest, DeleteAndItsEmptyValueBehaviours) {
    using EmptyDelete = Keyboard::EmptyDelete;
    {
        // Delete runs the block before the post, and both see the already shortened text. Removing
        // the last character still announces, with an empty text, so listeners learn that the
        // field is now empty.
        auto field = focusedField();
        type(*field, "12");
        takeSteps();
        tapKey(*field, TestKeyboardLayout::kDeleteKey);
        EXPECT_EQ(takeSteps(), (std::vector<std::string>{"block ●", "post ●"}));
        tapKey(*field, TestKeyboardLayout::kDeleteKey);
        EXPECT_EQ(takeSteps(), (std::vector<std::string>{"block ", "post "})) << "after one character: \"\"";
        EXPECT_EQ(field->text(), "");
        EXPECT_TRUE(layoutOf(*field)->keyboardValue()->empty());
        field->removeFromSuperview();
        platform::NotificationCenter::defaultCenter().removeObserver(stepsToken);
    }
    struct Case {
        EmptyDelete whenEmpty;
        std::vector<std::string> steps;
    };
    // The value is empty in these cases while the field shows two bullets. PostEmptyText posts ""
    // but leaves the bullets; ActWithoutRemoving shortens the visible text to one bullet and
    // announces that; Nothing does neither.
    const Case cases[] = {
        {EmptyDelete::PostEmptyText, {"post "}},
        {EmptyDelete::ActWithoutRemoving, {"block ●", "post ●"}},
        {EmptyDelete::Nothing, {}},
    };
    for (const Case& c : cases) {
        Rules rules;
        rules.emptyDelete = c.whenEmpty;
        auto field = focusedField(rules);
        // A visible text the value does not have (set by the host): only "act" touches it.
        field->setText("●●");
        // Discards whatever focusing and setText logged, so the list holds the delete key's steps
        // alone.
        takeSteps();
        tapKey(*field, TestKeyboardLayout::kDeleteKey);
        EXPECT_EQ(takeSteps(), c.steps);
        EXPECT_EQ(field->text(), c.whenEmpty == EmptyDelete::ActWithoutRemoving ? "●" : "●●");
        field->removeFromSuperview();
        platform::NotificationCenter::defaultCenter().removeObserver(stepsToken);
    }
}

TEST_F(KeyboardTest, DoneAndHideEndEditing) {
    auto field = focusedField();
    // Starts as true so that the false expected below can only come from the block having run on a
    // field that had already resigned.
    bool wasFirstResponder = true;
    int done = 0;
    field->setDoneButtonAction([&](QuillerUITextField& f) {
        wasFirstResponder = f.isFirstResponder();
        ++done;
    });
    type(*field, "12");
    // Fetched before the tap and held by the test, so its events can still be read after editing
    // has ended.
    auto layout = layoutOf(*field);
    tapKey(*field, TestKeyboardLayout::kDoneKey);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(wasFirstResponder) << "the field resigned before the block ran";
    EXPECT_NE(std::find(layout->events().begin(), layout->events().end(), "clear done picture"),
              layout->events().end());
    // Ending the edit does not drop the value; the field still has what was typed.
    EXPECT_EQ(plain(fieldtesting::passwordOf(*field)), "12");

    focus(*field);
    tapKey(*field, TestKeyboardLayout::kHideKey);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(done, 1) << "hide runs no block";
}

TEST_F(KeyboardTest, DelayedReleaseOutlivesTheFieldsKeyboard) {
    Rules rules;
    rules.delayedRelease = true;
    auto field = focusedField(rules);
    auto first = layoutOf(*field);
    // The log is held apart from the keyboard, so it can still be read once the test lets go of
    // the keyboard and after it is destroyed.
    std::shared_ptr<const std::vector<std::string>> log = first->eventLog();
    touches->down(0, first->centreOfKey(1));
    touches->up(0);
    EXPECT_EQ(log->back(), "bubble 1") << "the bubble stays after the release";

    // At once a new focus session: the field drops this keyboard for a new one.
    field->resignFirstResponder();
    // The new keyboard gets the default rules, while the old one still has its delayed release
    // pending.
    TestKeyboardLayout::rules() = Rules();
    field->becomeFirstResponder();
    // From here the test keeps only a weak pointer, so anything that keeps the old keyboard alive
    // is not the test itself.
    std::weak_ptr<TestKeyboardLayout> dropped = first;
    first.reset();
    EXPECT_NE(layoutOf(*field), dropped.lock());
    EXPECT_FALSE(dropped.expired()) << "the pending removal holds the dropped keyboard";
    // The two steps bracket the delay: at 0.19 s the bubble is still the last entry, at 0.21 s the
    // removal has run.
    advanceBy(0.19);
    EXPECT_EQ(log->back(), "bubble 1");
    advanceBy(0.02);
    EXPECT_EQ(std::vector<std::string>(log->end() - 2, log->end()),
              (std::vector<std::string>{"clear pictures", "remove bubble"}));
    advanceBy(0.3);
    EXPECT_TRUE(dropped.expired()) << "and lets it go once it ran";
}

TEST_F(KeyboardTest, AReleasedKeyboardLeavesTheValueToTheField) {
    auto field = focusedField();
    type(*field, "1");
    // Both pointers are weak so that the test does not prolong the life of what it watches.
    std::weak_ptr<SecureText> value = layoutOf(*field)->keyboardValue();
    std::weak_ptr<TestKeyboardLayout> layout = layoutOf(*field);
    blur(*field);
    focus(*field);
    EXPECT_TRUE(layout.expired()) << "replaced at the new focus";
    EXPECT_FALSE(value.expired()) << "the value lives on as the field's";
    // The new keyboard is given the same value object, not a copy, so typing goes on where the old
    // keyboard stopped.
    EXPECT_EQ(layoutOf(*field)->keyboardValue(), value.lock());
    // Once the field is gone as well, nothing may still own the value. Time is advanced first so
    // that delayed work can run before the check.
    blur(*field);
    field->removeFromSuperview();
    field.reset();
    advanceBy(1);
    EXPECT_TRUE(value.expired());
}

TEST(OCBase64, CodecTable) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // "Zm9vY" is refused because 5 characters are no multiple of 4. Characters outside the
    // alphabet count as 0, so "!!!!" gives three zero bytes. In "Zm9=Zm9v" the low two bits of "9"
    // (61) become 0x40, the "@". Strings with zero bytes need an explicit length, or they would
    // end at the first one.
    const Case cases[] = {
        // RFC 4648's vectors, both ways.
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"Zm9vYg==", std::string("foob")},
        {"Zm9vYmE=", std::string("fooba")},
        {"Zm9vYmFy", std::string("foobar")},
        // Lenient decoding.
        {"Zm9vY", std::nullopt},
        {"TQ==", std::string("M")},
        {"A*==", std::string(1, '\0')},
        {"Zm9v!!!!", std::string("foo\0\0\0", 6)},
        {"Zm9=Zm9v", std::string("fo@foo")}, // "=" inside counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<std::vector<uint8_t>> decoded = OCBase64::decode(c.text);
        // Stops a mismatched row here, before a missing result is dereferenced below.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
        if (c.bytes) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
        }
    }
    // Relies on the table's order: row i of the first seven holds the encoding of the first i
    // letters of "foobar", so a new row must not go in front of or among them.
    for (int i = 0; i < 7; ++i) {
        const std::string bytes = std::string("foobar").substr(0, static_cast<size_t>(i));
        EXPECT_EQ(OCBase64::encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), cases[i].text);
    }
    // A null input is refused, unlike the empty string in the table, which decodes to zero bytes.
    EXPECT_EQ(OCBase64::decode(nullptr, 0), std::nullopt);
}

TEST(FieldAssets, ClipAndLogoDecodeAsOpenSslDoes) {
    for (const char* text : {fieldassets::clickSound(), fieldassets::logo()}) {
        const size_t n = std::strlen(text);
        // OpenSSL writes 3 bytes for each 4 characters and counts the padding as zero bytes, so
        // the buffer takes the full size and the surplus is cut below, one byte per trailing "=".
        std::vector<uint8_t> openssl(n / 4 * 3);
        const int len =
            EVP_DecodeBlock(openssl.data(), reinterpret_cast<const unsigned char*>(text), static_cast<int>(n));
        ASSERT_GT(len, 0);
        openssl.resize(static_cast<size_t>(len) - (text[n - 1] == '=') - (text[n - 2] == '='));
        EXPECT_EQ(OCBase64::decode(text), openssl);
    }
    std::vector<uint8_t> clip = *OCBase64::decode(fieldassets::clickSound());
    // The data chunk: its size (edit count and audio), then the edit count, then 4,416 bytes of audio.
    const std::string caf(clip.begin(), clip.end());
    const size_t data = caf.find("data");
    ASSERT_NE(data, std::string::npos);
    // The 12 bytes are the chunk's 4-byte type and 8-byte size. The audio is 1104 frames of 2
    // channels at 2 bytes, 4416 in all, and the clip must end exactly there.
    EXPECT_EQ(clip.size(), data + 12 + 4 + 4416);
    platform::Error error;
    auto player = platform::AudioPlayer::make(clip, &error);
    ASSERT_TRUE(player) << error.localizedDescription();
    EXPECT_EQ(player->sampleRate(), 44100);
    EXPECT_EQ(player->numberOfChannels(), 2u);
    EXPECT_DOUBLE_EQ(player->duration(), 1104 / 44100.0);
    auto logo = platform::Image::decode(*OCBase64::decode(fieldassets::logo()));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->pixelWidth(), 1297);
    EXPECT_EQ(logo->pixelHeight(), 257);
}

} // namespace
