#include "platform/foundation/JsonString.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UtfCodec.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Every character a JSON writer may treat specially, then one byte that is no UTF-8.
const std::string kSample = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff";

TEST(JsonStringTest, EachOptionChangesOnlyItsCharacters) {
    struct Case {
        const char* name;
        JsonStringOptions options;
        std::string expected;
    };
    auto with = [](auto set) {
        JsonStringOptions options;
        set(options);
        return options;
    };
    const Case cases[] = {
        {"plain", {}, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff\""},
        {"slash", with([](auto& o) { o.escapeSlash = true; }),
         "\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff\""},
        {"html", with([](auto& o) { o.escapeHtml = true; }),
         "\"q\\\"b\\\\s/"
         "\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u003c\\u0026\\u003e\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff\""},
        {"separators", with([](auto& o) { o.escapeLineSeparators = true; }),
         "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f<&>\xc3\xa9\\u2028\xf0\x9f\x98\x80\xff\""},
        {"ascii", with([](auto& o) { o.asciiOnly = true; }),
         "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f<&>\\u00e9\\u2028\\ud83d\\ude00\\ufffd\""},
        {"long b f", with([](auto& o) { o.shortBackspaceFormFeed = false; }),
         "\"q\\\"b\\\\s/\\u0008\\u000c\\n\\r\\t\\u0001\\u001f\x7f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff\""},
        {"raw controls", with([](auto& o) { o.escapeOtherControls = false; }),
         "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\x01\x1f\x7f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(kSample, c.options), c.expected) << c.name;
    }
}

// Ordinary characters around the special ones are written as they stand, in runs of any length, under
// every option: the sample inside longer text reads as the sample's own form with the text around it.
TEST(JsonStringTest, PlainRunsAroundSpecialCharactersStayInPlace) {
    const std::string words = "Title 12 \xc3\xa9t\xc3\xa9 \xe4\xb8\xad";
    for (int option = 0; option < 7; ++option) {
        JsonStringOptions options;
        options.escapeSlash = option == 1;
        options.escapeHtml = option == 2;
        options.escapeLineSeparators = option == 3;
        options.asciiOnly = option == 4;
        options.shortBackspaceFormFeed = option != 5;
        options.escapeOtherControls = option != 6;
        auto inner = [&](const std::string& text) {
            const std::string quoted = jsonString(text, options);
            return quoted.substr(1, quoted.size() - 2);
        };
        std::string perCharacter;
        const std::string text = words + kSample + "x" + kSample + words;
        for (size_t i = 0; i < words.size();) {
            // One character (its UTF-8 bytes) at a time.
            size_t length = 1;
            while (i + length < words.size() && (static_cast<unsigned char>(words[i + length]) & 0xC0) == 0x80) {
                ++length;
            }
            perCharacter += inner(words.substr(i, length));
            i += length;
        }
        EXPECT_EQ(jsonString(text, options),
                  "\"" + perCharacter + inner(kSample) + "x" + inner(kSample) + perCharacter + "\"")
            << option;
    }
}

// The UTF-8 writer, which copies plain runs at once, against the UTF-16 writer, which looks at every unit
// on its own: alike for every ASCII character and the wide ones options touch, alone, amid plain text and
// as the whole text, under every combination of options.
TEST(JsonStringTest, Utf8TextWritesAsItsUtf16Form) {
    std::vector<std::string> characters;
    for (int c = 0; c < 0x80; ++c) {
        characters.emplace_back(1, static_cast<char>(c));
    }
    for (const char* wide : {"\xc3\xa9", "\xe4\xb8\xad", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xf0\x9f\x98\x80"}) {
        characters.emplace_back(wide);
    }
    for (int bits = 0; bits < 64; ++bits) {
        JsonStringOptions options;
        options.escapeSlash = (bits & 1) != 0;
        options.escapeHtml = (bits & 2) != 0;
        options.escapeLineSeparators = (bits & 4) != 0;
        options.asciiOnly = (bits & 8) != 0;
        options.shortBackspaceFormFeed = (bits & 16) != 0;
        options.escapeOtherControls = (bits & 32) != 0;
        for (const std::string& character : characters) {
            for (const std::string& text :
                 {character, "plain " + character + " text", character + character + "x", std::string()}) {
                std::string fromUtf16;
                appendJsonString(fromUtf16, utf16FromUTF8(text), LoneSurrogate::Keep, options);
                std::string fromUtf8 = "[";
                appendJsonString(fromUtf8, text, options);
                EXPECT_EQ(fromUtf8, "[" + fromUtf16) << "options " << bits << ", character " << text;
            }
        }
    }
}

TEST(JsonStringTest, Utf16InputFollowsTheSurrogatePolicy) {
    const std::u16string units = u"\"\x01\xe9\xD800\xD83D\xDE00\xDC00";
    JsonStringOptions raw;
    raw.escapeOtherControls = false;
    std::string kept;
    appendJsonString(kept, units, LoneSurrogate::Keep, raw);
    EXPECT_EQ(kept, "\"\\\"\x01\xc3\xa9\xed\xa0\x80\xf0\x9f\x98\x80\xed\xb0\x80\"");
    std::string replaced;
    appendJsonString(replaced, units, LoneSurrogate::Replace);
    EXPECT_EQ(replaced, "\"\\\"\\u0001\xc3\xa9\xef\xbf\xbd\xf0\x9f\x98\x80\xef\xbf\xbd\"");
    JsonStringOptions ascii;
    ascii.asciiOnly = true;
    std::string escaped;
    appendJsonString(escaped, units, LoneSurrogate::Keep, ascii);
    EXPECT_EQ(escaped, "\"\\\"\\u0001\\u00e9\\ud800\\ud83d\\ude00\\udc00\"");
}

TEST(UtfCodecTest, ConvertsBothWaysWithEachLoneSurrogatePolicy) {
    const std::u16string units = u"a\xD800"
                                 u"b\xD83D\xDE00\xDC00\xDE00\xD83D";
    EXPECT_EQ(utf8FromUTF16(units, LoneSurrogate::Keep), "a\xed\xa0\x80"
                                                         "b\xf0\x9f\x98\x80\xed\xb0\x80\xed\xb8\x80\xed\xa0\xbd");
    EXPECT_EQ(utf8FromUTF16(units, LoneSurrogate::Replace), "a\xef\xbf\xbd"
                                                            "b\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(toUTF8(units), utf8FromUTF16(units, LoneSurrogate::Replace));

    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // Malformed input gives one U+FFFD per byte it cannot use.
    const Case cases[] = {
        {"a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", u"a\xe9\x4e2d\xD83D\xDE00"},
        {"\xff\xc3", u"\xFFFD\xFFFD"},
        {"\xc0\xaf", u"\xFFFD\xFFFD"},                     // overlong '/'
        {"\xed\xa0\x80", u"\xFFFD\xFFFD\xFFFD"},           // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"}, // above U+10FFFF
        {"\xe4\xb8", u"\xFFFD\xFFFD"},                     // cut short at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16FromUTF8(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(toUTF16(c.utf8), c.utf16) << c.utf8;
    }
}

// The platform serialiser's string form: "/" escaped unless asked not to, the plain form otherwise.
TEST(JsonStringTest, SerialiserFormIsPinned) {
    const Value value = Value::array({Value(kSample)});
    EXPECT_EQ(Json::write(value), "[\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f<&>\xc3\xa9\xe2\x80\xa8"
                                  "\xf0\x9f\x98\x80\xff\"]");
    JsonWriteOptions plainSlashes;
    plainSlashes.escapeSlashes = false;
    EXPECT_EQ(Json::write(value, plainSlashes), "[" + jsonString(kSample) + "]");
}

} // namespace
} // namespace platform
