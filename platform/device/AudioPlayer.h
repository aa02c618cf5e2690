#pragma once
// An audio player for a clip in memory, silent: it reads the Core Audio Format file's header (refusing a
// file that is not one, is malformed or truncated, or whose packets are not of a constant size), takes the
// clip's duration from it, and plays on the platform clock for the duration times the loop count plus
// one. Every playback is recorded with its start and end in media time. Any thread, one at a time.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class AudioPlayer {
public:
    static constexpr const char* kErrorDomain = "NSOSStatusErrorDomain";
    enum ErrorCode : int64_t {
        kUnsupportedFileType = 1954115647,   // 'typ?': not a Core Audio Format file
        kInvalidFile = 1685348671,           // 'dta?': a malformed or truncated file
        kUnsupportedDataFormat = 1718449215, // 'fmt?': a format the player does not read
    };
    struct Playback {
        double start;
        // When it ends, or ended when stopped; infinite for a player that loops until stopped.
        double end;
    };

    // The player of the clip, or none with `error` (when given) saying why.
    static std::shared_ptr<AudioPlayer> make(std::vector<uint8_t> data, Error* error = nullptr);

    // Seconds of one pass through the clip.
    double duration() const { return duration_; }
    double sampleRate() const { return sampleRate_; }
    uint32_t numberOfChannels() const { return channels_; }

    // How many times the clip plays again after the first pass; negative: until stopped.
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);
    bool prepareToPlay();
    // Starts from the beginning, unless it is playing already.
    bool play();
    void stop();
    bool isPlaying() const;

    // Records.
    static std::vector<Playback> playbacks();
    static void clearRecords();

    AudioPlayer(double duration, double sampleRate, uint32_t channels)
        : duration_(duration), sampleRate_(sampleRate), channels_(channels) {}

private:
    const double duration_;
    const double sampleRate_;
    const uint32_t channels_;
    mutable std::mutex mutex_;
    int loops_ = 0;
    bool prepared_ = false;
    // The record of the current playback, while there is one.
    std::optional<size_t> playback_;
    uint64_t recordGeneration_ = 0;
    double end_ = 0;
};

} // namespace platform
