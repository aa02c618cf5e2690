#pragma once
// The render core's log sink on this platform: each line the core hands over becomes one engine log
// line "<tag> message" at the engine level matching the core's.

#include "engine/core/base/LogBase.h"

namespace VellCore {

class LogBridgeIOS : public vell::base::LogBase {
public:
    // Core level 3 -> info, 4 -> warning, 5 -> error, any other -> debug. Always handled.
    bool log(int32_t level, const char* tag, const char* file, unsigned long line, const char* message) override;
    // The engine flag for a core level.
    static int engineFlagForLevel(int32_t level);
};

} // namespace VellCore
