// The secure field: values typed on the test layout through synthetic touches, checked by verify and
// getValue, handed out in envelopes that the test's own keys open, as X9.8 blocks and as digests; the
// hand-over of the value between focus sessions, the keyboard chosen per device, a failing random
// source, and what never leaves the field.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/device/AudioPlayer.h"
#include "platform/device/SystemSound.h"
#include "platform/testing/TypingInjector.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "tests/security/FieldTestSupport.h"

namespace {

using fieldtest::keys;
using fieldtest::SecureFieldTest;
using Text = QuillerUITextField::Text;

// Plain ASCII digits, so the escaping of timestamps leaves it unchanged and the tests can expect
// it literally between "S" and ":".
constexpr const char* kStamp = "20240102153000";

// Uses the private half of the key pair whose modulus is the test key. A test that switches the
// envelope key must call envtest::openStandard with the matching key instead.
std::string openStandard(const std::string& envelope) {
    return envtest::openStandard(envelope, keys().envelope.key.get());
}

std::string lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, which
    // bytes above 0x7F become where char is signed.
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Computes the expected digest independently of the field. hexOf yields capitals while the field
// answers in small letters, hence the lower() around it; just the len bytes that MD5 fills are
// converted.
std::string opensslMd5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    return lower(sm2test::hexOf(digest, len));
}

// What getValue must answer: a code text, none, or an envelope that opens to "S" + timestamp + ":" +
// the framed value.
struct Answer {
    enum Kind { Code, None, Envelope } kind;
    std::string text; // the code, or the framed value
};
Answer code(const char* text) {
    return {Answer::Code, text};
}
Answer none() {
    return {Answer::None, ""};
}
Answer envelopeOf(const char* framed) {
    return {Answer::Envelope, framed};
}

// The ASSERT guards the dereference below it, but it leaves this helper alone: the calling test
// carries on after a failure here. The timestamp takes part in the envelope case and is ignored
// for codes and none.
void expectAnswer(const Text& got, const Answer& want, const std::string& timestamp) {
    switch (want.kind) {
    case Answer::Code:
        EXPECT_EQ(got, Text(want.text));
        break;
    case Answer::None:
        EXPECT_EQ(got, std::nullopt);
        break;
    case Answer::Envelope:
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(openStandard(*got), "S" + timestamp + ":" + want.text);
        break;
    }
}

