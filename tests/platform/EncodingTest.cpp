/*
 * Compares the platform layer's text codecs, digests, identifiers and standard folders with fixed
 * expected values. Fallible decoders are checked for the answer they give to malformed input as
 * well as for their results. All but the last test only compare values; the last one moves the
 * shared home folder into a temporary one, so it saves the old home first and restores it as its
 * final step.
 */
#include "platform/foundation/Base64.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/Latin1.h"
#include "platform/foundation/UUID.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace platform {
namespace {

std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(EncodingTest, Base64RoundTripsAndDecodesStrictly) {
    // RFC 4648 section 10.
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytes(plain)) << encoded;
    }
    // Each input breaks one rule: "Zg" lacks its padding, "Z===" has a single digit, whose 6 bits
    // cannot fill a byte, "Zg==Zg==" goes on after padding, and "Zm9-" uses a sign from the URL
    // alphabet.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9v", "Zg==Zg==", "Zm=v", "Zm9-", "=Zm9"}) {
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
    }
    // With true as the second argument the line break is skipped, though strict decoding above
    // refuses one.
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy", true), bytes("foobar"));
}

TEST(EncodingTest, DigestsAndLatin1) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    EXPECT_EQ(latin1ToUTF8("caf\xE9"), "café");
    EXPECT_EQ(utf8ToLatin1("café ÿ"), "caf\xE9 \xFF");
    // 中 is U+4E2D, above the 0xFF limit of Latin-1, while a lone C3 byte starts a two-byte
    // sequence that never ends.
    EXPECT_EQ(utf8ToLatin1("中"), std::nullopt);
    EXPECT_EQ(utf8ToLatin1("\xC3"), std::nullopt);
}

TEST(EncodingTest, UUIDsAreRandomVersion4InUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string text = UUID().uuidString();
        ASSERT_EQ(text.size(), 36u);
        // Hyphens stand at 8, 13, 18 and 23, so index 14 is the version digit and index 19 holds
        // the variant, whose top bits 10 allow only 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
    auto parsed = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(UUID::fromString("e621e1f8c36c495a93fc0c247a3e6e5f"));
    EXPECT_FALSE(UUID::fromString("g621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
}

TEST(EncodingTest, DirectoriesLieUnderTheSettableHome) {
    zevtest::TempDir home("dirs");
    std::string before = Directories::home();
    // The slash added here must not show up in home().
    Directories::setHome(home.path().string() + "/");
    EXPECT_EQ(Directories::home(), home.path().string());
    EXPECT_EQ(Directories::documents(), home.path().string() + "/Documents");
    EXPECT_EQ(Directories::caches(), home.path().string() + "/Library/Caches");
    EXPECT_EQ(Directories::temporary(), home.path().string() + "/tmp/");
    for (const char* folder : {"Documents", "Library", "Library/Caches", "tmp"}) {
        EXPECT_TRUE(std::filesystem::is_directory(home / folder)) << folder;
    }
    Directories::setHome(before);
}

} // namespace
} // namespace platform
