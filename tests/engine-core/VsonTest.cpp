// The vson codec: writer bytes and growth, the reader's text and JSON forms, UTF-16 handling, the three
// tree readers and the pair reader, and inputs that are truncated or lie about their counts.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/vson/VsonParser.h"
#include "engine/core/vson/VsonTree.h"
#include "tests/engine-core/VsonWriter.h"

namespace {

using namespace VellCore;
using zevtest::hex;
using zevtest::VsonWriter;

// Checks the vson format from both ends: push functions are compared with literal bytes, and
// documents built by VsonWriter are read back through the parser, the pair reader and the tree
// readers. The helper here runs one write on a fresh buffer and renders only the bytes before
// position, not the spare capacity. Vson2RenderObject picks its builder by a flag on the shared
// VLCoreEnvironment instance, so the test that turns the flag on turns it off again before
// asserting.
std::string written(const std::function<void(vson_buffer*)>& write) {
    std::unique_ptr<vson_buffer> buffer = vson_buffer_new();
    write(buffer.get());
    return hex(std::string(reinterpret_cast<const char*>(buffer->data), buffer->position));
}

TEST(VsonWriter, ByteExactValues) {
    struct Case {
        const char* name;
        std::function<void(vson_buffer*)> write;
        const char* bytes;
    };
    // The int and uint pushes write a bare varint, while the push_type functions lead with a tag
    // byte. Signed values are zigzag coded first: -1 becomes 1, 1 becomes 2, and 64 becomes 128,
    // which needs two bytes, 80 01. The unsigned 300 is not zigzagged and gives AC 02. Long, float
    // and double payloads are big-endian.
    const Case cases[] = {
        {"int -1", [](vson_buffer* b) { vson_push_int(b, -1); }, "01"},
        {"int 1", [](vson_buffer* b) { vson_push_int(b, 1); }, "02"},
        {"int 64", [](vson_buffer* b) { vson_push_int(b, 64); }, "80 01"},
        {"int min", [](vson_buffer* b) { vson_push_int(b, INT32_MIN); }, "FF FF FF FF 0F"},
        {"uint 300", [](vson_buffer* b) { vson_push_uint(b, 300); }, "AC 02"},
        {"long 1", [](vson_buffer* b) { vson_push_type_long(b, 1); }, "6C 00 00 00 00 00 00 00 01"},
        {"float 1", [](vson_buffer* b) { vson_push_type_float(b, 1.0f); }, "46 3F 80 00 00"},
        {"double 2.5", [](vson_buffer* b) { vson_push_type_double(b, 2.5); }, "64 40 04 00 00 00 00 00 00"},
        {"booleans",
         [](vson_buffer* b) {
             // Any nonzero value counts as true, so 7 is written as the same t tag as 1.
             vson_push_type_boolean(b, 7);
             vson_push_type_boolean(b, 0);
         },
         "74 66"},
        {"utf-16 string",
         [](vson_buffer* b) {
             const char16_t u[] = {u'h', u'i'};
             // The length is in bytes, not UTF-16 units: two units make 4. The units themselves go
             // out low byte first, unlike the numbers.
             vson_push_type_string(b, u, 4);
         },
         "73 04 68 00 69 00"},
        {"map with a key",
         [](vson_buffer* b) {
             const char16_t k[] = {u'a'};
             vson_push_type_map(b, 1);
             // A key carries no tag, only its byte length and units, so 02 61 00 follows the map's
             // tag and count directly.
             vson_push_property(b, k, 2);
             vson_push_type_null(b);
         },
         "7B 01 02 61 00 30"},
        {"extend", [](vson_buffer* b) { vson_push_type_extend(b, "xy", 2); }, "62 02 78 79"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.write), c.bytes) << c.name;
    }
}

