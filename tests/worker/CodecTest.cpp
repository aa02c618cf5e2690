// Base64 (standard with the decoded prefix kept on a fault; strict unpadded URL-safe) and hex.
#include <gtest/gtest.h>

#include <vector>

#include "worker/base/Codec.h"

namespace {

using worker::AsText;

TEST(Codec, StandardBase64RoundTripsEveryTailLength) {
    for (std::string s :
         std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
        std::string enc = worker::Base64StdEncode(s);
        auto dec = worker::Base64StdDecode(enc);
        EXPECT_TRUE(dec.ok()) << enc;
        EXPECT_EQ(AsText(dec.value), s);
    }
    EXPECT_EQ(worker::Base64StdEncode(std::string("fo")), "Zm8=");
}

TEST(Codec, StandardBase64FaultKeepsDecodedPrefix) {
    struct Case {
        const char* text;
        const char* prefix;
    };
    const Case cases[] = {
        {"Zm9vYmFy!!!!", "foobar"}, // bad character after whole groups
        {"Zm9vYm!y", "foo"},        // bad character inside a group: that group is dropped
        {"Zm9vYg", "foo"},          // missing padding
        {"Zm8=Zm8=", "fo"},         // text after the padding
        {"Zm9v\r\nYmFy", "foobar"}, // line breaks are skipped, not a fault
        {"=", ""},
    };
    for (const Case& c : cases) {
        auto dec = worker::Base64StdDecode(c.text);
        EXPECT_EQ(AsText(dec.value), c.prefix) << c.text;
        EXPECT_EQ(dec.ok(), std::string(c.text) == "Zm9v\r\nYmFy") << c.text;
        EXPECT_EQ(AsText(worker::Base64StdDecodePrefix(c.text)), c.prefix);
    }
}

TEST(Codec, UrlBase64IsStrict) {
    std::string bin("\xfb\xff\xfe", 3);
    EXPECT_EQ(worker::Base64RawUrlEncode(bin), "-__-");
    EXPECT_EQ(worker::Base64RawUrlEncode(std::string("fo")), "Zm8");
    auto ok = worker::Base64RawUrlDecode("eyJ0eXAiOiJKV1QifQ");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(AsText(ok.value), R"({"typ":"JWT"})");
    for (const char* bad : {"Zm8=", "Zm+v", "Zm/v", "Zm9\nv", "Z", "Zm9", "Zm9="}) {
        auto dec = worker::Base64RawUrlDecode(bad);
        EXPECT_FALSE(dec.ok()) << bad;
        EXPECT_TRUE(dec.value.empty()) << bad;
    }
    // "Zm9" has non-zero unused bits ("fo" is "Zm8"), so it is rejected above.
}

TEST(Codec, Hex) {
    EXPECT_EQ(worker::HexEncode(std::string("\x00\xab\x7f", 3)), "00ab7f");
    auto dec = worker::HexDecode("00AbfF");
    ASSERT_TRUE(dec.ok());
    EXPECT_EQ(AsText(dec.value), std::string("\x00\xab\xff", 3));
    EXPECT_FALSE(worker::HexDecode("abc").ok());
    EXPECT_FALSE(worker::HexDecode("zz").ok());
}

} // namespace
