// Element texts: the JSON text the script engine writes of a page value reads exactly as the script-value
// converter reads the value itself (the reference), and the streaming reader hands a builder the
// elements of the element dictionary the text holds, in order, or says that it cannot.

#include "engine/runtime/bridge/VLElementJSON.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "platform/foundation/Json.h"
#include "tests/support/engine-runtime/ExactValue.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/RunLoopThread.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;
using vltest::exactText;

class ElementJSONTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        thread_ = bridgeThread_.start();
        bridge_ = vltest::FakeBridgeManager::install(thread_);
        thread_->performSync([this] { wrapper_ = VLJSCoreBridge::create(); });
    }
    void TearDown() override {
        thread_->performSync([this] { wrapper_.reset(); });
        bridgeThread_.stop();
        RuntimeTestBase::TearDown();
    }

    struct Readings {
        std::string reference; // the converter's value of the script value
        std::string text;      // the engine's JSON text of it
        std::string json;      // the value of that text
    };
    Readings read(const std::string& expression) {
        Readings readings;
        thread_->performSync([&] {
            JSContextRef context = wrapper_->jsContext();
            JSValueRef value = wrapper_->executeJavascript("(" + expression + ")", std::nullopt);
            ASSERT_NE(value, nullptr) << expression;
            readings.reference = exactText(VLJSValueConvert::toValue(context, value));
            JSStringRef text = JSValueCreateJSONString(context, value, 0, nullptr);
            ASSERT_NE(text, nullptr) << expression;
            readings.text = VLJSValueConvert::textOfString(text);
            JSStringRelease(text);
            readings.json = exactText(VLElementJSON::toValue(readings.text));
        });
        return readings;
    }

private:
    std::shared_ptr<platform::Thread> thread_;
    vltest::RunLoopThread bridgeThread_;
    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<VLJSCoreBridge> wrapper_;
};

TEST_F(ElementJSONTest, TheEnginesTextOfAPageValueReadsAsTheConverterReadsTheValue) {
    const char* const expressions[] = {
        // Numbers: integral ones within 2^53 are integers, the rest doubles to the last bit.
        "[0, -0, 1, -1, 7, 1.5, -2.25, 0.1, 1 / 3, 1e21, 1e-7, 5e-324, 2.2250738585072014e-308, "
        "1.7976931348623157e308, 2 ** 53, -(2 ** 53), 2 ** 53 + 2, 2 ** 63, 4294967296.5, 123456789.125]",
        // Integers written with the most digits read without a double, one past them, and with exponents.
        "[999999999999999, -999999999999999, 1000000000000000, -1000000000000001, 1e3, -2e0, 120e-1, 10.0]",
        // Texts: escapes, control characters, every plane, and the NUL that a C text would end at.
        R"(["", "plain", "\u00e9\u4e2d\ud83d\ude00", "a\u0000b", "\"\\/\b\f\n\r\t\u0001\u001f\u007f\u2028\u2029",
            "<script>&'", "tab\there"])",
        // Texts with an unpaired surrogate, and keys with one.
        R"(["a\ud800b", "\udc00x", "x\ud83d", "\ud83d\ude00\ud800", "\ude00\ud83d", "ok"])",
        R"(({"k\ud800": 1, "\udc00": 2, "fine": 3}))",
        // Containers, nested, empty, with every scalar kind.
        "({a: {b: [1, {c: null}]}, e: [], o: {}, t: true, f: false, n: null, s: 'x'})",
        // Undefined members are left out of objects and are null in arrays; holes read as undefined.
        "({u: undefined, a: [undefined, , 3], after: 1})",
        // Keys in the engine's order: integer keys first, ascending, then the others as made.
        R"(({b: 1, a: 2, 10: 3, 2: 4, "": 5, "k\"e\\y\n": 6, "-1": 7, "01": 8}))",
        // Objects without a prototype.
        "Object.assign(Object.create(null), {x: 1, y: [2, Object.create(null)]})",
        // Nesting and size.
        "JSON.parse('['.repeat(40) + ']'.repeat(40))",
        "(function () { var o = {v: 1}; for (var i = 0; i < 40; i++) { o = {i: i, o: o}; } return o; })()",
        "Array.from({length: 3000}, function (_, i) { return i % 3 ? i * 0.5 : 'v' + i; })",
        // An element as the framework makes one.
        "({type: 'div', ref: '1', attr: {value: 'x', n: 2}, style: {width: 100, margin: '1 2'}, event: ['click'], "
        "children: [{type: 'text', ref: '2', attr: {}, style: {}, event: [], children: []}]})",
        // Scalars at the top.
        "1.5",
        "'top'",
        "null",
        "true",
    };
    for (const char* expression : expressions) {
        SCOPED_TRACE(expression);
        Readings readings = read(expression);
        EXPECT_EQ(readings.json, readings.reference) << readings.text;
        EXPECT_NE(readings.reference, "nil");
    }
}