TEST(VsonWriter, GrowthRule) {
    std::unique_ptr<vson_buffer> buffer = vson_buffer_new();
    EXPECT_EQ(buffer->length, 1024u);
    // Marks the buffer as full without writing, so the next byte must grow it: 1024 + 16384 =
    // 17408.
    buffer->position = 1024;
    vson_push_byte(buffer.get(), 1);
    EXPECT_EQ(buffer->length, 17408u) << "small buffers grow by 16384";

    std::unique_ptr<vson_buffer> large = vson_buffer_new();
    large->storage.resize(20000);
    // Resizing the storage may move it, so data has to be pointed at it again before the buffer is
    // used.
    large->data = large->storage.data();
    large->length = large->position = 20000;
    vson_buffer_require(large.get(), 1);
    EXPECT_EQ(large->length, 40000u) << "large buffers double";

    std::unique_ptr<vson_buffer> request = vson_buffer_new();
    // The request exceeds the current 1024 bytes, so the new length is 1024 + 5000 + 1024 = 7048,
    // not one fixed step.
    vson_buffer_require(request.get(), 5000);
    EXPECT_EQ(request->length, 7048u) << "a request as large as the buffer: the request plus 1024";

    std::unique_ptr<vson_buffer> boolean = vson_buffer_new();
    // One byte is still free, enough for the tag itself; growth happens only because the push asks
    // for two.
    boolean->position = 1023;
    vson_push_type_boolean(boolean.get(), 1);
    EXPECT_EQ(boolean->length, 17408u) << "two bytes are reserved for the one written";
    EXPECT_EQ(boolean->position, 1024u);

    // Writing into the caller's bytes never reallocates them.
    char fixed[2] = {0, 0};
    std::unique_ptr<vson_buffer> borrowed = vson_buffer_from(fixed, 2);
    // The value 300 encodes to just two bytes, yet the push fails on a two-byte buffer, because
    // room is reserved for more than the value needs. A failed push sets the flag and leaves
    // position where it was.
    vson_push_uint(borrowed.get(), 300);
    EXPECT_TRUE(borrowed->failed);
    EXPECT_EQ(borrowed->position, 0u);
}

std::string json(const std::string& bytes) {
    vson_parser parser(bytes.data(), bytes.size());
    std::string out;
    parser.toJSONtring(out);
    return out;
}

TEST(VsonReader, JsonTextOfAMixedDocument) {
    // Covers the conversions that lose or change something: null becomes an empty string, doubles
    // get six decimals, and the control byte 0x0B stays raw while tab and quotes are escaped.
    const std::string doc = VsonWriter()
                                .map(3)
                                .key("a")
                                .array(5)
                                .str("x")
                                .i(1)
                                .null()
                                .boolean(true)
                                .d(2.5)
                                .key("q\"k")
                                .utf8("tab\there \"quoted\" \x0b raw")
                                .key("m")
                                .map(1)
                                .key("n")
                                .boolean(false)
                                .bytes();
    EXPECT_EQ(json(doc), "{\"a\":[\"x\",1,\"\",true,2.500000],\"q\\\"k\":\"tab\\there \\\"quoted\\\" \x0b raw\","
                         "\"m\":{\"n\":false}}");
    vson_parser parser(doc.data(), doc.size());
    EXPECT_EQ(parser.toStringUTF8(), json(doc)) << "maps read as text give their JSON text";
    // Reading the whole value as text does not consume it, so the same parser can still read the
    // document from its start.
    EXPECT_EQ(parser.position(), 0u);
}

TEST(VsonReader, Utf16SurrogatesAndLoneSurrogates) {
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    // A proper pair joins into one four-byte character. A lone surrogate, high or low, is kept as
    // its own three bytes, D83D as ED A0 BD, rather than replaced, and the a after the lone DE00
    // must survive.
    const Case cases[] = {
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), "\xED\xA0\xBD"},
        {std::u16string{char16_t(0xDE00), u'a'}, "\xED\xB8\x80"
                                                 "a"},
        {u"\x00e9\x4e2d", "\xC3\xA9\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        const std::string doc = VsonWriter().units(c.units).bytes();
        vson_parser parser(doc.data(), doc.size());
        EXPECT_EQ(parser.nextStringUTF8(parser.nextType()), c.utf8);
    }
}

TEST(VsonReader, NumbersBooleansAndUnknownTags) {
    // The trailing z is a tag the parser does not know, placed last so that the reads after it
    // also show the exhausted state.
    const std::string doc = VsonWriter().str("12.5").array(2).i(1).i(2).i(-7).null().bytes() + "z";
    vson_parser parser(doc.data(), doc.size());
    // Text is converted to a number, so the string 12.5 reads as 12.5.
    EXPECT_EQ(parser.nextNumber(parser.nextType()), 12.5);
    // If the skip left the elements behind, the next read would give 1 instead of -7.
    EXPECT_EQ(parser.nextNumber(parser.nextType()), 0) << "an array is skipped whole";
    EXPECT_EQ(parser.nextNumber(parser.nextType()), -7);
    EXPECT_FALSE(parser.nextBool(parser.nextType()));
    // The tag is kept because both reads below use it: as text an unknown tag is empty, as a
    // boolean it is true.
    const uint8_t unknown = parser.nextType();
    EXPECT_EQ(parser.nextStringUTF8(unknown), "");
    EXPECT_TRUE(parser.nextBool(unknown));
    EXPECT_TRUE(parser.exhausted());
    EXPECT_EQ(parser.nextType(), '0') << "an exhausted parser reads null";
    vson_parser empty(nullptr, 0);
    EXPECT_EQ(empty.toStringUTF8(), "");
}