// verify and getValue judge the same value separately. A value that verify refuses for its length,
// the dictionary or accepts still comes out of getValue as an envelope. Codes from getValue stand
// for no value ("-1"), no timestamp ("-2") and no platform key ("-3").
TEST_F(SecureFieldTest, VerifyAndGetValueAnswerInTheirOrder) {
    struct Case {
        const char* name;
        const char* typed; // null: never focused
        std::function<void(QuillerUITextField&)> set;
        int verify;
        Answer value;
        // The default is the field's initial minLength; cases whose settings change it give their
        // own number.
        int minLengthAfter = 6;
    };
    const auto stamp = [](QuillerUITextField& f) { f.setTimestamp(std::string(kStamp)); };
    // Several rows break more than one rule, which pins the order of the checks. The focused but
    // empty value has no timestamp and is shorter than 6, yet verify answers -6, so the dictionary
    // is consulted before both.
    const Case cases[] = {
        {"never focused", nullptr, stamp, -1, code("-1")},
        {"six characters, no timestamp", "123456", nullptr, -4, code("-2")},
        {"empty timestamp", "123456", [](QuillerUITextField& f) { f.setTimestamp(std::string()); }, -4, code("-2")},
        {"empty filter, empty value", "", [](QuillerUITextField& f) { f.setDictionaryFilter(std::string()); }, -6,
         code("-1")},
        {"an entry equals the value", "abc123",
         [&](QuillerUITextField& f) {
             // The filter is a comma-separated list: "x,abc123,y" holds abc123 as its second
             // entry, so verify answers -6.
             stamp(f);
             f.setDictionaryFilter(std::string("x,abc123,y"));
         },
         -6, envelopeOf("abc123")},
        {"an entry in other letter case", "abc123",
         [&](QuillerUITextField& f) {
             // The comparison respects letter case, so ABC123 does not block abc123.
             stamp(f);
             f.setDictionaryFilter(std::string("ABC123"));
         },
         0, envelopeOf("abc123")},
        {"entries only contain or extend it", "abc123",
         [&](QuillerUITextField& f) {
             // Entries are compared whole: bc12 lies inside the value and abc1234 extends it, and
             // neither counts. The empty text after the last comma does not match either.
             stamp(f);
             f.setDictionaryFilter(std::string("bc12,abc1234,"));
         },
         0, envelopeOf("abc123")},
        {"shorter than minLength", "12345", stamp, -2, envelopeOf("12345")},
        {"negative minLength refuses all", "123456",
         [&](QuillerUITextField& f) {
             // Six characters are more than -1, yet verify answers -2: a negative minimum refuses
             // the value instead of switching the length check off. The number itself is kept, as
             // minLength() shows.
             stamp(f);
             f.setMinLength(-1);
         },
         -2, envelopeOf("123456"), -1},
        {"six-digit accepts, seven digits", "1234567",
         [&](QuillerUITextField& f) {
             // The pattern finds its match in the first six of the seven digits, but a match has
             // to cover the whole value, so this is -3.
             stamp(f);
             f.setAccepts(std::string("[0-9]{6}"));
         },
         -3, envelopeOf("1234567")},
        {"the first alternative wins", "123456",
         [&](QuillerUITextField& f) {
             // Alternatives are tried from left to right and the first that fits is taken: "12"
             // matches two of six characters, and the matcher does not go on to the second
             // alternative to cover the rest.
             stamp(f);
             f.setAccepts(std::string("12|123456"));
         },
         -3, envelopeOf("123456")},
        {"accepts spans the value", "123456",
         [&](QuillerUITextField& f) {
             stamp(f);
             f.setAccepts(std::string("[0-9]{6}"));
         },
         0, envelopeOf("123456")},
        {"accepts does not compile", "123456",
         [&](QuillerUITextField& f) {
             // The group is never closed. A pattern that cannot be compiled gives the same -3 as
             // one that does not match, so a faulty setting refuses values rather than letting
             // them through.
             stamp(f);
             f.setAccepts(std::string("([0-9]"));
         },
         -3, envelopeOf("123456")},
        {"valueType 1 without platform key", "123456",
         [&](QuillerUITextField& f) {
             // Here both methods report the missing key, with different numbers: -5 from verify
             // and "-3" from getValue.
             stamp(f);
             f.setValueType(1);
         },
         -5, code("-3")},
        {"valueType 2 without platform key", "123456",
         [&](QuillerUITextField& f) {
             // For type 2 verify does not ask for the platform key and answers 0, while getValue
             // still reports "-3". A 0 from verify therefore does not promise an envelope.
             stamp(f);
             f.setValueType(2);
         },
         0, code("-3")},
        {"valueType 2 with a key", "123456",
         [&](QuillerUITextField& f) {
             // With the key present the "-3" disappears, but type 2 still has no answer from
             // getValue.
             stamp(f);
             f.setValueType(2);
             f.setPlatformPublicKey(keys().platformSm2.pubText);
         },
         0, none()},
        {"valueType outside 0 to 3", "123456",
         [&](QuillerUITextField& f) {
             stamp(f);
             f.setValueType(7);
         },
         0, none()},
        {"maxLength 4 clamps minLength 6", "123456",
         [&](QuillerUITextField& f) {
             // Of the six typed characters the first four are kept, as the envelope shows.
             // minLength reads 4 after the calls, while verify answers -2.
             stamp(f);
             f.setMaxLength(4);
         },
         -2, envelopeOf("1234"), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = makeField();
        // A case without settings passes nullptr, which makes an empty std::function; calling it
        // would throw.
        if (c.set) {
            c.set(*field);
        }
        // Null and "" differ: with "" the field is focused and owns an empty value, with null it
        // has never had a keyboard. verify tells them apart (-6 and -1 in the table), getValue
        // answers "-1" for both.
        if (c.typed != nullptr) {
            focus(*field);
            type(*field, c.typed);
        }
        EXPECT_EQ(field->verify(), c.verify);
        expectAnswer(field->getValue(), c.value, kStamp);
        // Read after verify and getValue, because the table gives the minimum as it stands once
        // both have run.
        EXPECT_EQ(field->minLength(), c.minLengthAfter);
        EXPECT_EQ(finalize(), 0) << "the key slots are empty";
        // Focus is given up and the field taken out of the view before the next case makes its
        // own, so no two cases compete for the keyboard.
        blur(*field);
        field->removeFromSuperview();
    }
}

TEST_F(SecureFieldTest, AcceptsThatRunsOutOfTimeIsNoMatch) {
    // The first alternative backtracks past the matcher's default time limit on 26 letters, although
    // the second would match them all.
    auto field = makeField();
    field->setTimestamp(std::string(kStamp));
    // The initial maxLength is 20 and would cut the 26 letters short, changing the work the
    // pattern causes.
    field->setMaxLength(30);
    field->setAccepts(std::string("(a+)+b|a+"));
    focus(*field);
    // With no "b" to find, (a+)+ can divide 26 letters into groups in 2^25 ways, about 33 million,
    // before the first alternative is given up.
    type(*field, std::string(26, 'a'));
    EXPECT_EQ(field->verify(), -3);
    // The same typed value passes with a simple pattern, so the -3 above came from the pattern and
    // not from the text. It also shows that a new accepts applies without typing again.
    field->setAccepts(std::string("a+"));
    EXPECT_EQ(field->verify(), 0);
}

// One typed value is read through the getters under changing valueType and x98Type, then the
// settings are broken one by one. finalize() after each step checks that no key stays behind, on
// success and on failure alike.
TEST_F(SecureFieldTest, EnvelopesOpenWithTheTestKeys) {
    auto field = makeField();
    field->setTimestamp(std::string(kStamp));
    field->setPlatformPublicKey(keys().platformSm2.pubText);
    focus(*field);
    type(*field, "123456");

    // The mode-18 form: the standard envelope of the SM2-enciphered F-padded PIN field's hex.
    auto expectPinField = [](const Text& envelope) {
        // An ASSERT inside the lambda returns from the lambda alone, which is enough to protect
        // the dereference that follows.
        ASSERT_TRUE(envelope.has_value());
        const std::string p = openStandard(*envelope);
        const std::string prefix = std::string("S") + kStamp + ":";
        ASSERT_EQ(p.substr(0, prefix.size()), prefix);
        sm2test::Bytes field =
            envtest::sm2Decrypt(keys().platformSm2.key.get(), sm2test::hex(p.substr(prefix.size())), 0);
        // The decrypted field is 16 bytes: the digit count 06, the digits 123456, then F up to 32
        // hex digits. The 8-byte PIN block in the table starts the same way but stops at 16.
        EXPECT_EQ(sm2test::hexOf(field), "06123456FFFFFFFFFFFFFFFFFFFFFFFF");
    };
    struct Getter {
        const char* name;
        int valueType;
        int x98Type;
        // Holds a pointer to a member function; std::function calls it on the field passed as its
        // argument, so getters with the same signature fit one table.
        std::function<Text(QuillerUITextField&)> get;
        std::function<void(const Text&)> check;
    };
    const Getter getters[] = {
        {"type 0", 0, 0, &QuillerUITextField::getValue,
         [](const Text& t) { expectAnswer(t, envelopeOf("123456"), kStamp); }},
        {"type 0, PIN block", 0, 1, &QuillerUITextField::getValue,
         [](const Text& t) { expectAnswer(t, envelopeOf("06123456FFFFFFFF"), kStamp); }},
        {"type 0, PIN block with account", 0, 2, &QuillerUITextField::getValue,
         [](const Text& t) { expectAnswer(t, envelopeOf("06122662A9876FED"), kStamp); }},
        {"type 3, getValue is the standard envelope", 3, 0, &QuillerUITextField::getValue,
         [](const Text& t) { expectAnswer(t, envelopeOf("123456"), kStamp); }},
        {"type 3, getPinValue is the PIN field", 3, 0, &QuillerUITextField::getPinValue, expectPinField},
        {"type 1, getValue is the PIN field", 1, 0, &QuillerUITextField::getValue, expectPinField},
        {"type 1, getPinValue is getValue", 1, 0, &QuillerUITextField::getPinValue, expectPinField},
        {"type 0, getPinValue", 0, 0, &QuillerUITextField::getPinValue,
         [](const Text& t) { EXPECT_EQ(t, std::nullopt); }},
        {"type 3, getPlainValue passes 3 on", 3, 0, &QuillerUITextField::getPlainValue,
         [](const Text& t) { EXPECT_EQ(t, std::nullopt); }},
        {"type 2, getPlainValue", 2, 0, &QuillerUITextField::getPlainValue,
         [](const Text& t) { EXPECT_EQ(t, std::nullopt); }},
    };
    // Shows up in the x98Type 2 block alone. Dropping the last digit and taking the 12 before it
    // gives 123456789012; 06123456FFFFFFFF XOR 0000123456789012 is 06122662A9876FED.
    field->setAccountNum(std::string("6222021234567890123"));
    // Set before the loop so that the empty answers of getPlainValue for types 2 and 3 come from
    // the type and not from a missing text.
    field->setPlaintext(std::string("host text"));
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        field->setValueType(g.valueType);
        // Set again on each pass, as the field is shared: a PIN block format left over from an
        // earlier row would change the value framed in later ones.
        field->setX98Type(g.x98Type);
        g.check(g.get(*field));
        EXPECT_EQ(finalize(), 0) << "the key slots are empty";
    }

    // getPlainValue puts the text set by the host into the envelope, not the typed 123456.
    field->setValueType(0);
    expectAnswer(field->getPlainValue(), envelopeOf("host text"), kStamp);
    EXPECT_EQ(finalize(), 0);

    // Failures inside the library answer none, and the slots are empty after them too.
    field->setPlaintext(std::nullopt);
    auto missing = envtest::capture([&] { EXPECT_EQ(field->getPlainValue(), std::nullopt); });
    EXPECT_EQ(missing.err, "The input text does not exist!\n");
    EXPECT_EQ(finalize(), 0);
    // Without a timestamp getPinValue answers none and the library writes its complaint, whereas
    // getValue in the table test above answers the code "-2".
    field->setValueType(3);
    field->setTimestamp(std::nullopt);
    auto noStamp = envtest::capture([&] { EXPECT_EQ(field->getPinValue(), std::nullopt); });
    EXPECT_EQ(noStamp.err, "The timestamp does not exist!\n");
    EXPECT_EQ(finalize(), 0);
    // "zz" is not hexadecimal, so the modulus cannot be imported. This comes last because the key
    // text stays in force for later envelopes.
    fieldtesting::setEnvelopeKey(std::string("zz"));
    field->setValueType(0);
    field->setTimestamp(std::string(kStamp));
    auto badKey = envtest::capture([&] { EXPECT_EQ(field->getValue(), std::nullopt); });
    EXPECT_EQ(badKey.err, "Importing the RSA public key 's modulus failed!\n");
    EXPECT_EQ(finalize(), 0);
}

