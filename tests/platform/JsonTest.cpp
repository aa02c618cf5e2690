#include "platform/foundation/Json.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(JsonTest, CompactRoundTripsKeepNumberKindsAndFragments) {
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
        EXPECT_EQ(Json::write(value, fragments).value_or("<failed>"), text);
    }
    EXPECT_TRUE(Json::parse("1").isInteger());
    EXPECT_TRUE(Json::parse("1.0").isDouble());
    EXPECT_EQ(Json::write(Json::parse("1.0"), fragments).value_or(""), "1") << "whole doubles are written bare";
    EXPECT_TRUE(Json::parse("18446744073709551615").isDouble()) << "past 64 signed bits a number is a double";
    EXPECT_TRUE(Json::parse("true").isBool());
}

TEST(JsonTest, PrettyFormIsThePlatformsExactly) {
    Value value = Json::parse(R"({"url":"http://h/p","list":[1,{"k":"v"}],"empty":{},"none":[]})");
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
    EXPECT_EQ(parsed["a"], Value::array({3})) << "a repeated key keeps its last value";
    EXPECT_EQ(parsed.asDictionary()->allKeys(), (std::vector<std::string>{"a", "a2"}));
    EXPECT_EQ(parsed["a"].asArray()->addObject(4), ContainerError::None) << "containers are mutable by default";

    JsonReadOptions frozen;
    frozen.mutableContainers = false;
    EXPECT_EQ(Json::parse(R"({"a":[1]})", frozen)["a"].asArray()->addObject(2), ContainerError::Immutable);
}

TEST(JsonTest, MalformedInputFailsWithAnError) {
    JsonReadOptions noFragments;
    noFragments.allowFragments = false;
    JsonReadOptions shallow;
    shallow.maxDepth = 3;
    struct Case {
        std::string text;
        JsonReadOptions options;
    };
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
        EXPECT_TRUE(Json::parse(c.text, c.options, &error).isNil()) << c.text.substr(0, 20);
        EXPECT_EQ(error.domain(), Error::kCocoaErrorDomain);
        EXPECT_EQ(error.code(), 3840);
    }
    EXPECT_FALSE(Json::parse("[[[1]]]", shallow).isNil());
}

TEST(JsonTest, ValuesJsonCannotHoldAreRefused) {
    Value selfHolding = Value::array();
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
        EXPECT_EQ(error.code(), 3851);
        EXPECT_FALSE(Json::isValidObject(value));
    }
    selfHolding.asArray()->removeAllObjects();
}

} // namespace
} // namespace platform