TEST(VsonReader, TruncatedAndLyingInputsStopCleanly) {
    const std::string good = VsonWriter().map(2).key("width").i(10).key("color").str("red").bytes();
    // Runs over proper prefixes only. The second pair is complete just at the last byte, so no cut
    // may yield more than one pair. The JSON reader has no expected text here; it only has to
    // return.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::string part = good.substr(0, cut);
        std::unique_ptr<PairList> pairs = Vson2Pairs(part.data(), part.size());
        if (pairs) {
            EXPECT_LE(pairs->size(), 1u) << "cut at " << cut << " of " << good.size() << " " << hex(part);
        }
        std::string out;
        vson_parser parser(part.data(), part.size());
        parser.toJSONtring(out);
    }
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first count decodes to 4294967295 entries with no bytes behind it, so a loop trusting it
    // would run for billions of rounds. The string claims 127 bytes and has 2, the key claims 64
    // and has 1, and the varint ends on a byte whose high bit promises another.
    const Case cases[] = {
        {"count beyond the bytes", std::string("{\xFF\xFF\xFF\xFF\x0F", 6)},
        {"string longer than the rest", std::string("s\x7F"
                                                    "ab",
                                                    4)},
        {"key longer than the rest", std::string("{\x01\x40"
                                                 "a",
                                                 4)},
        {"varint running off the end", std::string("i\x80\x80", 3)},
        {"deep nesting", std::string(100000, '[')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        vson_parser parser(c.bytes.data(), c.bytes.size());
        parser.toJSONtring(out);
        // The parser must end up at the end of the input even though the declared sizes were never
        // met.
        EXPECT_TRUE(parser.exhausted());
        EXPECT_EQ(Vson2RenderObject(c.bytes.data(), c.bytes.size(), "1", false), nullptr);
        VsonGenerate(c.bytes.data(), c.bytes.size(), "", 0, [](auto&&...) { ADD_FAILURE() << "no node"; });
    }
}

TEST(VsonTree, PairsInMapOrder) {
    // The list keeps map order and both width entries, since nothing is merged, and numbers arrive
    // as text, 1.5 as 1.500000.
    const std::string doc = VsonWriter().map(3).key("width").i(10).key("flex").d(1.5).key("width").str("20").bytes();
    std::unique_ptr<PairList> pairs = Vson2Pairs(doc.data(), doc.size());
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(*pairs, (PairList{{"width", "10"}, {"flex", "1.500000"}, {"width", "20"}}));
    // A null result means there was no map to read, while an empty map gives a list with nothing
    // in it, so callers can tell the two apart.
    const std::string array = VsonWriter().array(0).bytes();
    EXPECT_EQ(Vson2Pairs(array.data(), array.size()), nullptr);
    const std::string empty = VsonWriter().map(0).bytes();
    ASSERT_NE(Vson2Pairs(empty.data(), empty.size()), nullptr);
    EXPECT_TRUE(Vson2Pairs(empty.data(), empty.size())->empty());
    EXPECT_EQ(Vson2Pairs(nullptr, 0), nullptr);
}

// A node whose attr and style come before its type and ref after it, with two attributes given in
// reverse order and one twice, events with an empty text and a number, and children whose second
// element is not a node.
std::string mixedNode() {
    // Counts are written ahead of the entries, so each must match what follows: six keys in the
    // node, and three entries in attr although b appears twice. Adding a key means raising its
    // map's count.
    return VsonWriter()
        .map(6)
        .key("attr")
        .map(3)
        .key("b")
        .str("1")
        .key("a")
        .map(1)
        .key("x")
        .i(1)
        .key("b")
        .str("2")
        .key("style")
        .map(2)
        .key("width")
        .i(10)
        .key("flex")
        .d(1.5)
        .key("type")
        .str("div")
        .key("ref")
        .str("n1")
        .key("event")
        .array(3)
        .str("click")
        .str("")
        .i(3)
        .key("children")
        .array(3)
        .node("c0", "div")
        .i(5)
        .node("c2", "text")
        .bytes();
}

