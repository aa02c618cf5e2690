// The core's JSON-string and UTF-16 forms, byte for byte: pages, vson's JSON text and module results
// are read by scripts and stored, so these forms must not drift.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/base/Utf.h"
#include "engine/core/json/JsonText.h"
#include "engine/core/vson/VsonText.h"

namespace {

// Feeds awkward text through the JSON quoting and UTF-16 conversion functions and compares their
// output with literal bytes. The sample mixes short escapes, bare control bytes, DEL, two-, three-
// and four-byte UTF-8 sequences and a final 0xFF, which is never valid UTF-8. The functions differ
// on purpose-built cases, so each has its own expectation.
const std::string kSample = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff";

TEST(TextForms, JsonStringsOfEachPath) {
    std::string vson;
    vson::utf8_append_quoted(kSample.data(), kSample.size(), vson);
    EXPECT_EQ(vson, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\x01\x1f\x7f<&>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\xff\"");
    // Unlike the vson form above, this one escapes 0x01, 0x1F and U+2028, while DEL, the slash and
    // the invalid 0xFF pass through unchanged.
    EXPECT_EQ(VellCore::QuoteJsonString(kSample),
              "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f<&>\xc3\xa9\\u2028\xf0\x9f\x98\x80\xff\"");
    EXPECT_EQ(VellCore::QuoteJsonString("\xe2\x80\xa9\xe2\x80\xa7\xe2\x80"), "\"\\u2029\xe2\x80\xa7\xe2\x80\"");
    EXPECT_EQ(VellCore::DumpJsonText(nlohmann::json{{"k", "a/\x02\xe2\x80\xa8"}}), "{\"k\": \"a/\\u0002\\u2028\"}");
}

TEST(TextForms, Utf16ConversionsOfEachPath) {
    // The literal is split because the b would otherwise be read as another hex digit of \xD800.
    const std::u16string units = u"\"a\x01\xD800"
                                 u"b\xD83D\xDE00\xDC00\xe9";
    std::string kept;
    vson::utf16_convert_to_utf8_string(units.data(), units.size(), kept);
    EXPECT_EQ(kept, "\"a\x01\xed\xa0\x80"
                    "b\xf0\x9f\x98\x80\xed\xb0\x80\xc3\xa9");
    std::string quoted;
    vson::utf16_convert_to_utf8_quote_string(units.data(), units.size(), quoted);
    EXPECT_EQ(quoted, "\"\\\"a\x01\xed\xa0\x80"
                      "b\xf0\x9f\x98\x80\xed\xb0\x80\xc3\xa9\"");
    // Here each lone surrogate becomes U+FFFD (EF BF BD) instead of its own three-byte form.
    EXPECT_EQ(vell::base::to_utf8(units.data(), units.size()), "\"a\x01\xef\xbf\xbd"
                                                               "b\xf0\x9f\x98\x80\xef\xbf\xbd\xc3\xa9");
}

} // namespace
