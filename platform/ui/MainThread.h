#pragma once
// Views, controllers, windows and recognisers belong to the main thread. Debug builds check it at every
// entry that changes them; release builds trust the caller.

#include "platform/foundation/Thread.h"

#include <cassert>

namespace platform {

inline void assertMainThread() {
    assert(Thread::isMainThread() && "views and controllers are used on the main thread only");
}

} // namespace platform
