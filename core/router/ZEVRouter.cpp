#include "core/router/ZEVRouter.h"

#include "platform/foundation/Immortal.h"

const std::shared_ptr<ZEVRouter>& ZEVRouter::sharedRouter() {
    // Never destroyed: the pages on its stack may still be reached by other threads at exit.
    static platform::Immortal<std::shared_ptr<ZEVRouter>> shared(std::make_shared<ZEVRouter>());
    return shared.get();
}

std::shared_ptr<ZEVRouter> ZEVRouter::newRouter() {
    return std::make_shared<ZEVRouter>();
}

void ZEVRouter::resetSharedRouterForTesting() {
    sharedRouter()->resetState();
}