// The field keeps the envelope key it parsed while the key text stays the same: a new key text is used
// from the next envelope on, a refused one is refused at once, and the first key works again after it.
TEST_F(SecureFieldTest, EnvelopesFollowAChangedEnvelopeKeyAtOnce) {
    auto field = makeField();
    field->setValueType(0);
    field->setTimestamp(std::string(kStamp));
    focus(*field);
    type(*field, "1234");
    // The steps hold a raw pointer to this key, so the pair has to live until the loop is done.
    envtest::RsaPair other = envtest::rsaPair(1024);
    struct Step {
        const char* name;
        std::string key;
        EVP_PKEY* opener; // null: refused
    };
    // The repeated first key exercises the kept parse result. Its return after "zz" shows that
    // neither another key nor a refused one sticks.
    const Step steps[] = {
        {"the test key", keys().envelope.modulusHex, keys().envelope.key.get()},
        {"the test key again", keys().envelope.modulusHex, keys().envelope.key.get()},
        {"another key", other.modulusHex, other.key.get()},
        {"not a key", "zz", nullptr},
        {"the test key after all", keys().envelope.modulusHex, keys().envelope.key.get()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        fieldtesting::setEnvelopeKey(step.key);
        // Declared outside the lambda because capture hands back the written output, not the
        // envelope.
        Text envelope;
        auto o = envtest::capture([&] { envelope = field->getValue(); });
        if (step.opener == nullptr) {
            EXPECT_EQ(envelope, std::nullopt);
            EXPECT_EQ(o.err, "Importing the RSA public key 's modulus failed!\n");
            continue;
        }
        ASSERT_TRUE(envelope.has_value());
        // Opening with the key of this very step is the proof: an envelope still made with the
        // previous key would not open to this text.
        EXPECT_EQ(envtest::openStandard(*envelope, step.opener), std::string("S") + kStamp + ":1234");
    }
    EXPECT_EQ(finalize(), 0);
}

TEST_F(SecureFieldTest, TimestampsEnterTheEnvelopeAsNonLossyAscii) {
    auto field = makeField();
    focus(*field);
    type(*field, "1234");
    struct Case {
        const char* timestamp;
        const char* framed;
    };
    const Case cases[] = {
        {"2024-01-02", "2024-01-02"},
        {"a\\b", "a\\\\b"},
        {"caf\xC3\xA9", "caf\\351"},
        {"2024\xE5\xB9\xB4", "2024\\u5e74"},
        {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        field->setTimestamp(std::string(c.timestamp));
        Text envelope = field->getValue();
        ASSERT_TRUE(envelope.has_value());
        EXPECT_EQ(openStandard(*envelope), std::string("S") + c.framed + ":1234");
    }
}

TEST_F(SecureFieldTest, PinBlocksAndDigests) {
    auto field = makeField();
    struct Block {
        const char* pin;
        Text account;
        const char* block;
    };
    // Without an account the block is the count, the digits and F. For 1234 the account gives
    // 456789012345, and 041234FFFFFFFFFF XOR 0000456789012345 is 0412719876FEDCBA. A short account
    // is filled with zeros on the right: 12345678 becomes 123456700000. The account "7" has
    // nothing left once its last digit is dropped, so the block stays as it was. Fifteen digits
    // are counted as 0F, but there is room for the first fourteen.
    const Block blocks[] = {
        {"123456", std::nullopt, "06123456FFFFFFFF"},
        {"1234", std::string("1234567890123456"), "0412719876FEDCBA"},
        {"123456", std::string("12345678"), "06122662A98FFFFF"},
        {"123456789012345", std::nullopt, "0F12345678901234"},
        {"12345678901234", std::nullopt, "0E12345678901234"},
        {"123456", std::string(""), "06123456FFFFFFFF"},
        {"123456", std::string("7"), "06123456FFFFFFFF"},
    };
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.pin);
        const std::string pin = b.pin;
        EXPECT_EQ(field->convertPinforX98(pin, b.account), b.block);
        EXPECT_EQ(pin, b.pin) << "the caller's text stays";
    }

    // Before any focus the answer is an empty text. Once focused, the value exists but is empty,
    // and the digest is that of the salt alone.
    EXPECT_EQ(field->getPasswordDigest(), "") << "no keyboard value";
    focus(*field);
    EXPECT_EQ(field->getPasswordDigest(), opensslMd5Hex("E1F0C7A3-B8D2-4C6E-A0F5-7D3B9E2C4A61"));
    type(*field, "abc123");
    EXPECT_EQ(field->getPasswordDigest(), opensslMd5Hex("E1F0C7A3-B8D2-4C6E-A0F5-7D3B9E2C4A61abc123"));
    // The salt is read when a digest is made, so the new one applies to the value already typed.
    fieldtesting::setDigestSalt(std::string("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    EXPECT_EQ(field->getPasswordDigest(), opensslMd5Hex("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0abc123"));
    // An escaped "\" makes the input one byte longer than its characters; the digest covers as many
    // bytes as there are characters.
    type(*field, "\\d");
    // The value is now the eight characters abc123\d, escaped to nine bytes. Eight bytes after the
    // salt are covered: abc123 and both backslashes, while the d falls away.
    EXPECT_EQ(field->getPasswordDigest(), opensslMd5Hex("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0abc123\\\\"));

    EXPECT_EQ(field->md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The text is taken as UTF-8 bytes and written in capitals, so the two-byte é gives C3A9.
    EXPECT_EQ(field->hexStringFromString("a\xC3\xA9"), "61C3A9");
}

TEST_F(SecureFieldTest, ContentRulesReadTheValue) {
    auto field = makeField();
    // These calls come before any focus on purpose: the content rules must answer without a
    // keyboard value too. The two degree methods then differ, 'E' against 'W'.
    EXPECT_EQ(field->checkPswdContents(), 0);
    EXPECT_EQ(field->getContentDegree(), 'E');
    EXPECT_EQ(field->degree(), 'W');
    focus(*field);
    // Mixes small and capital letters, digits and a sign in seven characters; now both degree
    // methods agree on 'S'.
    type(*field, "a1#bC9e");
    EXPECT_EQ(field->checkPswdContents(), 7);
    EXPECT_EQ(field->getContentType(), -1);
    EXPECT_EQ(field->getContentDegree(), 'S');
    EXPECT_EQ(field->degree(), 'S');
}

TEST_F(SecureFieldTest, CreationSettings) {
    // Calls the factory directly instead of makeField, so that nothing the fixture might set hides
    // an initial value. Other tests build on these numbers, such as maxLength 20 and minLength 6.
    auto field = QuillerUITextField::init();
    EXPECT_EQ(field->borderStyle(), platform::TextField::BorderStyle::None);
    EXPECT_TRUE(field->isSecureTextEntry());
    EXPECT_EQ(field->placeholder(), "请输入密码");
    EXPECT_EQ(field->autocorrectionType(), platform::TextField::AutocorrectionType::No);
    EXPECT_EQ(field->returnKeyType(), platform::TextField::ReturnKeyType::Done);
    EXPECT_EQ(field->keyboardType(), platform::TextField::KeyboardType::Default);
    EXPECT_EQ(field->clearButtonMode(), platform::TextField::ViewMode::WhileEditing);
    EXPECT_EQ(field->passwordKeyboardType(), 0);
    EXPECT_EQ(field->valueType(), 0);
    EXPECT_EQ(field->x98Type(), 0);
    EXPECT_FALSE(field->isRoundam());
    EXPECT_TRUE(field->isSound());
    EXPECT_FALSE(field->isVibration());
    EXPECT_EQ(field->isHighlightKeybutton(), 2);
    EXPECT_EQ(field->maxLength(), 20);
    EXPECT_EQ(field->minLength(), 6);
    EXPECT_EQ(field->platformPublicKey(), std::nullopt);
    EXPECT_EQ(field->DictionaryFilter(), std::nullopt);
    EXPECT_FALSE(field->doneButtonAction());
    EXPECT_FALSE(field->inputContentsChanged());
    // The second way to create a field has to apply the same settings; the placeholder is checked
    // as a sample of them.
    auto framed = QuillerUITextField::initWithFrame(platform::Rect(1, 2, 30, 40));
    EXPECT_EQ(framed->frame(), platform::Rect(1, 2, 30, 40));
    EXPECT_EQ(framed->placeholder(), "请输入密码");
}

TEST_F(SecureFieldTest, FocusMakesTheDevicesKeyboard) {
    struct Case {
        platform::Device::Idiom idiom;
        int type;
        const char* keyboard; // null: none of its own
        bool switched;
    };
    const Case cases[] = {
        {platform::Device::Idiom::Phone, 0, QuillerUITextField::kFullKeyboard, false},
        {platform::Device::Idiom::Phone, 1, QuillerUITextField::kNumberKeyboard, false},
        {platform::Device::Idiom::Phone, 2, nullptr, false},
        {platform::Device::Idiom::Pad, 0, QuillerUITextField::kTabletKeyboard, false},
        {platform::Device::Idiom::Pad, 1, QuillerUITextField::kTabletKeyboard, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.idiom)) + "/" + std::to_string(c.type));
        // Set before the field is made and focused, since the keyboard is chosen from the device's
        // idiom. On the Pad both types share one layout, and type 1 differs by a switch event.
        platform::Device::current().setIdiom(c.idiom);
        auto field = makeField();
        field->setPasswordKeyboardType(c.type);
        focus(*field);
        EXPECT_TRUE(field->isFirstResponder());
        auto layout = layoutOf(*field);
        if (c.keyboard == nullptr) {
            EXPECT_EQ(field->inputView(), nullptr) << "the platform's own input view stays";
        } else {
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->className(), c.keyboard);
            EXPECT_EQ(layout->delegate(), field);
            // The switch has to be the layout's first event, before any other. The check for
            // emptiness keeps front() from being called on an empty list.
            const bool switched = !layout->events().empty() && layout->events().front() == "switchLetterOrNumber";
            EXPECT_EQ(switched, c.switched);
            EXPECT_EQ(platform::KeyboardService::shared().responder(), field);
        }
        blur(*field);
        field->removeFromSuperview();
    }
}

