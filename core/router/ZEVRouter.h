#pragma once
// The process-wide router of the container's stages, and separate routers for hosts that keep their own.

#include "core/router/ZEVRouterObject.h"

#include <memory>

class ZEVRouter : public ZEVRouterObject {
public:
    // Made once, on first use, from any thread; lives for the process.
    static const std::shared_ptr<ZEVRouter>& sharedRouter();
    static std::shared_ptr<ZEVRouter> newRouter();

    // Tests: the shared router back to its first state (no routes, cache, navigation controller or
    // allowed schemes).
    static void resetSharedRouterForTesting();
};
