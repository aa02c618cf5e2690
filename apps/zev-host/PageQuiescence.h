// When a page-engine page has finished drawing: its images loaded and its component manager idle, with
// the main loop turned meanwhile. The host composites a stage, and the first-stage benchmark's bare
// page its window, once this holds.
#pragma once

#include <chrono>
#include <memory>

class VLSDKInstance;

namespace zevhost {

// Turns the main loop until every image component of the page has ended its load (loaded or failed),
// then until the page's component manager has no UI task queued, no batch on its way to the main
// thread and no rendering in flight, and the main queue then holds nothing more to run. True at once for
// no instance or one without a component manager; false when limit came first.
bool waitPageQuiescent(const std::shared_ptr<VLSDKInstance>& instance, std::chrono::steady_clock::time_point limit);

} // namespace zevhost