TEST_F(SecureFieldTest, TheValueCarriesOverFocusSessions) {
    auto field = makeField();
    focus(*field);
    type(*field, "123");
    blur(*field);
    EXPECT_EQ(plain(fieldtesting::passwordOf(*field)), "123");
    focus(*field);
    // The layout of the second focus session. It starts from the stored 123, so typing 4 leads to
    // four dots and a length of 4.
    auto second = layoutOf(*field);
    type(*field, "4");
    EXPECT_EQ(field->text(), "●●●●");
    EXPECT_EQ(second->keyboardValue()->length(), 4u);
    EXPECT_EQ(second->keyboardValue(), fieldtesting::passwordOf(*field)) << "one value for field and keyboard";

    // clear: an empty text and a fresh value, shared again, and the same keyboard installed.
    std::shared_ptr<SecureText> before = fieldtesting::passwordOf(*field);
    // The old value is still held in "before", so its address cannot be reused; otherwise the
    // comparison of pointers below could fail although a new value was made.
    field->clear();
    EXPECT_EQ(field->text(), "");
    EXPECT_NE(fieldtesting::passwordOf(*field), before);
    EXPECT_EQ(second->keyboardValue(), fieldtesting::passwordOf(*field));
    EXPECT_TRUE(second->keyboardValue()->empty());
    EXPECT_EQ(field->inputView(), second);

    // The clear button: the platform's edit event; the keyboard starts a value of its own and plays the
    // vibration and the click at that moment.
    field->setIsVibration(true);
    type(*field, "56");
    // Records left from typing 56 are dropped, so the counts of one below belong to the clear
    // button.
    platform::SystemSound::clearRecords();
    platform::AudioPlayer::clearRecords();
    const double at = now();
    platform::TypingInjector typing(time_);
    ASSERT_TRUE(typing.tapClearButton());
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(second->keyboardValue()->empty());
    // Unlike clear(), this path leaves field and keyboard with separate values. Blurring brings
    // them together: the 7 typed afterwards is what the field holds at the end.
    EXPECT_NE(second->keyboardValue(), fieldtesting::passwordOf(*field));
    ASSERT_EQ(platform::SystemSound::played().size(), 1u);
    EXPECT_EQ(platform::SystemSound::played()[0].soundID, 1519u);
    EXPECT_EQ(platform::SystemSound::played()[0].time, at);
    ASSERT_EQ(platform::AudioPlayer::playbacks().size(), 1u);
    EXPECT_EQ(platform::AudioPlayer::playbacks()[0].start, at);
    type(*field, "7");
    EXPECT_EQ(plain(second->keyboardValue()), "7");
    blur(*field);
    EXPECT_EQ(plain(fieldtesting::passwordOf(*field)), "7");
}