// Element texts come out of the script engine through utf8(): it writes what the engine's own conversion
// writes, for texts of every plane, with unpaired surrogates anywhere, at every offset of its four-unit steps.
TEST_F(ElementJSONTest, ScriptTextsReadAsTheEnginesOwnConversionWritesThem) {
    const char16_t* const texts[] = {
        u"",
        u"a",
        u"abcd",
        u"abcdefghi",
        u"{\"type\":\"text\",\"ref\":\"12\",\"attr\":{\"value\":\"item0_1\"}}",
        u"\u007f\u0080\u00e9\u07ff\u0800\u4e2d\uffff",
        u"ab\U0001F600cd\U0010FFFFefgh",
        u"abc\u00e9defgh\u4e2dijklm",
    };
    std::vector<std::u16string> cases;
    for (const char16_t* text : texts) {
        cases.emplace_back(text);
    }
    // Unpaired surrogates, high and low, at each place of a run of ASCII and after other text.
    for (char16_t lone : {u'\xD800', u'\xDBFF', u'\xDC00', u'\xDFFF'}) {
        for (size_t at = 0; at < 9; ++at) {
            std::u16string text = u"abcdefgh";
            text.insert(at, 1, lone);
            cases.push_back(text);
        }
        cases.push_back(std::u16string(u"\u00e9") + lone + u"\U0001F600");
        cases.push_back(std::u16string(u"x\U0001F600") + lone);
    }
    // A NUL, which a C text would end at.
    cases.push_back(std::u16string(u"ab\0cd", 5));
    for (const auto& text : cases) {
        JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size());
        std::string engine(JSStringGetMaximumUTF8CStringSize(string), '\0');
        size_t written = JSStringGetUTF8CString(string, engine.data(), engine.size());
        engine.resize(written > 0 ? written - 1 : 0);
        JSStringRelease(string);
        SCOPED_TRACE(engine);
        EXPECT_EQ(VLElementJSON::utf8(text.data(), text.size()), engine);
    }
}

// The same for runs of ASCII long enough for several steps of any width up to sixteen units, with one
// character of each kind at every place in them.
TEST_F(ElementJSONTest, LongASCIIRunsReadAsTheEnginesOwnConversionWritesThem) {
    const std::u16string run = u"{\"type\":\"text\",\"ref\":\"12\",\"attr\":{}";
    ASSERT_GE(run.size(), 33u);
    std::vector<std::u16string> cases{run, run.substr(0, 16), run.substr(0, 17), run.substr(0, 31)};
    const std::u16string others[] = {u"\u0080",     u"\u00e9", u"\u07ff", u"\u4e2d",
                                     u"\U0001F600", u"\xD800", u"\xDC00", std::u16string(1, u'\0')};
    for (const auto& other : others) {
        for (size_t at = 0; at <= 33; ++at) {
            std::u16string text = run.substr(0, 33);
            text.insert(at, other);
            cases.push_back(text);
        }
    }
    for (const auto& text : cases) {
        JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size());
        std::string engine(JSStringGetMaximumUTF8CStringSize(string), '\0');
        size_t written = JSStringGetUTF8CString(string, engine.data(), engine.size());
        engine.resize(written > 0 ? written - 1 : 0);
        JSStringRelease(string);
        SCOPED_TRACE(engine);
        EXPECT_EQ(VLElementJSON::utf8(text.data(), text.size()), engine);
    }
}

