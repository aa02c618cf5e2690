#pragma once
// The component thread the runtime uses until the component manager installs its own: a platform thread
// named "com.tarvik.vell.component" running its run loop (no display link), started on first use and
// kept for the process.

#include "engine/runtime/base/VLComponentThreadInterface.h"

#include <mutex>

class VLPlainComponentThread final : public VLComponentThreadInterface {
public:
    static constexpr const char* kThreadName = "com.tarvik.vell.component";

    std::shared_ptr<platform::Thread> componentThread() override;

private:
    std::once_flag once_;
    std::shared_ptr<platform::Thread> thread_;
};
