/*
 * Checks that JsonDocument reads and edits JSON without disturbing the text around it. Documents
 * are parsed from text, values are looked up by a path of member names and array indexes, and
 * edits are compared byte for byte with the expected text. Failures are reported as values: a bad
 * document is invalid and reads as missing, and a refused edit returns false. The last test pins
 * the outputs of jsonQuote and CanonicalJson, which escape some characters differently and so
 * cannot replace one another.
 */
#include "worker/json/JsonDocument.h"
#include "worker/repo/IndexSignature.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace worker {
namespace {

const char* kDoc = R"({
  "zeta": "first",
  "alpha": {"n": 30, "f": 1.50, "neg": -7, "big": 99999999999999999999, "exp": 1e3},
  "esc": "a\"b\\u4e2d\n",
  "cn": "\u4e2d\u6587 \ud83d\ude00",
  "flag": true, "off": false, "nothing": null,
  "list": ["x", 2, {"deep": "yes"}],
  "dup": 1, "dup": 2
})";

TEST(JsonDocumentTest, MembersKeepDocumentOrderAndRepeatedNames) {
    auto doc = JsonDocument::parse(kDoc);
    ASSERT_TRUE(doc.valid()) << doc.error();
    std::vector<std::string> names;
    for (const auto& [name, value] : doc.root().members()) {
        names.push_back(name);
    }
    // "dup" has to appear twice: members() lists what the text holds and does not merge names.
    EXPECT_EQ(names,
              (std::vector<std::string>{"zeta", "alpha", "esc", "cn", "flag", "off", "nothing", "list", "dup", "dup"}));
    EXPECT_EQ(doc.getInt({"dup"}), 1); // the first of repeated names is the one read
    EXPECT_EQ(doc.find({"list"}).elements().size(), 3u);
}

// One lookup with the result of every typed getter. A getter that does not fit the value's type
// gives its fallback: empty text, 0 or false.
struct ReadCase {
    std::vector<std::string> path;
    JsonType type;
    std::string raw;
    std::string text;
    int64_t integer;
    bool boolean;
};

TEST(JsonDocumentTest, ReadsByPathWithRawTextAndTypedFallbacks) {
    auto doc = JsonDocument::parse(kDoc);
    // The number rows show the limits of getInt: 1.50 has a fraction, the twenty digits of "big"
    // exceed 64 bits, and 1e3 is refused for its exponent though it equals 1000. The list has
    // three elements, so index "2" is the last and "3" is missing.
    const std::vector<ReadCase> cases = {
        {{"zeta"}, JsonType::String, R"("first")", "first", 0, false},
        {{"alpha", "n"}, JsonType::Number, "30", "", 30, false},
        {{"alpha", "f"}, JsonType::Number, "1.50", "", 0, false}, // a fraction is not an integer
        {{"alpha", "neg"}, JsonType::Number, "-7", "", -7, false},
        {{"alpha", "big"}, JsonType::Number, "99999999999999999999", "", 0, false}, // does not fit
        {{"alpha", "exp"}, JsonType::Number, "1e3", "", 0, false},
        {{"esc"}, JsonType::String, R"("a\"b\\u4e2d\n")", "a\"b\\u4e2d\n", 0, false},
        {{"cn"}, JsonType::String, R"("\u4e2d\u6587 \ud83d\ude00")", "中文 😀", 0, false},
        {{"flag"}, JsonType::Boolean, "true", "", 0, true},
        {{"off"}, JsonType::Boolean, "false", "", 0, false},
        {{"nothing"}, JsonType::Null, "null", "", 0, false},
        {{"list", "2", "deep"}, JsonType::String, R"("yes")", "yes", 0, false},
        {{"list", "1"}, JsonType::Number, "2", "", 2, false},
        {{"list", "3"}, JsonType::Missing, "", "", 0, false},
        {{"list", "x"}, JsonType::Missing, "", "", 0, false},
        {{"zeta", "inner"}, JsonType::Missing, "", "", 0, false}, // through a scalar
        {{"absent"}, JsonType::Missing, "", "", 0, false},
        {{"alpha"}, JsonType::Object, "", "", 0, false}, // an object read as text or number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.back());
        JsonValue v = doc.root().find(c.path);
        EXPECT_EQ(v.type(), c.type);
        // For an object the raw text would repeat a piece of the document, so the table leaves it
        // empty and the comparison is skipped.
        if (c.type != JsonType::Object) {
            EXPECT_EQ(v.raw(), c.raw);
        }
        EXPECT_EQ(v.getString(), c.text);
        EXPECT_EQ(v.getInt(), c.integer);
        EXPECT_EQ(v.getBool(), c.boolean);
    }
    // rawString is the text between the quotes with its escapes untouched, while getString decodes
    // them.
    EXPECT_EQ(doc.find({"esc"}).rawString(), R"(a\"b\\u4e2d\n)");
    EXPECT_DOUBLE_EQ(doc.find({"alpha", "f"}).getNumber(), 1.5);
}

