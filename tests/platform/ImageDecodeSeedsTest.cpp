// Replays the image_decode fuzz target's seeds, and every prefix of them, through the decoders.
#include "fuzz/image_decode/ImageDecodeReaders.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageDecodeFuzzSeeds, EverySeedDecodesAndNoPrefixReadsOutOfBounds) {
    const auto seeds = zevfuzz::ImageDecodeSeeds();
    ASSERT_EQ(seeds.size(), 3u);
    for (const auto& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        EXPECT_TRUE(platform::Image::decode(seed)) << "each seed is a valid picture";
        for (size_t length = 0; length <= seed.size(); ++length) {
            zevfuzz::DecodeImage(seed.data(), length);
        }
    }
    auto gif = platform::Image::decode(seeds[2]);
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->frames().size(), 3u);
}

} // namespace
