// The keychain's generic passwords: the platform's status codes, a store that survives a restart with
// owner-only modes, and a store that cannot be read kept aside while the keychain starts empty.

#include "platform/security/Keychain.h"
#include "platform/foundation/Directories.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace platform {
namespace {

// The copy takes every character up to the view's length, zero bytes included. A bare literal
// stops at its first zero byte, so binary values must arrive as a std::string with an explicit
// length.
std::vector<uint8_t> bytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The mask drops the file-type bits and keeps the nine permission bits, so a folder and a file
// compare alike with plain octal modes. A path that is not there reads as 0, because info starts
// zeroed.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The fixture only names the folder and does not create it, so a keychain given this path must
// make it for itself. It also has to match where the standard keychain puts its store below the
// home, which the last test relies on.
class KeychainTest : public zevtest::TempDirTest {
protected:
    std::filesystem::path folder() const { return tmp_ / "Library" / "Keychains"; }
};

TEST_F(KeychainTest, AnswersThePlatformsCodes) {
    Keychain keychain(folder());
    std::vector<uint8_t> data;
    std::string accessibility;
    EXPECT_EQ(keychain.copy("svc", "acct", &data), Keychain::kItemNotFound);
    EXPECT_EQ(keychain.add("svc", "acct", bytes("s3cret"), Keychain::kAccessibleAfterFirstUnlock), Keychain::kSuccess);
    // The refused add must leave the first item whole: the copy below still reads s3cret with its
    // own accessibility, not "other" with the default one.
    EXPECT_EQ(keychain.add("svc", "acct", bytes("other")), Keychain::kDuplicateItem);
    EXPECT_EQ(keychain.add("svc", "acct2", bytes("second")), Keychain::kSuccess);
    EXPECT_EQ(keychain.copy("svc", "acct", &data, &accessibility), Keychain::kSuccess);
    EXPECT_EQ(data, bytes("s3cret"));
    EXPECT_EQ(accessibility, Keychain::kAccessibleAfterFirstUnlock);

    // An update is given data only, so the accessibility chosen at the add has to survive it.
    EXPECT_EQ(keychain.update("svc", "acct", bytes("new")), Keychain::kSuccess);
    EXPECT_EQ(keychain.copy("svc", "acct", &data, &accessibility), Keychain::kSuccess);
    EXPECT_EQ(data, bytes("new"));
    EXPECT_EQ(accessibility, Keychain::kAccessibleAfterFirstUnlock);
    EXPECT_EQ(keychain.update("svc", "missing", bytes("x")), Keychain::kItemNotFound);

    EXPECT_EQ(keychain.remove("svc", "acct"), Keychain::kSuccess);
    EXPECT_EQ(keychain.remove("svc", "acct"), Keychain::kItemNotFound);
    EXPECT_EQ(keychain.copy("svc", "acct", &data), Keychain::kItemNotFound);
    // Items are told apart by account within one service, so removing acct leaves acct2 readable.
    EXPECT_EQ(keychain.copy("svc", "acct2", &data), Keychain::kSuccess);
    EXPECT_EQ(data, bytes("second"));
    EXPECT_EQ(keychain.add("", "acct", bytes("x")), Keychain::kParam);
}

TEST_F(KeychainTest, StoreSurvivesARestartWithOwnerOnlyModes) {
    {
        Keychain keychain(folder());
        // The length 7 counts three letters, the zero byte and three more letters. Without it the
        // value would end at "bin" and the round trip would prove nothing about binary data.
        ASSERT_EQ(keychain.add("svc", "acct", bytes(std::string("bin\0ary", 7))), Keychain::kSuccess);
    }
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() / Keychain::kStoreFileName), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), std::filesystem::directory_iterator()), 1)
        << "no temp file is left behind";

    // The first keychain was destroyed with its block, so this one has only the file to read from.
    Keychain reopened(folder());
    std::vector<uint8_t> data;
    EXPECT_EQ(reopened.copy("svc", "acct", &data), Keychain::kSuccess);
    EXPECT_EQ(data, bytes(std::string("bin\0ary", 7)));
}

TEST_F(KeychainTest, UnreadableStoreIsKeptAsideAndTheKeychainStartsEmpty) {
    // The explicit sizes keep the zero bytes. The header takes 13 bytes and a length 4, giving 17
    // for the second entry; the third adds the 3 bytes its length announces, giving 20, and then
    // stops before the rest of the item.
    const std::string damaged[] = {
        "garbage", std::string("ZEVKEYCHAIN1\n\xff\xff\xff\x7f", 17), // a length past the end
        std::string("ZEVKEYCHAIN1\n\x03\0\0\0svc", 20),               // an item cut short
    };
    for (const auto& content : damaged) {
        std::filesystem::create_directories(folder());
        // The kept copy of the previous round goes first, so the reads below can only find what
        // this round put aside.
        std::filesystem::remove(folder() / "keychain.db.bad");
        {
            std::ofstream out(folder() / Keychain::kStoreFileName, std::ios::binary | std::ios::trunc);
            out << content;
        }
        Keychain keychain(folder());
        std::vector<uint8_t> data;
        EXPECT_EQ(keychain.copy("svc", "acct", &data), Keychain::kItemNotFound);
        EXPECT_EQ(tmp_.read("Library/Keychains/keychain.db.bad"), content);
        EXPECT_EQ(keychain.add("svc", "acct", bytes("fresh")), Keychain::kSuccess);
        // The add has written a new store by now, and it must stand beside the kept one.
        EXPECT_EQ(tmp_.read("Library/Keychains/keychain.db.bad"), content) << "the kept store is not overwritten";
        std::filesystem::remove(folder() / Keychain::kStoreFileName);
    }
}

TEST_F(KeychainTest, StandardKeychainLivesUnderTheHomesLibrary) {
    // The home moves into the temp folder before the standard keychain is asked for, which keeps
    // the test's item out of the real home.
    Directories::setHome(tmp_.path().string());
    ASSERT_EQ(Keychain::standard().add("svc", "acct", bytes("x")), Keychain::kSuccess);
    EXPECT_TRUE(std::filesystem::exists(folder() / Keychain::kStoreFileName));
    EXPECT_EQ(Keychain::standard().remove("svc", "acct"), Keychain::kSuccess);
}

} // namespace
} // namespace platform