TEST_F(ElementJSONTest, TextsThatAreNotJSONReadAsNothing) {
    const char* const texts[] = {"",       "{",     "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":}",   "{a: 1}",    "01",
                                 "-",      "1.",    ".5",   "1e",    "+1",        "\"\\x\"",    "\"\\u12\"", "\"a",
                                 "\"\t\"", "[1] 2", "nul",  "truth", "[,1]",      "{\"a\":1,}", "1e400",     "NaN"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(VLElementJSON::toValue(text).isNil());
    }
    // Nesting beyond the converter's depth.
    std::string deep =
        std::string(VLJSValueConvert::kMaxDepth + 1, '[') + std::string(VLJSValueConvert::kMaxDepth + 1, ']');
    EXPECT_TRUE(VLElementJSON::toValue(deep).isNil());
    std::string deepest = std::string(VLJSValueConvert::kMaxDepth, '[') + std::string(VLJSValueConvert::kMaxDepth, ']');
    EXPECT_TRUE(VLElementJSON::toValue(deepest).isArray());
    // Space around values, as JSON allows it.
    EXPECT_EQ(exactText(VLElementJSON::toValue(" \n{ \"a\" : [ 1 , -0.5e1 ,25E-1 ] }\t")), R"(m{"a":m[i1,i-5,d2.5]})");
}

// What a builder hears from the streaming reader, one line per call; elements whose ref is "refused"
// are not descended into.
class Recorder : public VLElementJSON::Builder {
public:
    static std::string members(bool has, const std::vector<std::pair<std::string, Value>>& entries) {
        return has ? exactText(Value(platform::makeDictionary(entries))) : "-";
    }
    static std::string line(const VLElementJSON::Element& element, int index, int depth) {
        if (!element.isDictionary) {
            return std::to_string(depth) + "/" + std::to_string(index) + " not an element";
        }
        return std::to_string(depth) + "/" + std::to_string(index) + " " + exactText(element.type) + " " +
               exactText(element.ref) + " attr " + members(element.hasAttributes, element.attributes) + " style " +
               members(element.hasStyles, element.styles) + " event " +
               (element.hasEvents ? exactText(Value(platform::makeArray(element.events))) : "-");
    }
    bool enter(const VLElementJSON::Element& element, int index, int depth) override {
        lines.push_back(line(element, index, depth));
        return !(element.ref.isString() && element.ref.string() == "refused");
    }
    void leave() override { lines.push_back("leave"); }
    std::vector<std::string> lines;
};

// The same lines read from the element dictionary, the way the dictionary builders read it: members
// by key, "attr" and "style" when they are dictionaries, "event" and "children" when they are lists.
void expectedLines(const Value& element, int index, int depth, std::vector<std::string>& lines) {
    VLElementJSON::Element read;
    read.isDictionary = element.isDictionary();
    Value children;
    if (read.isDictionary) {
        read.type = element["type"];
        read.ref = element["ref"];
        if (auto attributes = element["attr"].asDictionary()) {
            read.hasAttributes = true;
            read.attributes = attributes->allEntries();
        }
        if (auto styles = element["style"].asDictionary()) {
            read.hasStyles = true;
            read.styles = styles->allEntries();
        }
        if (auto events = element["event"].asArray()) {
            read.hasEvents = true;
            read.events = events->allObjects();
        }
        children = element["children"];
    }
    lines.push_back(Recorder::line(read, index, depth));
    if (read.ref.isString() && read.ref.string() == "refused") {
        return;
    }
    if (auto list = children.asArray()) {
        int position = 0;
        for (const Value& child : list->allObjects()) {
            expectedLines(child, position++, depth + 1, lines);
        }
    }
    lines.push_back("leave");
}

// The streaming reader hands `recorder` the elements the text's dictionary form holds, in its order.
void expectTheDictionarysElements(const char* text, Recorder& recorder) {
    SCOPED_TRACE(text);
    Value dictionary = VLElementJSON::toValue(text);
    ASSERT_TRUE(dictionary.isDictionary());
    std::vector<std::string> expected;
    expectedLines(dictionary, 0, 1, expected);
    EXPECT_TRUE(VLElementJSON::build(text, recorder));
    EXPECT_EQ(recorder.lines, expected);
}

