// Replays the vson fuzz target's seeds, and every prefix of them, through all readers.
#include <string>

#include <gtest/gtest.h>

#include "fuzz/vson/VsonReaders.h"

namespace {

// Decodes each hex seed and runs the readers over every length from zero to the full seed, where
// simply returning is the result wanted. The first seed is then read as a page, so its place in
// the list matters: it must give root r0 with one text child.
TEST(VsonFuzzSeeds, EveryReaderTakesEverySeedAndPrefix) {
    for (const char* hex : zevfuzz::kVsonSeeds) {
        const std::string seed = zevfuzz::FromHex(hex);
        ASSERT_FALSE(seed.empty());
        for (size_t length = 0; length <= seed.size(); ++length) {
            zevfuzz::ReadVson(reinterpret_cast<const uint8_t*>(seed.data()), length);
        }
    }
    const std::string page = zevfuzz::FromHex(zevfuzz::kVsonSeeds[0]);
    std::unique_ptr<VellCore::RenderObject> root = VellCore::Vson2RenderObject(page.data(), page.size(), "1", false);
    ASSERT_NE(root, nullptr) << "the first seed is a valid page";
    EXPECT_EQ(root->ref, "r0");
    ASSERT_EQ(root->childList.size(), 1u);
    EXPECT_EQ(root->GetChild(0)->type, "text");
}

} // namespace
