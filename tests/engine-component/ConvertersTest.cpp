// Values crossing the render core as texts, the handle table, and the core bridge's install.
#include "tests/engine-component/ComponentTestSupport.h"

#include "engine/component/core/VLCarriedContainers.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "tests/engine-component/ExactValueText.h"

#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace comptest {
namespace {

// Sends platform values out as C strings and compares what comes back. Containers and null travel
// as JSON text ending in a marker, or as handles into a table kept by page, while scalars go bare
// and return as strings. A carrier can answer for a text it was given while its scope lasts, so
// the tests take the plain parse first, outside a carrier, and hold the carried result against it.
// The current page and the live carriers belong to their thread, and the last tests look at the
// state that installing the bridge leaves.
std::string encoded(const platform::Value& value) {
    // Stays as it is when the converter never calls back, which is how a value without a text,
    // such as data, shows up in the tables below.
    std::string text = "(none)";
    // The characters are copied inside the callback, so nothing here depends on how long the
    // pointer stays good.
    ConvertToCString(value, [&](const char* t) { text = t; });
    return text;
}

using ConvertersTest = ComponentTest;

// A text without a marker is not decoded: 12 goes out as "12" and comes back as the string "12",
// and true goes out as "1", so the kind of a scalar is lost on the way.
TEST_F(ConvertersTest, ValuesTravelAsTextsAndComeBack) {
    const std::string json = kVLJSONMarker;
    const std::string handle = kVLHandleMarker;
    struct Case {
        platform::Value value;
        std::string text;
    } cases[] = {
        {platform::Value("plain"), "plain"},
        {platform::Value(12), "12"},
        {platform::Value(1.5), "1.5"},
        {platform::Value(true), "1"},
        {platform::Value::null(), json},
        {platform::Value::array({"a"}), "[\"a\"]" + json},
        {platform::Value::dictionary({{"k", 1}}), "{\"k\":1}" + json},
        {platform::Value::data(std::string_view("x")), "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.value), c.text) << c.value.description();
    }
    // A marker with nothing before it is the whole text of null, the reverse of the null row
    // above.
    EXPECT_TRUE(TO_OBJECT(json).isNull());
    const platform::Value list = TO_OBJECT("[\"a\"]" + json);
    ASSERT_TRUE(list.isArray());
    EXPECT_TRUE(list.asArray()->isMutable());
    EXPECT_EQ(list, platform::Value::array({"a"}));
    // The closing bracket is missing, so the whole text comes back, marker included, rather than
    // null or a partial list.
    EXPECT_EQ(TO_OBJECT("[\"a\"" + json), platform::Value("[\"a\"" + json)) << "unparsable JSON stays text";
    EXPECT_EQ(TO_OBJECT("0x77" + handle), platform::Value("0x77" + handle)) << "never issued";
    EXPECT_EQ(TO_OBJECT("0x0" + handle), platform::Value("0x0" + handle));
    EXPECT_EQ(TO_OBJECT("12"), platform::Value("12"));
}

// A container carried alongside its text decodes to what parsing the text gives: each case's text is
// decoded with no carrier (the parse) and inside a carrier, and both must read alike to the last number
// kind and mutability. `carried` says whether the carrier answers itself or leaves the text to the parse.
TEST_F(ConvertersTest, ACarriedContainerDecodesAsItsTextParses) {
    using platform::Value;
    // One list wrapped 300 times gives 301 levels. Whether the reader takes or refuses that depth,
    // the carried result has to agree with it.
    Value deep = Value::array({1});
    for (int level = 0; level < 300; ++level) {
        deep = Value::array({deep});
    }
    Value reordered = Value::dictionary({{"z", 1}, {"a", 2}, {"m", 3}});
    // The object comes first and the key second. Replacing an entry that is already there checks
    // that its place still agrees with the text.
    reordered.asDictionary()->setObject(Value("again"), "z");
    Value large = Value::dictionary();
    for (int i = 0; i < 40; ++i) {
        // Keys run from key39 down to key0 and values from 0 to 19.5 in steps of a half, so every
        // second value is an integral double that has to read back as an integer.
        large.asDictionary()->setObject(Value(i * 0.5), "key" + std::to_string(39 - i));
    }
    // The source and its inner list refuse changes, yet the decode must accept them, because a
    // parse gives mutable containers.
    const Value frozen = Value::dictionary({{"list", Value::array({1, "x"})}}).deepImmutableCopy();
    // The number rows sit on both sides of a limit: 999999999999999.0 is carried and reads back as
    // an integer, while 1e15, one more, is left to the parse.
    struct Case {
        const char* name;
        Value value;
        // Among the rows expected to be false, "\xc0\xaf" is an overlong form and "\xed\xa0\x80"
        // an encoded surrogate, both forbidden in UTF-8. In the carried texts the explicit length
        // 6 keeps the zero byte and the "in" after it, which a plain literal would lose.
        bool carried;
    } cases[] = {
        {"scalars",
         Value::array({Value::null(), true, false, 0, -7, std::numeric_limits<int64_t>::max(),
                       std::numeric_limits<int64_t>::min(), 1.5, -2.25, 0.1, 5e-324, 123456.789, -1e15 + 1}),
         true},
        {"integral doubles read back as integers", Value::array({3.0, -42.0, 0.0, -0.0, 999999999999999.0}), true},
        {"an integral double of 1e15 or more", Value::array({1e15}), false},
        {"a far integral double", Value::array({1e300}), false},
        {"a big integral double", Value::array({1234567890123456768.0}), false},
        {"texts",
         Value::array({"", "plain", "\xc3\xbcn\xc3\xaf \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80",
                       "quote\" back\\ slash/ <tag> \x01\x1f\n\t\r\b\f", std::string("nul\0in", 6)}),
         true},
        {"a text that is not UTF-8", Value::array({"ok", "\xff\xfe"}), false},
        {"a key that is not UTF-8", Value::dictionary({{"\xc0\xaf", 1}}), false},
        {"a surrogate in UTF-8", Value::array({"\xed\xa0\x80"}), false},
        {"entries in their order", reordered, true},
        {"a dictionary past the indexed size", large, true},
        {"immutable containers", frozen, true},
        {"empty containers", Value::dictionary({{"a", Value::array()}, {"d", Value::dictionary()}}), true},
        {"a page row",
         Value::array({Value::dictionary({{"type", "a"},
                                          {"id", 7},
                                          {"title", "Title 7"},
                                          {"price", 7.99},
                                          {"tags", Value::array({"new", "sale"})}})}),
         true},
        {"members under keys settled",
         Value::dictionary({{"whole", 4.0},
                            {"negative zero", -0.0},
                            {"fraction", 0.25},
                            {"flag", true},
                            {"none", Value::null()},
                            {"inner", Value::dictionary({{"list", Value::array({2.0, 2.5, "t"})}, {"n", -3}})}}),
         true},
        {"a text that is not UTF-8 under a key", Value::dictionary({{"ok", 1}, {"bad", "\xff"}}), false},
        {"an integral double of 1e15 under a key", Value::dictionary({{"inner", Value::dictionary({{"n", 1e15}})}}),
         false},
        {"nesting near the reader's limit", deep, false},
        {"a date has no JSON form", Value::array({Value::date(1)}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = encoded(c.value);
        if (text == "(none)") {
            // No text, nothing for the core to keep or hand back; the carrier is never asked.
            EXPECT_FALSE(c.carried);
            EXPECT_FALSE(VLCarriedContainers::readBack(c.value).has_value());
            continue;
        }
        // Has to be taken before a carrier exists on this thread, or the comparison would hold the
        // carrier against itself.
        const Value parsed = TO_OBJECT(text);
        // Asks directly, because TO_OBJECT falls back to the parse and would give the right value
        // even where the carrier declined.
        EXPECT_EQ(VLCarriedContainers::readBack(c.value).has_value(), c.carried);
        Value first, second;
        {
            VLCarriedContainers carrier;
            carrier.carry(text, c.value);
            first = TO_OBJECT(text);
            // Decoding the same text twice shows that the first answer does not use the carried
            // container up.
            second = TO_OBJECT(text);
        }
        // Compared as exact texts, so that a 3.0 left as a double or a container left immutable
        // counts as a difference.
        EXPECT_EQ(exactValueText(first), exactValueText(parsed));
        EXPECT_EQ(exactValueText(second), exactValueText(parsed));
        // The steps below take whatever is not a list for a dictionary and follow its pointer, so
        // a plain text must not get that far.
        if (!parsed.isContainer()) {
            // A text the reader refuses stays text, carried or not.
            continue;
        }
        // Each decode is fresh, as a parse is: changing one touches neither the other nor the source.
        EXPECT_FALSE(first.isIdentical(second));
        EXPECT_FALSE(first.isIdentical(c.value));
        if (auto list = first.asArray()) {
            EXPECT_EQ(list->addObject(Value("more")), platform::ContainerError::None);
        } else {
            EXPECT_EQ(first.asDictionary()->setObject(Value("more"), "more"), platform::ContainerError::None);
        }
        // The first decode has just grown by one entry; if the two shared a container, the second
        // would show it.
        EXPECT_EQ(exactValueText(second), exactValueText(parsed));
        EXPECT_EQ(exactValueText(TO_OBJECT(text)), exactValueText(parsed)) << "the carrier's scope has ended";
    }
}

// A large container prepared before its text is written decodes as the text parses, with or without the
// worker's form: the first decode takes the prepared copy, later ones are made anew, and none of them is
// the source or another decode. A container the worker declines falls back to the parse.
TEST_F(ConvertersTest, APreparedContainerDecodesAsItsTextParses) {
    using platform::Value;
    // Counted from the constant, so the containers stay above the size for preparing when that
    // size changes.
    const size_t large = VLCarriedContainers::kPreparedFrom + 36;
    Value rows = Value::array();
    Value numbers = Value::array();
    Value keyed = Value::dictionary();
    for (size_t i = 0; i < large; ++i) {
        const int id = static_cast<int>(i);
        rows.asArray()->addObject(Value::dictionary({{"type", "a"},
                                                     {"id", id},
                                                     {"title", "Title \xe4\xb8\xad " + std::to_string(id)},
                                                     {"price", id + 0.25},
                                                     {"count", static_cast<double>(id)},
                                                     {"tags", Value::array({"new", Value::null(), true})}}));
        // Cycles through three kinds: 0 gives 0.0, 1 gives 1.5, 2 gives -0.0, 3 gives 3.0 and so
        // on.
        numbers.asArray()->addObject(i % 3 == 0 ? Value(i * 1.0) : i % 3 == 1 ? Value(i + 0.5) : Value(-0.0));
        // Keys are inserted from the highest number down to key1, so the order of insertion
        // differs from the order of the numbers.
        keyed.asDictionary()->setObject(Value::array({id, "x"}), "key" + std::to_string(large - i));
    }
    Value declined = Value::array();
    for (size_t i = 0; i < large; ++i) {
        // Only the last entry is unfit, after a long run of good ones, so work already done on
        // those must not leak into the result.
        declined.asArray()->addObject(i == large - 1 ? Value("\xff") : Value(static_cast<int>(i)));
    }
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"page rows", rows},
        {"numbers", numbers},
        {"a large dictionary", keyed},
        {"a text that is not UTF-8 at the end", declined},
        {"below the size a worker is worth", Value::array({1, 2.0, "three"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = encoded(c.value);
        const std::string parsed = exactValueText(TO_OBJECT(text));
        Value first, second;
        {
            VLCarriedContainers carrier;
            carrier.prepare(c.value);
            // The text is encoded anew after prepare, so a worker may be reading the container
            // while it is written out; carry then ties the finished text to it.
            carrier.carry(encoded(c.value), c.value);
            first = TO_OBJECT(text);
            second = TO_OBJECT(text);
            EXPECT_TRUE(TO_OBJECT(kVLJSONMarker).isNull()) << "a prepared text is only the one carried";
        }
        EXPECT_EQ(exactValueText(first), parsed);
        EXPECT_EQ(exactValueText(second), parsed);
        // Applies to the declined list when its text does not parse: both results are then the
        // text itself and have no container to compare.
        if (!first.isContainer()) {
            continue;
        }
        EXPECT_FALSE(first.isIdentical(second));
        EXPECT_FALSE(first.isIdentical(c.value));
        EXPECT_FALSE(second.isIdentical(c.value));
        // The decodes are the reader's own: changing the source after the call touches neither.
        if (auto list = c.value.asArray()) {
            // The const case only shares its container, so the one built above is emptied too.
            // From here on the saved text is the one source for a fresh parse.
            list->removeAllObjects();
        } else {
            c.value.asDictionary()->removeAllObjects();
        }
        EXPECT_EQ(exactValueText(first), parsed);
        EXPECT_EQ(exactValueText(second), parsed);
        // The first decode comes with its content hashes kept from the worker: they answer as the parse's
        // fresh ones do, and follow a change to one of its rows.
        const Value reparsed = TO_OBJECT(text);
        EXPECT_EQ(first.contentHash(), reparsed.contentHash());
        EXPECT_EQ(second.contentHash(), reparsed.contentHash());
        // Of these containers only the page rows hold dictionaries. The change is made one level
        // down, where the outer list must notice it.
        if (first[0].isDictionary()) {
            first[0].asDictionary()->setObject("changed", "type");
            reparsed[0].asDictionary()->setObject("changed", "type");
            EXPECT_EQ(first.contentHash(), reparsed.contentHash());
            // The second decode was not changed, so a hash kept from before the change would still
            // equal this one.
            EXPECT_NE(first.contentHash(), second.contentHash());
        }
    }
    // Prepared and never carried (its text was never made): nothing is answered, and the scope ends.
    Value unwritten = Value::array();
    for (size_t i = 0; i < large; ++i) {
        unwritten.asArray()->addObject(Value::date(1));
    }
    {
        VLCarriedContainers carrier;
        // No carry follows, so the carrier goes out of scope with its prepared container never
        // asked for.
        carrier.prepare(unwritten);
        EXPECT_FALSE(VLCarriedContainers::decode("").has_value());
        EXPECT_FALSE(VLCarriedContainers::decode(kVLJSONMarker).has_value());
    }
}

// Only the carrier's own texts, only while it lives, innermost first; the other forms are untouched.
TEST_F(ConvertersTest, ACarrierAnswersOnlyItsTextsWhileItLives) {
    using platform::Value;
    const Value list = Value::array({1, 2});
    const std::string text = encoded(list);
    {
        VLCarriedContainers outer;
        outer.carry(text, list);
        outer.carry("plain", Value::array({9}));
        {
            VLCarriedContainers inner;
            // The value deliberately disagrees with the text, which parses to 1 and 2; a result of
            // 3 can only come from the inner carrier.
            inner.carry(text, Value::array({3}));
            EXPECT_EQ(TO_OBJECT(text), Value::array({3})) << "the innermost carrier answers";
        }
        EXPECT_EQ(TO_OBJECT(text), list);
        EXPECT_EQ(TO_OBJECT("plain"), Value("plain")) << "a text without the JSON marker is not carried";
        EXPECT_EQ(TO_OBJECT(encoded(Value::array({1}))), Value::array({1}));
        EXPECT_TRUE(TO_OBJECT(kVLJSONMarker).isNull());
        // TO_OBJECT gave the right list for this text above, but by parsing it; the carrier itself
        // has no answer.
        EXPECT_FALSE(VLCarriedContainers::decode(encoded(Value::array({1}))).has_value());
        // Another thread has carriers of its own.
        bool seenElsewhere = true;
        // Joined at once, so the flag is written before it is read and the outer carrier is still
        // alive while the thread asks.
        std::thread([&] { seenElsewhere = VLCarriedContainers::decode(text).has_value(); }).join();
        EXPECT_FALSE(seenElsewhere);
    }
    EXPECT_FALSE(VLCarriedContainers::decode(text).has_value());
}

TEST_F(ConvertersTest, HandlesDecodeOnceAndCloseWithTheirPage) {
    // With these switches even a list that has a JSON text goes out as a handle.
    ConvertSwitches(false, false, true);
    const platform::Value list = platform::Value::array({1});
    // Set before the handles are made, because each one is filed under the page current at that
    // moment and closePage removes them by page.
    SetConvertCurrentPage("2");
    const std::string first = *TO_JSON(list);
    const std::string second = *TO_JSON(list);
    // The same list gets a new handle each time, so using up the first leaves the second valid.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.substr(0, 2), "0x");
    EXPECT_TRUE(TO_OBJECT(first).isIdentical(list)) << "the very object";
    EXPECT_EQ(TO_OBJECT(first), platform::Value(first)) << "decoded once";
    SetConvertCurrentPage("4");
    (void)TO_JSON(list);
    // Three were issued and one was decoded, which leaves one for page 2 and one for page 4.
    EXPECT_EQ(ConvertHandleCountForTesting(), 2u);
    VLCoreBridge::closePage("2");
    EXPECT_EQ(ConvertHandleCountForTesting(), 1u) << "page 4's handle stays";
    EXPECT_EQ(TO_OBJECT(second), platform::Value(second)) << "closed page's handle gone";
}

// Keeps each report as one line of code, message and page, so a test can compare the whole list at
// once.
class RecordingExceptions : public VLJSExceptionProtocol {
public:
    bool answers(Operation operation) const override { return operation == Operation::OnJSException; }
    void onJSException(const std::shared_ptr<VLJSExceptionInfo>& info) override {
        // The test reads the list under the same mutex, whichever thread a report arrives on.
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(info->errorCode() + " " + info->exception() + " " + info->instanceId());
    }
    std::mutex mutex;
    std::vector<std::string> codes;
};

TEST_F(ConvertersTest, UnwritableContainersAreReportedThenTravelAsHandlesOrNotAtAll) {
    auto exceptions = std::make_shared<RecordingExceptions>();
    VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions);
    // Data has no JSON form, so the list around it cannot be written either.
    const platform::Value unwritable = platform::Value::array({platform::Value::data(std::string_view("x"))});
    SetConvertCurrentPage("6");
    // With the first two switches on, the list that cannot be written still travels, as a handle
    // that gives back the same object.
    ConvertSwitches(true, true, false);
    const std::optional<std::string> handled = TO_JSON(unwritable);
    ASSERT_TRUE(handled);
    EXPECT_TRUE(TO_OBJECT(*handled).isIdentical(unwritable));
    // Without the second switch there is no handle to fall back on, and the caller gets no text.
    ConvertSwitches(true, false, false);
    EXPECT_FALSE(TO_JSON(unwritable));
    ConvertSwitches(false, true, false);
    EXPECT_FALSE(TO_JSON(unwritable)) << "not on 13: the writer's error, logged";
    // Gives reports still under way time to arrive before the list is read.
    onComponentThread([] {});
    settle();
    // Taken only after settling; held earlier, it would block a report that is just being
    // delivered.
    std::lock_guard<std::mutex> lock(exceptions->mutex);
    // Three attempts leave exactly one report, filed under page 6, the page current when they were
    // made.
    EXPECT_EQ(exceptions->codes, (std::vector<std::string>{"-9802 Invalid JSON object. 6"}));
}

// The component thread sets 10 after this thread set 8; a page shared between threads would read
// 10 here.
TEST_F(ConvertersTest, CurrentPageIsKeptPerThread) {
    SetConvertCurrentPage("8");
    onComponentThread([] { SetConvertCurrentPage("10"); });
    EXPECT_EQ(ConvertCurrentPage(), "8");
}

TEST_F(ConvertersTest, InstallDescribesTheDeviceUprightAndWiresTheCore) {
    // The fixture holds the device in landscape, 844 × 390 at scale 3, before install.
    const auto& environment = VellCore::VLCoreEnvironment::getInstance();
    EXPECT_EQ(environment.platform(), "iOS");
    EXPECT_EQ(environment.GetOption("scale"), "1");
    EXPECT_EQ(environment.GetOption("pixel_scale"), "3.000000");
    // The short side counts as the width although the device lies on its side, and it is not
    // multiplied by the scale: 390, not 1170.
    EXPECT_EQ(environment.GetOption("screen_width_pixels"), "390.000000");
    EXPECT_EQ(environment.GetOption("screen_height_pixels"), "844.000000");
    EXPECT_FLOAT_EQ(environment.DeviceWidth(), 390);
    EXPECT_FLOAT_EQ(environment.DeviceHeight(), 844);
    auto& core = VellCore::VellCoreManager::Instance();
    EXPECT_EQ(core.platformBridge(), VLCoreBridge::platformBridge());
    EXPECT_EQ(core.scriptBridge(), VLCoreBridge::jsBridge());
    EXPECT_NE(core.measureFunctionBridge(), nullptr);
    // A second install must leave the bridge that the core already holds in place.
    VLCoreBridge::install();
    EXPECT_EQ(core.platformBridge(), VLCoreBridge::platformBridge()) << "once";
}

TEST_F(ConvertersTest, RootSizeNeedsANonZeroSideOrContentWrapping) {
    Page page = makePage();
    const std::string id = page.id();
    createCorePage(page, [id] { return element(id, "root", "div"); });
    // Drops the frames recorded while the page was created, so the checks see only what the
    // layouts below produce.
    Journal::shared().clear();
    onComponentThread([&] {
        // One side is 0 and neither side wraps its content, so the size is not taken and no root
        // frame of width 320 may appear.
        VLCoreBridge::setDefaultDimensionIntoRoot(id, 320, 0, false, false);
        VLCoreBridge::layoutPage(id, false);
    });
    EXPECT_TRUE(Journal::shared().linesStartingWith("frame:root 0.000000,0.000000,320").empty());
    onComponentThread([&] {
        VLCoreBridge::setDefaultDimensionIntoRoot(id, 320, 100, false, false);
        VLCoreBridge::layoutPage(id, false);
    });
    // Looks at the latest root frame, since the first layout may have recorded one as well.
    EXPECT_EQ(Journal::shared().linesStartingWith("frame:root").back(),
              "frame:root 0.000000,0.000000,320.000000,100.000000");
}

} // namespace
} // namespace comptest
