#pragma once
// One page rendered ahead of display: its instance, the root view it reported, the page that asked for
// it, the module calls held back while it prerenders, its render error, and when it was made and how
// long it stays usable. The prerender manager's lock guards every field once the task is stored.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLModuleMethod;
class VLSDKInstance;

namespace platform {
class View;
}

class VLPrerenderTask {
public:
    std::shared_ptr<VLSDKInstance> instance;
    std::shared_ptr<platform::View> view;
    std::string parentInstanceId;
    std::string url;
    // Module calls held back while prerendering, in arrival order.
    std::vector<std::shared_ptr<VLModuleMethod>> moduleTasks;
    std::optional<platform::Error> error;
    // Wall-clock seconds since 1970 when the task was made.
    double beginDate = 0;
    // Compared with elapsed seconds.
    int64_t cacheTime = 300000;
    // Whether the page stays usable after cacheTime has passed.
    bool isCache = false;
};
