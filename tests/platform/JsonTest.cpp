/*
 * Pins how JSON text becomes a Value tree and how that tree is written back. Parsing is checked
 * for number kinds, repeated keys, mutability and refusal of malformed text, and writing for its
 * exact compact and pretty output and for values JSON cannot hold. Two wrapper containers forward
 * to a real one but leave the in-place walks to their base classes. Writing a tree directly and
 * again through these wrappers must give the same text or the same error, which ties the writer's
 * two ways of reading a container together.
 */
#include "platform/foundation/Json.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(JsonTest, CompactRoundTripsKeepNumberKindsAndFragments) {
    // Writing refuses a bare string, number or null at the top level unless fragments are allowed,
    // and the list below has several. Parsing accepts them by default.
    JsonWriteOptions fragments;
    fragments.allowFragments = true;
    const char* texts[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        R"([1.5,-2,0,1e+300,"\"\\\/\n\t\u0001"])",
        R"(["中文","😀"])",
        R"({})",
        R"([])",
        R"("fragment")",
        R"(42)",
        R"(null)",
        R"(true)",
    };
    for (const char* text : texts) {
        Error error;
        Value value = Json::parse(text, {}, &error);
        ASSERT_FALSE(error) << text << ": " << error.localizedDescription();
        // Each text is already in the writer's own form, with "/" escaped and keys in their
        // original order, so the output must equal the input. The fallback string makes a refused
        // write show up as a mismatch.
        EXPECT_EQ(Json::write(value, fragments).value_or("<failed>"), text);
    }
    EXPECT_TRUE(Json::parse("1").isInteger());
    EXPECT_TRUE(Json::parse("1.0").isDouble());
    // The kind is lost here: 1.0 is written as 1, which would read back as an integer. That is why
    // no such number is in the list above.
    EXPECT_EQ(Json::write(Json::parse("1.0"), fragments).value_or(""), "1") << "whole doubles are written bare";
    // The number is 2^64 - 1, above the signed limit of 2^63 - 1.
    EXPECT_TRUE(Json::parse("18446744073709551615").isDouble()) << "past 64 signed bits a number is a double";
    EXPECT_TRUE(Json::parse("true").isBool());
}

