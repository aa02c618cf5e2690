#pragma once
// The component thread, where the render core and every page's component tree live, and the display's
// frames on it (what drives scripts' animation frames). The component manager installs its own thread
// (with a display link); until then the runtime uses VLPlainComponentThread.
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
    // Calls `frame` once, on the component thread, at the display's next frame with the frame's media
    // time. This base has no display link: its frame is a timer on the thread at the next whole 1/60 s.
    virtual void requestFrame(std::function<void(double timestamp)> frame);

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
