#pragma once
// System sounds (clicks, short vibrations) by number: playing one is recorded with the clock's media time
// and is silent. Any thread.

#include <cstdint>
#include <vector>

namespace platform {

class SystemSound {
public:
    struct Played {
        uint32_t soundID;
        double time;
    };

    static void play(uint32_t soundID);

    static std::vector<Played> played();
    static void clearRecords();
};

} // namespace platform