TEST_F(ElementJSONTest, TheStreamingReaderHandsOverTheElementsOfTheDictionary) {
    const char* const texts[] = {
        // The framework's form, nested, with siblings and every kind of member value.
        R"({"type":"div","ref":"_root","attr":{"value":"x","n":1.5,"list":[1,"a",{"b":null}]},
            "style":{"width":100,"margin":"1 2","paddingLeft":-0},"event":["click","appear"],
            "children":[{"type":"text","ref":"1","attr":{},"style":{},"event":[],"children":[]},
                        {"type":"div","ref":"2","attr":{"k\ud800":"v\u0000w"},"style":{},"event":[],
                         "children":[{"type":"image","ref":"3","attr":{},"style":{},"event":[],"children":[]}]}]})",
        // Members the readers never look at, before and after the children.
        R"({"type":"div","ref":"r","extra":{"a":[1,{"b":[]}]},"children":[],"later":[1,{"c":2}],"more":"x"})",
        // Members of the wrong kind, and children that are not elements.
        R"({"type":1,"ref":null,"attr":[1],"style":"width: 1","event":"click",
            "children":["x",null,[1],{"ref":"4"},3,{"type":"div","ref":"5","children":{}}]})",
        // Member names written with escapes name the same members; a name like one but longer names none.
        R"({"\u0074ype":"div","r\u0065f":"e","attr":{"\u0061":1},"style\u0000":{"b":2},"types":"x",
            "children":[{"type":"text","ref":"6"}]})",
        // An element without children, and one with no members at all.
        R"({"type":"div","ref":"r","attr":{"a":"b"}})",
        "{}",
        // A refused element's children are not read for the builder.
        R"({"type":"div","ref":"_root","children":[{"type":"div","ref":"refused","children":[{"type":"x","ref":"9"}]},
            {"type":"div","ref":"after","children":[]}]})",
    };
    for (const char* text : texts) {
        Recorder recorder;
        expectTheDictionarysElements(text, recorder);
    }
}

// Siblings, and cousins at one depth, that differ in shape: each element hands over its own members
// alone, never what the element read before it at that depth held, not even behind a false flag.
TEST_F(ElementJSONTest, ElementsOfOneDepthHandOverOnlyTheirOwnMembers) {
    struct EmptyWhenAbsent : Recorder {
        bool enter(const VLElementJSON::Element& element, int index, int depth) override {
            EXPECT_TRUE(element.hasAttributes || element.attributes.empty()) << lines.size();
            EXPECT_TRUE(element.hasStyles || element.styles.empty()) << lines.size();
            EXPECT_TRUE(element.hasEvents || element.events.empty()) << lines.size();
            return Recorder::enter(element, index, depth);
        }
    };
    const char* const texts[] = {
        R"({"type":"div","ref":"_root","children":[
            {"type":"text","ref":"1","attr":{"a":1,"b":"x","c":[2]},"style":{"w":1,"h":2,"f":"row"},
             "event":["click","appear"],"children":[]},
            {"type":"text","ref":"2","attr":{"a":"fewer"},"event":"click","children":[]},
            {"type":"text","ref":"3","attr":[1],"style":{},"event":[],"children":[]},
            {"attr":{"b":2}},
            "not an element",
            {"type":"image","ref":"5","attr":{"a":1,"b":2,"c":3,"d":4},"style":{"w":{"x":1}},"event":["x","y","z"]},
            {"type":"div","ref":"6"}]})",
        R"({"type":"div","ref":"_root","children":[
            {"type":"div","ref":"1","children":[{"type":"text","ref":"2","attr":{"value":"a","n":1},
                                                  "style":{"w":1,"h":2},"event":["click"]}]},
            {"type":"div","ref":"3","children":[{"type":"text","ref":"4","style":{"h":3}}]},
            {"type":"div","ref":"5","children":[{"ref":"6","attr":{},"style":{"w":1,"h":2,"x":3},"event":[]}]}]})",
    };
    for (const char* text : texts) {
        EmptyWhenAbsent recorder;
        expectTheDictionarysElements(text, recorder);
    }
}

TEST_F(ElementJSONTest, TextsOutOfTheFrameworksOrderAreLeftToTheDictionary) {
    const char* const texts[] = {
        R"({"children":[],"type":"div","ref":"r"})", // a known member after the children
        R"({"type":"div","children":[{"ref":"c","children":[],"attr":{}}],"ref":"r"})",
        R"({"type":"div","ref":"r","ref":"again","children":[]})", // a member twice
        R"([{"type":"div","ref":"r"}])",                           // not an object
        R"({"type":"div","ref":"r","children":[]} [])",            // more after it
        R"({"type":"div","ref":"r","children":[{"type":"div",)",   // cut short
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Recorder recorder;
        EXPECT_FALSE(VLElementJSON::build(text, recorder));
    }
}

} // namespace