TEST(JsonDocumentTest, MalformedDocumentsReadAsMissing) {
    // Each text breaks one rule of the grammar, among them a trailing comma, a leading zero, a
    // bare control character, an unknown or cut-off escape, and text after a value.
    const std::vector<std::string> bad = {
        "",
        "{",
        R"({"a":1,})",
        R"({"a" 1})",
        "[1 2]",
        R"({"a":01})",
        R"({"a":"x)",
        "{\"a\":\"\x01\"}",
        R"({"a":"\x"})",
        R"({"a":tru})",
        R"({"a":1} x)",
        "-",
        "1.",
        R"({"a":"\u12"})",
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        auto doc = JsonDocument::parse(text);
        EXPECT_FALSE(doc.valid());
        EXPECT_FALSE(doc.error().empty());
        // An invalid document can still be queried: lookups find nothing, even where the text
        // before the error held the member "a".
        EXPECT_EQ(doc.getString({"a"}), "");
        EXPECT_FALSE(doc.root().exists());
    }
    // A document need not be an object or array, and white space around the value is allowed.
    EXPECT_TRUE(JsonDocument::parse(" \"just text\" \n").valid());
}

TEST(JsonDocumentTest, NestingIsBounded) {
    // Exactly kMaxDepth open brackets still parse, so the limit is inclusive.
    std::string ok(JsonDocument::kMaxDepth, '[');
    ok += std::string(JsonDocument::kMaxDepth, ']');
    EXPECT_TRUE(JsonDocument::parse(ok).valid());
    // Deep enough to overflow a recursive parser's stack if it were unbounded.
    std::string deep(200000, '[');
    auto doc = JsonDocument::parse(deep + std::string(200000, ']'));
    EXPECT_FALSE(doc.valid());
    EXPECT_NE(doc.error().find("nested too deeply"), std::string::npos);
}

// One edit and its outcome. With remove set, raw is not used; with ok false, after repeats before,
// as a refused edit must leave the text alone.
struct EditCase {
    std::string name;
    std::string before;
    bool remove;
    std::vector<std::string> path;
    std::string raw;
    bool ok;
    std::string after;
};