TEST(VsonTree, InOrderAndCollectFirstBuilders) {
    const std::string doc = mixedNode();
    std::unique_ptr<RenderObject> inOrder = Vson2RenderObject(doc.data(), doc.size(), "4", false);
    ASSERT_NE(inOrder, nullptr);
    EXPECT_EQ(inOrder->ref, "n1") << "a ref after the type is set on the object";
    EXPECT_EQ(inOrder->type, "div");
    EXPECT_EQ(inOrder->page_id, "4");
    EXPECT_EQ(inOrder->attributes, (StyleMap{{"a", "{\"x\":1}"}, {"b", "2"}})) << "later values replace earlier";
    EXPECT_EQ(inOrder->style.flex, 1.5f);
    // The empty event name is dropped and the number 3 is kept as text.
    EXPECT_EQ(inOrder->events, (EventSet{"3", "click"}));
    ASSERT_EQ(inOrder->childList.size(), 2u);
    EXPECT_EQ(inOrder->GetChild(1)->ref, "c2") << "added at index 2, which is past the end: appended";

    // Switches Vson2RenderObject to the collect-first builder for one call. The flag is reset
    // before the ASSERT, which returns from the test on failure and would otherwise leave it on
    // for later tests.
    VLCoreEnvironment::getInstance().setUseRunTimeApi(true);
    std::unique_ptr<RenderObject> collected = Vson2RenderObject(doc.data(), doc.size(), "4", false);
    VLCoreEnvironment::getInstance().setUseRunTimeApi(false);
    ASSERT_NE(collected, nullptr);
    EXPECT_EQ(collected->attributes, (StyleMap{{"a", "{\"x\":1}"}, {"b", "1"}})) << "the first value stays";
    EXPECT_EQ(collected->events, inOrder->events);
    ASSERT_EQ(collected->childList.size(), 2u);
    EXPECT_EQ(collected->GetChild(1)->ref, "c2");

    // With no type the in-order builder has nothing to create an object from and returns null,
    // whereas the collect-first one still builds.
    const std::string typeless = VsonWriter().map(1).key("ref").str("x").bytes();
    EXPECT_EQ(Vson2RenderObject(typeless.data(), typeless.size(), "4", false), nullptr);
    VLCoreEnvironment::getInstance().setUseRunTimeApi(true);
    std::unique_ptr<RenderObject> empty = Vson2RenderObject(typeless.data(), typeless.size(), "4", false);
    VLCoreEnvironment::getInstance().setUseRunTimeApi(false);
    ASSERT_NE(empty, nullptr) << "the collect-first builder makes an object of empty type";
    EXPECT_EQ(empty->type, "");
}

TEST(VsonTree, CallbackWalkReportsPreOrder) {
    // The third argument of node is the number of further entries that follow its ref and type, so
    // root announces two, attr and children. The second child is written as a plain map to leave
    // out its ref.
    std::string doc = VsonWriter()
                          .node("root", "div", 2)
                          .key("attr")
                          .map(2)
                          .key("k")
                          .str("first")
                          .key("k")
                          .str("last")
                          .key("children")
                          .array(2)
                          .node("a", "div", 1)
                          .key("children")
                          .array(1)
                          .node("a1", "text")
                          .map(2)
                          .key("type")
                          .str("div")
                          .key("children")
                          .array(1)
                          .node("hidden", "div")
                          .bytes();
    std::vector<std::string> seen;
    // The empty string and 0 are what the root reports as its parent and index; below it, both
    // come from the walk.
    VsonGenerate(doc.data(), doc.size(), "", 0,
                 [&](const std::string& ref, const std::string& type, const std::string& parent,
                     std::unique_ptr<StyleMap>, std::unique_ptr<StyleMap> attributes, std::unique_ptr<EventSet>,
                     int index) {
                     // Entries are appended in call order, so comparing the vectors also checks
                     // that a parent is reported before its children.
                     seen.push_back(ref + ":" + type + "<" + parent + "@" + std::to_string(index) +
                                    (attributes->empty() ? "" : " k=" + attributes->at("k")));
                 });
    EXPECT_EQ(seen, (std::vector<std::string>{"root:div<@0 k=last", "a:div<root@0", "a1:text<a@0"}))
        << "a node without a ref is not reported, nor anything below it";
}

TEST(VsonTree, TreesDeeperThanTheLimitAreRefused) {
    // Writes levels - 1 nested divs with one child each, then a leaf, so chain(200) is exactly 200
    // nodes deep. Nothing needs closing, because the counts already say where each container ends.
    auto chain = [](int levels) {
        VsonWriter writer;
        for (int i = 1; i < levels; ++i) {
            writer.node("n" + std::to_string(i), "div", 1).key("children").array(1);
        }
        writer.node("leaf", "div");
        return writer.bytes();
    };
    const std::string deepest = chain(200);
    std::unique_ptr<RenderObject> root = Vson2RenderObject(deepest.data(), deepest.size(), "1", false);
    ASSERT_NE(root, nullptr);
    int levels = 1;
    for (RenderObject* node = root.get(); !node->childList.empty(); node = node->GetChild(0)) {
        ++levels;
    }
    EXPECT_EQ(levels, 200);
    const std::string tooDeep = chain(201);
    // One level too many discards the whole tree, not just the part below the limit.
    EXPECT_EQ(Vson2RenderObject(tooDeep.data(), tooDeep.size(), "1", false), nullptr);
    int reported = 0;
    // The callback walk cannot take back what it has reported, so its caller gets the first 200
    // nodes and only the 201st is missing.
    VsonGenerate(tooDeep.data(), tooDeep.size(), "", 0, [&](auto&&...) { ++reported; });
    EXPECT_EQ(reported, 200) << "nodes within the limit were already reported";
}

} // namespace
