#pragma once
// The component thread, where the render core and every page's component tree live. The component
// manager installs its own thread (with a display link); until then the runtime uses VLPlainComponentThread.
// VLPerformBlockOnComponentThread and VLPerformBlockSyncOnComponentThread are the runtime's way onto it
// whichever thread is installed.

#include "platform/foundation/Thread.h"

#include <functional>
#include <memory>

class VLComponentThreadInterface {
public:
    virtual ~VLComponentThreadInterface() = default;
    // The thread, started when it is first asked for.
    virtual std::shared_ptr<platform::Thread> componentThread() = 0;

    static std::shared_ptr<VLComponentThreadInterface> shared();
    static void setShared(std::shared_ptr<VLComponentThreadInterface> object);
    static void resetForTesting();
};

// Whether the caller runs on the component thread.
bool VLIsComponentThread();
// Runs the block on the component thread: at once when already there, else queued there (first in,
// first out) without waiting. A null block does nothing.
void VLPerformBlockOnComponentThread(std::function<void()> block);
// Runs the block on the component thread and waits for it: at once when already there.
void VLPerformBlockSyncOnComponentThread(std::function<void()> block);
