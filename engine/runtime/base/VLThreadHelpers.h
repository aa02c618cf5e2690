#pragma once
// Moving work between threads: to the main thread (without waiting, or waiting), and to a named platform
// thread. Each runs the block at once when the caller is already on the target thread. The caller of the
// waiting form must hold nothing the main thread waits for.

#include "platform/foundation/Thread.h"

#include <functional>
#include <memory>

using VLBlock = std::function<void()>;

// A null block does nothing. On the main thread: runs it before returning; elsewhere: queues it on the
// main queue and returns at once.
void VLPerformBlockOnMainThread(VLBlock block);
// A null block does nothing. On the main thread: runs it at once; elsewhere: runs it on the main queue
// and waits until it has finished.
void VLPerformBlockSyncOnMainThread(VLBlock block);
// Nothing when either is null; at once when the thread is the current one; otherwise posted to that
// thread's run loop without waiting.
void VLPerformBlockOnThread(VLBlock block, const std::shared_ptr<platform::Thread>& thread);
