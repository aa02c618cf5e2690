// The device UUID kept in the keychain.
#include "core/extension/PELKKeychain.h"

#include "platform/foundation/Directories.h"
#include "platform/security/Keychain.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

class KeychainTest : public ::testing::Test {
protected:
    // The keychain is pointed at a folder inside the test's own temporary directory, so the first
    // call starts without a stored UUID.
    void SetUp() override { platform::Keychain::standard().setFolder(home.path() / "Keychains"); }
    zevtest::TempDir home;
};

TEST_F(KeychainTest, UUIDIsStableUntilDeletedThenNew) {
    std::string first = PELKKeychain::getUUIDInKeychain();
    // The text form of a UUID is 32 hex digits and 4 hyphens, 36 characters.
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ(PELKKeychain::getUUIDInKeychain(), first);
    PELKKeychain::deleteUUIDInKeychain();
    std::string second = PELKKeychain::getUUIDInKeychain();
    EXPECT_EQ(second.size(), 36u);
    EXPECT_NE(second, first);
}

} // namespace