TEST(JsonTest, PrettyFormIsThePlatformsExactly) {
    Value value = Json::parse(R"({"url":"http://h/p","list":[1,{"k":"v"}],"empty":{},"none":[]})");
    // Two spaces per level, a space on both sides of the colon, and a blank line inside an empty
    // container. Slashes stay escaped in this form too.
    const char* expected = "{\n"
                           "  \"url\" : \"http:\\/\\/h\\/p\",\n"
                           "  \"list\" : [\n"
                           "    1,\n"
                           "    {\n"
                           "      \"k\" : \"v\"\n"
                           "    }\n"
                           "  ],\n"
                           "  \"empty\" : {\n"
                           "\n"
                           "  },\n"
                           "  \"none\" : [\n"
                           "\n"
                           "  ]\n"
                           "}";
    JsonWriteOptions pretty;
    pretty.pretty = true;
    EXPECT_EQ(Json::write(value, pretty).value_or(""), expected);
    EXPECT_EQ(Json::write(Value::array(), pretty).value_or(""), "[\n\n]");

    JsonWriteOptions plainSlashes;
    plainSlashes.escapeSlashes = false;
    EXPECT_EQ(Json::write(Value::array({"a/b"}), plainSlashes).value_or(""), R"(["a/b"])");
}

TEST(JsonTest, ReadOptionsShapeTheResult) {
    Value parsed = Json::parse(R"({"a":[1],"a2":2,"a":[3]})");
    // The key keeps its first position although its value is replaced: "a" still comes before "a2"
    // below.
    EXPECT_EQ(parsed["a"], Value::array({3})) << "a repeated key keeps its last value";
    EXPECT_EQ(parsed.asDictionary()->allKeys(), (std::vector<std::string>{"a", "a2"}));
    EXPECT_EQ(parsed["a"].asArray()->addObject(4), ContainerError::None) << "containers are mutable by default";

    JsonReadOptions frozen;
    frozen.mutableContainers = false;
    // The option reaches nested containers too: the inner array refuses the change, not just the
    // outer dictionary.
    EXPECT_EQ(Json::parse(R"({"a":[1]})", frozen)["a"].asArray()->addObject(2), ContainerError::Immutable);
}

TEST(JsonTest, MalformedInputFailsWithAnError) {
    JsonReadOptions noFragments;
    noFragments.allowFragments = false;
    JsonReadOptions shallow;
    // Three nested arrays are still accepted, as the last check shows, and a fourth is refused.
    shallow.maxDepth = 3;
    struct Case {
        std::string text;
        JsonReadOptions options;
    };
    // In order: empty text, an unclosed object, a trailing comma, two top-level values, a byte
    // that is not UTF-8, a refused fragment and too deep a nesting. The last case opens 100,000
    // arrays and must come back with an error instead of exhausting the stack.
    const Case cases[] = {
        {"", {}},
        {"{", {}},
        {R"({"a":1,})", {}},
        {"[1] [2]", {}},
        {"\"\xff\"", {}},
        {"\"a\"", noFragments},
        {"[[[[1]]]]", shallow},
        {std::string(100000, '['), {}},
    };
    for (const auto& c : cases) {
        Error error;
        // Only the first 20 characters go into the message, to keep the longest case readable.
        EXPECT_TRUE(Json::parse(c.text, c.options, &error).isNil()) << c.text.substr(0, 20);
        EXPECT_EQ(error.domain(), Error::kCocoaErrorDomain);
        EXPECT_EQ(error.code(), 3840);
    }
    EXPECT_FALSE(Json::parse("[[[1]]]", shallow).isNil());
}

// Containers that only answer snapshots: their walks are the base classes' (a copy of every member), the
// way the writer used to read every container.
class SnapshotArray final : public Array {
public:
    // Shares the wrapped array instead of copying it, so changes made through the wrapper land in
    // `inner` and follow its mutability. Any new pure virtual method of Array must be forwarded
    // here, but overriding a walk would defeat the comparison.
    explicit SnapshotArray(std::shared_ptr<Array> inner) : inner_(std::move(inner)) {}
    bool isMutable() const override { return inner_->isMutable(); }
    size_t count() const override { return inner_->count(); }
    Value objectAtIndex(size_t index, ContainerError* error) const override {
        return inner_->objectAtIndex(index, error);
    }
    std::vector<Value> allObjects() const override { return inner_->allObjects(); }
    ContainerError addObject(const Value& value) override { return inner_->addObject(value); }
    ContainerError insertObject(const Value& value, size_t index) override {
        return inner_->insertObject(value, index);
    }
    ContainerError replaceObjectAtIndex(size_t index, const Value& value) override {
        return inner_->replaceObjectAtIndex(index, value);
    }
    ContainerError removeObjectAtIndex(size_t index) override { return inner_->removeObjectAtIndex(index); }
    ContainerError removeObject(const Value& value) override { return inner_->removeObject(value); }
    ContainerError removeLastObject() override { return inner_->removeLastObject(); }
    ContainerError removeAllObjects() override { return inner_->removeAllObjects(); }

private:
    std::shared_ptr<Array> inner_;
};

// The dictionary counterpart of SnapshotArray, with the same sharing and the same rule: entries
// can be read through copies, and the walks are not overridden.
class SnapshotDictionary final : public Dictionary {
public:
    explicit SnapshotDictionary(std::shared_ptr<Dictionary> inner) : inner_(std::move(inner)) {}
    bool isMutable() const override { return inner_->isMutable(); }
    size_t count() const override { return inner_->count(); }
    Value objectForKey(std::string_view key) const override { return inner_->objectForKey(key); }
    std::vector<std::string> allKeys() const override { return inner_->allKeys(); }
    std::vector<Value> allValues() const override { return inner_->allValues(); }
    std::vector<std::pair<std::string, Value>> allEntries() const override { return inner_->allEntries(); }
    ContainerError setObject(const Value& value, std::string_view key) override {
        return inner_->setObject(value, key);
    }
    // Forwarded to its own counterpart and not to setObject, so that any difference the wrapped
    // dictionary makes between the two is kept.
    ContainerError setObjectForKeyedSubscript(const Value& value, std::string_view key) override {
        return inner_->setObjectForKeyedSubscript(value, key);
    }
    ContainerError removeObjectForKey(std::string_view key) override { return inner_->removeObjectForKey(key); }
    ContainerError removeAllObjects() override { return inner_->removeAllObjects(); }

private:
    std::shared_ptr<Dictionary> inner_;
};

// The same value with every container, at every level, answering only snapshots.
Value snapshotOnly(const Value& value) {
    // Works from the inside out: members are converted first, then put into a new container that
    // is wrapped, so the original tree is left unchanged. Other values are returned as they are. A
    // container that holds itself would make this recurse without end, so it must not be passed
    // in.
    if (value.isArray()) {
        std::vector<Value> members;
        for (const Value& member : value.asArray()->allObjects()) {
            members.push_back(snapshotOnly(member));
        }
        return Value(std::shared_ptr<Array>(std::make_shared<SnapshotArray>(makeArray(std::move(members)))));
    }
    if (value.isDictionary()) {
        std::vector<std::pair<std::string, Value>> entries;
        // Entries are copied in the order allEntries gives them, since the written texts are
        // compared character by character.
        for (const auto& [key, member] : value.asDictionary()->allEntries()) {
            entries.emplace_back(key, snapshotOnly(member));
        }
        return Value(
            std::shared_ptr<Dictionary>(std::make_shared<SnapshotDictionary>(makeDictionary(std::move(entries)))));
    }
    return value;
}

TEST(JsonTest, ContainersWalkedInPlaceWriteAsTheirSnapshots) {
    // The last two cases cannot be written, one for a NaN and one for raw data placed between
    // valid members. They check that both routes fail alike. The keys z, a, m are out of
    // alphabetical order, so sorting on one route only would show.
    const Value cases[] = {
        Json::parse(R"({"url":"http://h/p","list":[1,{"k":"v"}],"empty":{},"none":[],"deep":[[[{}]],[]]})"),
        Value::array(),
        Value::dictionary(),
        Value::array({Value::array(), Value::dictionary(), Value::array({Value::array()})}),
        Value::dictionary({{"z", 1}, {"a", 2.5}, {"m", Value::null()}, {"t", "中文 \"q\" \n"}, {"b", true}}),
        Value::array({1, Value::dictionary({{"k", Value::array({"x", std::nan("")})}}), 3}),
        Value::dictionary({{"ok", Value::array({1, 2})}, {"bad", Value::data(std::string_view("x"))}, {"after", 1}}),
    };
    JsonWriteOptions pretty;
    pretty.pretty = true;
    JsonWriteOptions plainSlashes;
    plainSlashes.escapeSlashes = false;
    for (const JsonWriteOptions& options : {JsonWriteOptions{}, pretty, plainSlashes}) {
        for (const Value& value : cases) {
            Error inPlaceError;
            Error snapshotError;
            const std::optional<std::string> inPlace = Json::write(value, options, &inPlaceError);
            const std::optional<std::string> snapshot = Json::write(snapshotOnly(value), options, &snapshotError);
            // Both results are optional, so two refused writes also count as equal; the code and
            // description are then compared as well.
            EXPECT_EQ(inPlace, snapshot) << snapshot.value_or("<failed>");
            EXPECT_EQ(inPlaceError.code(), snapshotError.code());
            EXPECT_EQ(inPlaceError.localizedDescription(), snapshotError.localizedDescription());
        }
    }
    // A write that fails deep inside leaves every container it walked open to changes.
    const Value failing = Value::array({Value::dictionary({{"k", Value::array({std::nan("")})}})});
    EXPECT_FALSE(Json::write(failing).has_value());
    // Appending leaves the dictionary at index 0, and the next line adds a key without touching
    // "k", so each deeper container can still be reached.
    EXPECT_EQ(failing.asArray()->addObject(1), ContainerError::None);
    EXPECT_EQ(failing[0].asDictionary()->setObject(2, "n"), ContainerError::None);
    EXPECT_EQ(failing[0]["k"].asArray()->removeAllObjects(), ContainerError::None);
}

TEST(JsonTest, ValuesJsonCannotHoldAreRefused) {
    Value selfHolding = Value::array();
    // The array is now its own member. The writer has to notice the cycle and refuse it, where
    // simply following members would never end.
    selfHolding.asArray()->addObject(selfHolding);
    const Value cases[] = {
        Value::array({Value::data(std::string_view("x"))}),
        Value::array({Value::date(1)}),
        Value::array({std::nan("")}),
        Value::dictionary({{"h", Value::handle(std::make_shared<int>(1))}}),
        Value("top-level text without fragments"),
        selfHolding,
    };
    for (const Value& value : cases) {
        Error error;
        EXPECT_FALSE(Json::write(value, {}, &error).has_value()) << Value::kindName(value.kind());
        // Refused writes share one code, 3851, distinct from the 3840 of failed parses.
        EXPECT_EQ(error.code(), 3851);
        EXPECT_FALSE(Json::isValidObject(value));
    }
    // Breaks the cycle; the array's reference to itself would otherwise keep it alive after the
    // test.
    selfHolding.asArray()->removeAllObjects();
}

} // namespace
} // namespace platform