TEST_F(SecureFieldTest, NoEditMenuAndNothingCopied) {
    auto field = makeField();
    focus(*field);
    type(*field, "123456");
    // Emptied first, so that a string found at the end could only come from the actions tried
    // here.
    platform::Pasteboard::general().clear();
    touches->longPress(field->convertPointTo(platform::Point(150, 20), nullptr));
    EXPECT_FALSE(platform::MenuController::shared().isMenuVisible());
    for (const char* action : {"copy:", "cut:", "paste:", "select:", "selectAll:", "delete:"}) {
        // Both ways are tried, the question whether an action is allowed and the direct call,
        // because a caller can skip the question.
        EXPECT_FALSE(field->canPerformAction(action, nullptr)) << action;
        EXPECT_FALSE(field->performAction(action, nullptr)) << action;
    }
    EXPECT_FALSE(platform::Pasteboard::general().hasStrings());
    // Six dots remain, so cut and delete have not changed the value either.
    EXPECT_EQ(field->text(), "●●●●●●");
}

TEST_F(SecureFieldTest, WithoutItsKeyboardEditingEnds) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        const char* line;
    };
    const Case cases[] = {
        {"the random source fails", [] { fieldtesting::setRandomSource([](uint32_t&) { return false; }); },
         "The random source of the keyboard failed; no keyboard is shown and editing ends."},
        {"no layout is registered",
         [] { KeyboardRegistry::shared().registerClass(QuillerUITextField::kFullKeyboard, nullptr); },
         "No keyboard layout is registered as iPhoneFullSpaceOtherStyle; editing ends."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case broke; the second case would otherwise still run with a
        // failing random source. The log is emptied because it is later compared as a whole.
        TestKeyboardLayout::registerAll();
        fieldtesting::setRandomSource(nullptr);
        logLines.clear();
        auto field = makeField();
        field->setIsRoundam(true);
        // Broken after the field exists but before it takes focus, as the keyboard is made on
        // focus. isRoundam is off initially and is turned on beforehand.
        c.breakIt();
        field->becomeFirstResponder();
        // Lets simulated time pass, so a keyboard that appeared late would be noticed as well.
        advanceBy(0.3);
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_EQ(field->inputView(), nullptr);
        EXPECT_FALSE(platform::KeyboardService::shared().isShown()) << "no keyboard at all, not even the platform's";
        EXPECT_EQ(logLines, std::vector<std::string>{c.line});
        // The same answer as for a field that was never focused: the failed attempt leaves no
        // value to read.
        EXPECT_EQ(field->getValue(), Text("-1"));
        field->removeFromSuperview();
    }
    // A working source again: the field takes focus and types.
    TestKeyboardLayout::registerAll();
    fieldtesting::setRandomSource(nullptr);
    auto field = makeField();
    field->setIsRoundam(true);
    focus(*field);
    EXPECT_TRUE(field->isFirstResponder());
    type(*field, "12");
    EXPECT_EQ(field->text(), "●●");
}