TEST(JsonDocumentTest, SetAndDeleteTouchOnlyTheirMember) {
    // An array index equal to the length appends, while a larger one would leave a gap and is
    // refused: for [1,2], "2" works and "5" fails. Deleting takes one neighbouring comma along,
    // the following one for a first member and the preceding one for a last member.
    const std::vector<EditCase> cases = {
        {"replace keeps layout",
         "{ \"a\" : 1 ,\n \"b\": 2 }",
         false,
         {"a"},
         R"("x")",
         true,
         "{ \"a\" : \"x\" ,\n \"b\": 2 }"},
        {"add at the end", R"({"a":1})", false, {"z"}, "true", true, R"({"a":1,"z":true})"},
        {"add to empty", "{ }", false, {"z"}, "1", true, R"({ "z":1})"},
        {"create objects", R"({"a":1})", false, {"p", "q"}, "2", true, R"({"a":1,"p":{"q":2}})"},
        {"nested replace", R"({"p":{"q":1,"r":2}})", false, {"p", "r"}, "[]", true, R"({"p":{"q":1,"r":[]}})"},
        {"array element", R"([1,2])", false, {"1"}, "9", true, "[1,9]"},
        {"array append", R"([1,2])", false, {"2"}, "3", true, "[1,2,3]"},
        {"array gap", R"([1,2])", false, {"5"}, "3", false, "[1,2]"},
        {"through a scalar", R"({"a":1})", false, {"a", "b"}, "3", false, R"({"a":1})"},
        {"invalid raw", R"({"a":1})", false, {"a"}, "{", false, R"({"a":1})"},
        {"key needs escaping", "{}", false, {"q\"k"}, "1", true, R"({"q\"k":1})"},
        {"delete first", R"({"a":1, "b":2, "c":3})", true, {"a"}, "", true, R"({"b":2, "c":3})"},
        {"delete middle", R"({"a":1, "b":2, "c":3})", true, {"b"}, "", true, R"({"a":1, "c":3})"},
        {"delete last", R"({"a":1, "b":2})", true, {"b"}, "", true, R"({"a":1})"},
        {"delete only", R"({ "a":{"x":[1]} })", true, {"a"}, "", true, "{  }"},
        {"delete nested element", R"({"l":[1,2,3]})", true, {"l", "1"}, "", true, R"({"l":[1,3]})"},
        {"delete missing", R"({"a":1})", true, {"b"}, "", false, R"({"a":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = JsonDocument::parse(c.before);
        ASSERT_TRUE(doc.valid());
        // Taken before the edit on purpose; the last check of the loop reads it after the
        // document's text has changed.
        JsonValue old = doc.root();
        bool ok = c.remove ? doc.remove(c.path) : doc.setRaw(c.path, c.raw);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(doc.text(), c.after);
        EXPECT_TRUE(doc.valid());
        // The view's offsets count in the text it was made from, so they are applied to the old
        // text, not to doc.text().
        EXPECT_EQ(old.raw(), c.before.substr(old.begin(), old.end() - old.begin())); // earlier views stay valid
    }
}

TEST(JsonDocumentTest, SetStringEscapesAndReadsBack) {
    auto doc = JsonDocument::parse("{}");
    // Line break, quotes, backslash and the control byte need escaping; the non-ASCII character
    // has to come back unchanged.
    ASSERT_TRUE(doc.setString({"k"}, "line\n\"q\" \\ 中\x01"));
    EXPECT_EQ(doc.getString({"k"}), "line\n\"q\" \\ 中\x01");
    EXPECT_FALSE(JsonDocument().setString({"k"}, "v")); // no document to edit
}

// The worker's stored string forms, byte for byte: registry and configuration files are written with
// jsonQuote, and index signatures are checked over CanonicalJson.
TEST(JsonDocumentTest, StringFormsArePinned) {
    // Ends in the byte 0xff, which is never valid in UTF-8; jsonQuote passes it through instead of
    // replacing it.
    const std::string sample = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff";
    EXPECT_EQ(jsonQuote(sample), "\"q\\\"b\\\\s/\\u0008\\u000c\\n\\r\\t\\u0001\\u001f\x7f<&>\xc3\xa9\xe2\x80\xa8"
                                 "\xf0\x9f\x98\x80\xff\"");
    EXPECT_EQ(
        CanonicalJson("{\"z\":1,\"k\":\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u0001\\u001f<&>\\u00e9\\u2028\\ud83d\\ude00\"}"),
        "{\"k\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\",\"z\":1}");
}

} // namespace
} // namespace worker
