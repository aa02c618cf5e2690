// The apply of a loaded central configuration: its repositories are created or re-initialised in
// document order, the first becomes the default, and the launch model, the trust settings and the
// host tables of the document replace the old ones.
#pragma once

#include <functional>
#include <memory>

#include "worker/repo/Repo.h"

namespace worker {

class Central;

// Makes the repository of an entry that the configuration does not hold yet.
using RepoMaker = std::function<std::shared_ptr<Repo>(const RepoEntry&)>;

struct ApplyOptions {
    bool debugBuild = false;
    // Applies the document's certificate settings to the transports; unset, skipped.
    std::function<void(const Bytes& document)> refreshTrust;
    // Replaces the resource transport with a new RSA one ("resource" names another kind); unset, skipped.
    std::function<void()> newResourceTransport;
    // Queues an event for the host; unset, skipped.
    std::function<void(const Event&)> queueEvent;
};

void applyCentral(Central& central, const RepoMaker& make, const ApplyOptions& options);

} // namespace worker