// Buffers handed out to SecureText, and whether each was all zeros when it came back.
class RecordingAllocator : public fieldtesting::Allocator {
public:
    void* allocate(size_t size) override {
        // Memory is handed out zeroed, so bytes that SecureText never wrote read as 0 and the
        // checks over the full buffer size are meaningful.
        void* data = std::calloc(size, 1);
        live[data] = size;
        return data;
    }
    void release(void* data, size_t size) override {
        // A pointer that was never handed out gets a fresh entry of size 0 from live[] and so
        // fails this check as well.
        EXPECT_EQ(live[data], size);
        const auto* bytes = static_cast<const unsigned char*>(data);
        bool zero = true;
        for (size_t i = 0; i < size; ++i) {
            zero = zero && bytes[i] == 0;
        }
        // Recorded here and judged in the test; the scan has to come before the free, after which
        // the bytes may not be read.
        releasedZero.push_back(zero);
        live.erase(data);
        std::free(data);
    }
    std::map<void*, size_t> live;
    std::vector<bool> releasedZero;
};

TEST_F(SecureFieldTest, ValuesLeaveOnlyZerosBehind) {
    // Declared ahead of the inner scopes, so the values made there are released while the
    // allocator still exists and is installed.
    RecordingAllocator allocator;
    fieldtesting::setSecureTextAllocator(&allocator);
    {
        SecureText text;
        text.append(std::string(40, 'x')); // past the first buffer: it grows once
        // One character but three bytes in UTF-8. The buffer now holds 43 bytes; removing two
        // characters takes away 3 + 1 and leaves 39, which is why the loop below starts at byte
        // 39.
        text.append("●");
        EXPECT_EQ(text.length(), 41u);
        ASSERT_EQ(allocator.live.size(), 1u);
        // Points into the buffer itself and relies on the removals and clear() keeping that buffer
        // rather than moving to another.
        const auto* live = static_cast<const unsigned char*>(allocator.live.begin()->first);
        text.removeLast();
        text.removeLast();
        EXPECT_EQ(text.length(), 39u);
        for (size_t i = 39; i < allocator.live.begin()->second; ++i) {
            EXPECT_EQ(live[i], 0) << "byte " << i << " after deleting";
        }
        text.clear();
        EXPECT_TRUE(text.empty());
        for (size_t i = 0; i < allocator.live.begin()->second; ++i) {
            EXPECT_EQ(live[i], 0) << "byte " << i << " after clearing";
        }
        // Puts characters back after clear(), so that the release at the end of the scope has
        // something to wipe and the zeros found there prove it.
        text.append("again");
    }
    {
        // A value typed through the field, kept over a blur, and released with field and keyboard.
        auto field = makeField();
        focus(*field);
        type(*field, "123456");
        blur(*field);
        field->removeFromSuperview();
        // Drops the test's own reference; the time that follows lets the keyboard finish and give
        // up its share of the value.
        field.reset();
        advanceBy(1);
    }
    EXPECT_TRUE(allocator.live.empty()) << "every value was released";
    EXPECT_EQ(allocator.releasedZero.size(), 2u) << "the growing text and the typed value";
    for (bool zero : allocator.releasedZero) {
        EXPECT_TRUE(zero);
    }
    fieldtesting::setSecureTextAllocator(nullptr);
}

