// The prefetch passes of a repository: the periodic loop with its intervals and the slept mark,
// one pass (change check, the comparison's hand-over, downloads, the host's notices) and the
// download of the change list, checked against the descriptors.
#include <chrono>
#include <filesystem>
#include <mutex>

#include "worker/base/Task.h"
#include "worker/base/UrlRef.h"
#include "worker/crypto/Envelope.h"
#include "worker/host/HostInterfaces.h"
#include "worker/http/Traffic.h"
#include "worker/log/Log.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoFiles.h"
#include "worker/repo/RepoNames.h"
#include "worker/runtime/Runtime.h"

namespace worker {

namespace {
// A sleeping application looks for new releases at most this often.
constexpr std::int64_t kSleptInterval = 600;
} // namespace

// An error handed back by prefetch() ends the periodic loop, so it is logged here as the end of
// that run. Failed change checks and failed downloads do not get this far, because onePass() and
// downloadChanges() log them and go on.
void Repo::Prefetch(bool force) {
    if (Error err = prefetch(force)) {
        SW_ERROR("PREFETCH: repo " + id() + " stops:", err.Message());
    }
}

// A running loop asks for the interval again after its pass, so a new value counts from the next
// wait on and does not shorten a wait already begun. A value below 1 makes the loop end.
void Repo::setPrefetchInterval(std::int64_t seconds) {
    std::unique_lock lock(mutex_);
    prefetchInterval_ = seconds;
}

bool Repo::hasIndex() {
    std::shared_lock lock(mutex_);
    return !data_.empty();
}

Error Repo::prefetch(bool force) {
    for (;;) {
        // A sleeping application skips the pass but still goes through the wait below, so the loop
        // picks up again once it is awake. With force the pass runs regardless, and the loop ends
        // after it.
        if (force || !owner_->slept()) {
            if (Error err = onePass(force)) {
                return err;
            }
        }
        const std::int64_t interval = prefetchInterval();
        if (interval < 1 || force || owner_->launchModel() == "ABSYNC") {
            return {};
        }
        const bool asleep = owner_->slept();
        IdleWait idle;
        // With an interval of 60 a sleeping application waits 600 seconds and an awake one 60; an
        // interval of 900 stays 900 in both cases.
        SleepFor(std::chrono::seconds(asleep && interval < kSleptInterval ? kSleptInterval : interval));
    }
}

Error Repo::onePass(bool force) {
    // Passes of one repository run one after the other. The first attempt does not block, so that
    // a wait can be traced before the lock is polled.
    std::unique_lock pass(passMutex_, std::try_to_lock);
    if (!pass.owns_lock()) {
        SW_TRACE("PREFETCH: Repo " + id() + " waits for its running pass");
        while (!pass.try_lock()) {
            SleepFor(std::chrono::milliseconds(10));
        }
    }
    const std::int64_t count = ++prefetchCount;
    if (!PollUntil([this] { return hasIndex(); }, kPollWait)) {
        // The next periodic pass looks again.
        SW_ERROR("PREFETCH: repo " + id() + " has no index loaded. Will try again.");
        return {};
    }
    if (force) {
        SW_TRACE("PREFETCH: Force fetching repo " + id());
    } else {
        SW_TRACE("PREFETCH: Prefetching(#" + std::to_string(count) + ") repo " + id());
    }
    SW_TRACE("Using repo " + url());
    // Unlike the missing index above, this is returned as an error and therefore ends the periodic
    // loop.
    if (cacheDir().empty()) {
        return Error::New("cannot get cache dir");
    }
    // In the "SYNC" model the creation has run the first check already.
    if (force || count != 1 || owner_->launchModel() != "SYNC") {
        // A failed check does not stop the pass; paths that are still in the change list are
        // downloaded below.
        if (Error err = loadChanges()) {
            SW_ERROR("PREFETCH: change check of repo " + id() + " failed:", err.Message());
        }
    }
    if (!versioned() && !preview()) {
        compared_.waitForBegun();
    }
    downloadChanges();
    if (std::shared_ptr<IsRepoStatus> status = owner_->repoStatus()) {
        SW_TRACE("Custom IsRepo Finish");
        status->IsRepo(true);
    }
    TrafficStatistics::Get().printTrafficStatistics();
    return {};
}

// Works through the change list file by file. A file that fails at some step is logged and
// skipped, and its path stays listed, so a later pass tries it again.
void Repo::downloadChanges() {
    const std::string folder = repoCacheFolder();
    const std::string indexUrl = url();
    for (const std::string& path : changelist_.paths()) {
        if (!isRepoChange.load()) {
            if (std::shared_ptr<IsResourceStatus> status = owner_->resourceStatus()) {
                bool expected = false;
                // The exchange lets one thread win, so the receiver is told once while the flag
                // stays set. Without a receiver the flag is left alone, and one that appears later
                // still gets its notice.
                if (isRepoChange.compare_exchange_strong(expected, true)) {
                    SW_TRACE("Custom IsResource Update Start");
                    status->IsResource(true);
                }
            }
        }
        const std::string name = getRepoFilename(path, false);
        std::optional<std::filesystem::path> target = name.empty() ? std::nullopt : SafeJoin(folder, name);
        if (!target) {
            SW_ERROR("PREFETCH: no cache name for repo file", path);
            continue;
        }
        const std::string source = ResolveReference(indexUrl, getRepoFilename(path, true));
        SW_TRACE("PREFETCH: Prefetching repo file " + path + " to " + target->string());
        const std::string what = "Prefetch: Prefetching repo file from " + source + " to " + target->string();
        Result<Bytes> got = owner_->download(source);
        if (!got.ok()) {
            SW_TRACE(what + ",cannot download: " + got.err.Message());
            continue;
        }
        if (got.value.empty()) {
            SW_TRACE(what + " failed with 0 bytes");
            continue;
        }
        // Bytes that are not the described file never reach the cache.
        // An empty descriptor hash leaves the size alone to check.
        resourceDes des = resourceData_->Get(path);
        // A path without a descriptor gets the default one with Size 0. Empty bodies were turned
        // away above, so its bytes cannot match and are not cached.
        if (!MatchesDescriptor(AsText(got.value), des)) {
            SW_ERROR(what + ": the bytes do not match the descriptor (size " + std::to_string(got.value.size()) +
                     ", expected " + std::to_string(des.Size) + ")");
            continue;
        }
        if (Error err = writeRepoFile(*target, got.value)) {
            SW_TRACE(what + ",cannot write repo file cache: " + err.Message());
            continue;
        }
        // Must come after the write: removed earlier, a file whose write failed would drop out of
        // the retries.
        changelist_.remove(path);
    }
}

} // namespace worker
