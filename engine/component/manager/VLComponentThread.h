#pragma once
// The component thread "com.tarvik.vell.component": made once with the main thread's quality of service,
// a port source on its run loop, and runs for the life of the process; the display link of every page
// ticks on it, and so do the frames scripts ask for. It installs itself in the runtime's slot before any block is
// posted to it, so the runtime's VLPerformBlockOnComponentThread and VLPerformBlockSyncOnComponentThread reach it.

#include "engine/runtime/base/VLComponentThreadInterface.h"

#include <memory>
#include <mutex>

class VLComponentThread final : public VLComponentThreadInterface {
public:
    static constexpr const char* kThreadName = "com.tarvik.vell.component";

    // The process-wide object, made on first use.
    static const std::shared_ptr<VLComponentThread>& shared();
    // Puts it in the runtime's slot (again, after a test reset the slot).
    static void install();

    std::shared_ptr<platform::Thread> componentThread() override;
    // The frame of the display link every page ticks on.
    void requestFrame(std::function<void(double timestamp)> frame) override;
    // Whether the caller runs on this thread (a thread-local flag: cheap enough for every assertion).
    static bool isCurrent();

private:
    std::once_flag once_;
    std::shared_ptr<platform::Thread> thread_;
};
