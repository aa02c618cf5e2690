/*
 * Parses an audio file in memory down to its duration, sample rate and channel count, then
 * simulates playback against the media clock. No timer runs: playing stores an end time, and
 * whether the player is playing is a comparison with it. Each playback also goes into a
 * process-wide list, where the player remembers its entry by index and generation. A player's own
 * mutex is taken before the list's mutex, an order to keep in new code.
 */
#include "platform/device/AudioPlayer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace platform {

namespace {

struct PlayerState {
    std::mutex mutex;
    std::vector<AudioPlayer::Playback> playbacks;
    // Bumped by clearRecords, so that players never write into a cleared list.
    uint64_t generation = 0;
};

PlayerState& players() {
    static Immortal<PlayerState> state;
    return state.get();
}

uint16_t readU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t readU32(const uint8_t* p) {
    // Each byte is widened before its shift, because a plain uint8_t would become a signed int,
    // and a top byte of 0x80 or more does not fit there after moving 24 bits.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

int64_t readS64(const uint8_t* p) {
    uint64_t value = static_cast<uint64_t>(readU32(p)) << 32 | readU32(p + 4);
    int64_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// The bytes are put together as an integer first, then its bits are copied into the double; a cast
// would convert the number instead.
double readF64(const uint8_t* p) {
    uint64_t bits = static_cast<uint64_t>(readU32(p)) << 32 | readU32(p + 4);
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// Returns false in every case, so a caller can report and leave in one statement; a null error
// drops the report.
bool fail(Error* error, int64_t code, const char* description) {
    if (error) {
        *error = Error::withDescription(AudioPlayer::kErrorDomain, code, description);
    }
    return false;
}

struct Clip {
    double duration = 0;
    double sampleRate = 0;
    uint32_t channels = 0;
};

// The Core Audio Format file: the header ("caff", version 1), then chunks of a four-letter type and a
// 64-bit big-endian size. The description chunk comes first; the data chunk (an edit count, then the
// audio) may be the last with size −1, which runs to the end of the file.
bool readClip(const std::vector<uint8_t>& data, Clip& clip, Error* error) {
    const size_t size = data.size();
    const uint8_t* bytes = data.data();
    if (size < 8 || std::memcmp(bytes, "caff", 4) != 0) {
        return fail(error, AudioPlayer::kUnsupportedFileType, "The data is not a Core Audio Format file.");
    }
    if (readU16(bytes + 4) != 1) {
        return fail(error, AudioPlayer::kUnsupportedFileType, "The Core Audio Format version is not 1.");
    }
    // The header is four letters, a two-byte version and two more bytes that are not examined.
    size_t at = 8;
    bool described = false;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    std::optional<uint64_t> audioBytes;
    while (at < size) {
        // The loop condition keeps at below size, so this subtraction cannot wrap.
        if (size - at < 12) {
            return fail(error, AudioPlayer::kInvalidFile, "A chunk header is cut short.");
        }
        const uint8_t* chunk = bytes + at;
        const int64_t declared = readS64(chunk + 4);
        at += 12;
        const bool isData = std::memcmp(chunk, "data", 4) == 0;
        uint64_t length;
        if (declared == -1 && isData) {
            length = size - at;
        } else if (declared < 0 || static_cast<uint64_t>(declared) > size - at) {
            return fail(error, AudioPlayer::kInvalidFile, "A chunk runs past the end of the file.");
        } else {
            length = static_cast<uint64_t>(declared);
        }
        if (!described) {
            if (std::memcmp(chunk, "desc", 4) != 0 || length < 32) {
                return fail(error, AudioPlayer::kInvalidFile, "The file does not begin with its description.");
            }
            const uint8_t* desc = bytes + at;
            clip.sampleRate = readF64(desc);
            // Then the format's identifier and flags, which a silent player need not read.
            bytesPerPacket = readU32(desc + 16);
            framesPerPacket = readU32(desc + 20);
            clip.channels = readU32(desc + 24);
            if (!std::isfinite(clip.sampleRate) || clip.sampleRate <= 0 || clip.channels == 0) {
                return fail(error, AudioPlayer::kInvalidFile, "The description is not valid.");
            }
            // Refusing zero here also protects the division by bytesPerPacket at the end.
            if (bytesPerPacket == 0 || framesPerPacket == 0) {
                return fail(error, AudioPlayer::kUnsupportedDataFormat, "Packets of varying size are not read.");
            }
            described = true;
        } else if (isData) {
            if (length < 4) {
                return fail(error, AudioPlayer::kInvalidFile, "The data chunk has no edit count.");
            }
            audioBytes = length - 4;
        }
        // Chunks of other types are passed over by their length, which was checked above, so the
        // position never goes beyond size.
        at += length;
    }
    if (!described || !audioBytes) {
        return fail(error, AudioPlayer::kInvalidFile, "The file has no audio data.");
    }
    // Only whole packets count. With 176400 audio bytes, 4 bytes and 1 frame per packet and a rate
    // of 44100, there are 44100 packets and the clip lasts 1 second.
    const uint64_t packets = *audioBytes / bytesPerPacket;
    clip.duration = static_cast<double>(packets) * framesPerPacket / clip.sampleRate;
    return true;
}

} // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::make(std::vector<uint8_t> data, Error* error) {
    Clip clip;
    if (!readClip(data, clip, error)) {
        return nullptr;
    }
    return std::make_shared<AudioPlayer>(clip.duration, clip.sampleRate, clip.channels);
}

int AudioPlayer::numberOfLoops() const {
    std::lock_guard lock(mutex_);
    return loops_;
}

void AudioPlayer::setNumberOfLoops(int loops) {
    std::lock_guard lock(mutex_);
    loops_ = loops;
}

bool AudioPlayer::prepareToPlay() {
    std::lock_guard lock(mutex_);
    prepared_ = true;
    return true;
}

bool AudioPlayer::isPlaying() const {
    std::lock_guard lock(mutex_);
    // A playback that ran to its end leaves playback_ set, so the time has to be compared as well.
    return playback_ && Clock::current()->mediaTime() < end_;
}

bool AudioPlayer::play() {
    const double now = Clock::current()->mediaTime();
    std::lock_guard lock(mutex_);
    if (playback_ && now < end_) {
        return true;
    }
    prepared_ = true;
    // The end is fixed here, so changing the loop count during playback affects only the next
    // start. At time 10, a 1.5 second clip with 2 loops ends at 10 + 1.5 * 3 = 14.5. Adding 1.0
    // rather than 1 keeps the largest int from overflowing.
    end_ = loops_ < 0 ? std::numeric_limits<double>::infinity() : now + duration_ * (loops_ + 1.0);
    std::lock_guard records(players().mutex);
    players().playbacks.push_back({now, end_});
    playback_ = players().playbacks.size() - 1;
    recordGeneration_ = players().generation;
    return true;
}

void AudioPlayer::stop() {
    const double now = Clock::current()->mediaTime();
    std::lock_guard lock(mutex_);
    // After a natural end the record already holds the right end time, so only the index is
    // dropped.
    if (!playback_ || now >= end_) {
        playback_.reset();
        return;
    }
    end_ = now;
    std::lock_guard records(players().mutex);
    // An index means something only within its generation. If this player holds index 0, the list
    // is cleared and another player then records at 0, the generations differ and the other
    // player's entry stays as it is.
    if (recordGeneration_ == players().generation && *playback_ < players().playbacks.size()) {
        players().playbacks[*playback_].end = now;
    }
    playback_.reset();
}

std::vector<AudioPlayer::Playback> AudioPlayer::playbacks() {
    std::lock_guard lock(players().mutex);
    return players().playbacks;
}

void AudioPlayer::clearRecords() {
    std::lock_guard lock(players().mutex);
    players().playbacks.clear();
    ++players().generation;
}

} // namespace platform