TEST_F(SecureFieldTest, NoSecretReachesTheLogs) {
    const std::string typed = "3fA#9\\eC";
    std::string err;
    {
        testing::internal::CaptureStderr();
        auto field = makeField();
        field->setPlatformPublicKey(keys().platformSm2.pubText);
        // This pattern does not compile, which makes verify take its failure path with a real
        // value in hand.
        field->setAccepts(std::string("("));
        field->setDictionaryFilter(std::string("a,b"));
        focus(*field);
        type(*field, typed);
        field->verify();
        field->getPasswordDigest();
        field->getValue(); // no timestamp
        field->setTimestamp(std::string(kStamp));
        // Goes through the types with all three getters. The answers are ignored; what counts is
        // that success and failure paths alike get the chance to write something.
        for (int valueType : {0, 1, 2, 3}) {
            field->setValueType(valueType);
            field->getValue();
            field->getPinValue();
            field->getPlainValue(); // no plaintext: the library complains
        }
        field->setMaxLength(40);
        // Added to the eight characters already typed this makes 40, which the raised maxLength
        // just admits.
        type(*field, std::string(32, '1'));
        field->setValueType(1);
        field->getValue(); // 40 characters: too long for mode 18
        blur(*field);
        fieldtesting::setRandomSource([](uint32_t&) { return false; });
        field->setIsRoundam(true);
        field->becomeFirstResponder();
        advanceBy(0.3);
        fieldtesting::setRandomSource(nullptr);
        std::fflush(stderr);
        err = testing::internal::GetCapturedStderr();
    }
    // An empty log would pass the search below without proving anything, so both channels must
    // have received something first.
    EXPECT_NE(err, "") << "the library reported its failures";
    EXPECT_FALSE(logLines.empty());
    std::vector<std::string> secrets = {keys().envelope.modulusHex, lower(keys().envelope.modulusHex),
                                        keys().platformSm2.pubText, lower(keys().platformSm2.pubText),
                                        "E1F0C7A3-B8D2-4C6E-A0F5-7D3B9E2C4A61"};
    // Pieces of three characters catch a partial leak too: the eight typed characters give six
    // pieces, from "3fA" to "\eC". Writing i + 3 <= size avoids the unsigned wrap that size - 3
    // would have for short texts.
    for (size_t i = 0; i + 3 <= typed.size(); ++i) {
        secrets.push_back(typed.substr(i, 3));
    }
    std::string logs = err;
    for (const std::string& line : logLines) {
        // The line break keeps the end of one line and the start of the next from forming a piece
        // that was never logged.
        logs += line + "\n";
    }
    for (const std::string& secret : secrets) {
        EXPECT_EQ(logs.find(secret), std::string::npos) << "\"" << secret << "\" in:\n" << logs;
    }
}

} // namespace
