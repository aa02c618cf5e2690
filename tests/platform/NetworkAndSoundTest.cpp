// Scripted reachability and carrier, system sounds, and the audio player's reading of Core Audio Format
// clips and its playing on the platform clock.

#include "DeviceTestSupport.h"

#include "platform/device/AudioPlayer.h"
#include "platform/device/Reachability.h"
#include "platform/device/SystemSound.h"
#include "platform/device/TelephonyNetworkInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace platform {
namespace {

class NetworkAndSoundTest : public devicetest::ScriptedDeviceTest {};

void put(std::vector<uint8_t>& out, const char* text) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(text[i]));
    }
}

void putBig(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A Core Audio Format clip of linear PCM, 16-bit little-endian: the header, the description chunk, then
// the data chunk with its edit count and `audioBytes` bytes of silence (its size as declared, or −1).
std::vector<uint8_t> cafClip(double sampleRate, uint32_t channels, uint32_t audioBytes, bool declareSize = true) {
    std::vector<uint8_t> clip;
    put(clip, "caff");
    putBig(clip, 1, 2);
    putBig(clip, 0, 2);
    put(clip, "desc");
    putBig(clip, 32, 8);
    uint64_t rate;
    std::memcpy(&rate, &sampleRate, sizeof rate);
    putBig(clip, rate, 8);
    put(clip, "lpcm");
    putBig(clip, 12, 4);           // signed integer, packed, little-endian
    putBig(clip, 2 * channels, 4); // bytes per packet
    putBig(clip, 1, 4);            // frames per packet
    putBig(clip, channels, 4);
    putBig(clip, 16, 4);
    put(clip, "data");
    putBig(clip, declareSize ? 4 + uint64_t{audioBytes} : ~uint64_t{0}, 8);
    putBig(clip, 0, 4);
    clip.resize(clip.size() + audioBytes, 0);
    return clip;
}

// The keyboard's click: 4,416 bytes of 44.1 kHz stereo 16-bit audio.
std::vector<uint8_t> clickClip() {
    return cafClip(44100, 2, 4416);
}

// The network status and the radio technology answer as scripted; the hosts asked about are recorded.
TEST_F(NetworkAndSoundTest, ReachabilityAndCarrierTable) {
    using Status = Reachability::NetworkStatus;
    using Radio = RadioAccessTechnology;
    struct Case {
        Status status;
        Radio radio;
    };
    const std::vector<Case> cases = {
        {Status::NotReachable, Radio::None},
        {Status::ReachableViaWiFi, Radio::LTE},
        {Status::ReachableViaWWAN, Radio::GPRS},
        {Status::ReachableViaWWAN, Radio::Edge},
        {Status::ReachableViaWWAN, Radio::WCDMA},
        {Status::ReachableViaWWAN, Radio::HSDPA},
        {Status::ReachableViaWWAN, Radio::HSUPA},
        {Status::ReachableViaWWAN, Radio::CDMA1x},
        {Status::ReachableViaWWAN, Radio::CDMAEVDORev0},
        {Status::ReachableViaWWAN, Radio::CDMAEVDORevA},
        {Status::ReachableViaWWAN, Radio::CDMAEVDORevB},
        {Status::ReachableViaWWAN, Radio::eHRPD},
        {Status::ReachableViaWWAN, Radio::LTE},
        {Status::ReachableViaWWAN, Radio::NRNSA},
        {Status::ReachableViaWWAN, Radio::NR},
    };
    EXPECT_EQ(Reachability::reachabilityWithHostName("www.example.com")->currentReachabilityStatus(),
              Status::ReachableViaWiFi);
    for (const Case& c : cases) {
        Reachability::setStatus(c.status);
        TelephonyNetworkInfo::setCurrentRadioAccessTechnology(c.radio);
        EXPECT_EQ(Reachability::reachabilityWithHostName("www.example.com")->currentReachabilityStatus(), c.status);
        EXPECT_EQ(TelephonyNetworkInfo().currentRadioAccessTechnology(), c.radio);
    }
    EXPECT_EQ(Reachability::queriedHosts(), std::vector<std::string>(cases.size() + 1, "www.example.com"));
}

// System sound 1519 and the click clip are recorded at their media times; the clip with a loop count of 1
// plays twice its 25 ms, on the platform clock.
TEST_F(NetworkAndSoundTest, SoundsAreRecordedAndTimed) {
    const double start = now();
    SystemSound::play(1519);
    auto played = SystemSound::played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].soundID, 1519u);
    EXPECT_EQ(played[0].time, start);

    Error error;
    auto player = AudioPlayer::make(clickClip(), &error);
    ASSERT_TRUE(player) << error.description();
    EXPECT_NEAR(player->duration(), 1104.0 / 44100, 1e-12);
    EXPECT_EQ(player->numberOfChannels(), 2u);
    EXPECT_TRUE(player->prepareToPlay());
    player->setNumberOfLoops(1);
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    advanceBy(0.050);
    EXPECT_TRUE(player->isPlaying());
    advanceBy(0.0002);
    EXPECT_FALSE(player->isPlaying());
    auto playbacks = AudioPlayer::playbacks();
    ASSERT_EQ(playbacks.size(), 1u);
    EXPECT_EQ(playbacks[0].start, start);
    EXPECT_NEAR(playbacks[0].end - playbacks[0].start, 2 * 1104.0 / 44100, 1e-9);

    // Stopped early, the record ends at the stop; looping for ever ends only then.
    player->setNumberOfLoops(-1);
    player->play();
    advanceBy(10);
    EXPECT_TRUE(player->isPlaying());
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    playbacks = AudioPlayer::playbacks();
    ASSERT_EQ(playbacks.size(), 2u);
    EXPECT_NEAR(playbacks[1].end - playbacks[1].start, 10, 1e-9);
}

// Clips that are not Core Audio Format files, or whose header is malformed or truncated, are refused with
// an error; the data chunk may run to the end of the file.
TEST(AudioPlayer, ReadsOnlyWellFormedClips) {
    auto truncated = clickClip();
    truncated.resize(truncated.size() - 100);
    auto cutHeader = clickClip();
    cutHeader.resize(8 + 12 + 32 + 6);
    auto noData = clickClip();
    noData.resize(8 + 12 + 32);
    auto descLater = cafClip(44100, 2, 8);
    std::memcpy(descLater.data() + 8, "free", 4);
    auto zeroRate = cafClip(0, 2, 8);
    auto noChannels = cafClip(44100, 0, 8);
    auto wave = std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int64_t code;
    };
    const std::vector<Case> cases = {
        {"truncated audio", truncated, AudioPlayer::kInvalidFile},
        {"cut chunk header", cutHeader, AudioPlayer::kInvalidFile},
        {"no data chunk", noData, AudioPlayer::kInvalidFile},
        {"description not first", descLater, AudioPlayer::kInvalidFile},
        {"no sample rate", zeroRate, AudioPlayer::kInvalidFile},
        {"no channels", noChannels, AudioPlayer::kInvalidFile},
        {"a wave file", wave, AudioPlayer::kUnsupportedFileType},
        {"empty", {}, AudioPlayer::kUnsupportedFileType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_FALSE(AudioPlayer::make(c.data, &error));
        EXPECT_EQ(error.domain(), AudioPlayer::kErrorDomain);
        EXPECT_EQ(error.code(), c.code);
    }
    auto open = AudioPlayer::make(cafClip(8000, 1, 800, false));
    ASSERT_TRUE(open);
    EXPECT_NEAR(open->duration(), 0.05, 1e-12);
}

} // namespace
} // namespace platform
