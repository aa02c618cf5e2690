// The change check of a repository: whether the server has a new release (the version file of a
// versioned index, a new file name for a named one), the fetch with its deadline and questions,
// and the load, cache and comparison of a changed index.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "worker/base/Task.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/FileCipher.h"
#include "worker/log/Log.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoNames.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

constexpr std::chrono::seconds kChangeFetchDeadline{30};

std::filesystem::path metadataFile(const std::string& cacheDir, const std::string& name) {
    return std::filesystem::path(cacheDir) / "metadata" / name;
}

// The result of an attempt, written by the attempt's task before it marks the attempt done.
// Once the pass abandons the attempt (its deadline passed), what the attempt's version check
// wrote is put back: the attempt's index never reaches the pass, so the version copy must not
// claim that release, or the next check would see nothing new and never fetch it again.
struct AttemptState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    bool versionChecked = false;
    Bytes oldVersion;
    bool versionReplaced = false;
    IndexChange change;
    Error err;
};

} // namespace

VersionCheck Repo::getVersionFile(const std::string& cacheDir, bool force) {
    VersionCheck check;
    Result<Bytes> downloaded = owner_->download(GetVersionFileName(url()));
    if (!downloaded.ok()) {
        // A version file that cannot be had counts as a new release.
        check.changed = true;
        return check;
    }
    Result<Bytes> cached = readWholeFile(metadataFile(cacheDir, id() + "_repo_version.dat"));
    if (!cached.ok() || downloaded.value != cached.value || force) {
        check.previous = cached.value;
        check.replaced = updateCacheVersion(downloaded.value, false);
        check.changed = true;
        return check;
    }
    check.previous = cached.value;
    return check;
}

void Repo::restoreVersionCopy(const Bytes& oldVersion, bool replaced) {
    if (!replaced) {
        return;
    }
    if (!oldVersion.empty()) {
        updateCacheVersion(oldVersion, true);
        return;
    }
    std::string dir = cacheDir();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove(metadataFile(dir, id() + "_repo_version.dat"), ec);
    }
}

IndexChange Repo::changeAttempt(Error& err, const std::function<bool(const Bytes&, bool)>& versionChecked) {
    IndexChange out;
    const std::string dir = cacheDir();
    const std::string repoId = id();
    bool due = false;
    if (versioned()) {
        VersionCheck check = getVersionFile(dir, false);
        out.oldVersion = check.previous;
        out.versionReplaced = check.replaced;
        due = check.changed;
        if (versionChecked && !versionChecked(check.previous, check.replaced)) {
            restoreVersionCopy(check.previous, check.replaced);
            err = Error::New("the change fetch was abandoned");
            return out;
        }
    } else {
        std::error_code ec;
        std::filesystem::remove(metadataFile(dir, repoId + "_repo_version.dat"), ec);
        std::optional<std::filesystem::path> file = SafeJoin(repoCacheFolder(), fileName());
        due = !file || !std::filesystem::exists(*file, ec) || preview();
    }
    const std::filesystem::path cachedIndex = metadataFile(dir, repoId + "_repo.dat");
    if (!due) {
        SW_TRACE("Read: repo " + repoId + " version.dat no data changed.");
        Result<Bytes> cached = readWholeFile(cachedIndex);
        if (!cached.ok()) {
            SW_ERROR("Prefetch: repo cache cannot be read: " + cached.err.Message());
            err = cached.err;
            return out;
        }
        out.data = std::move(cached.value);
        return out;
    }
    SW_TRACE("Prefetch: repo " + repoId + " version.dat data changed.");
    Result<Bytes> downloaded = owner_->download(url());
    out.data = downloaded.value;
    if (!downloaded.ok()) {
        // The next check must see the release as new again.
        restoreVersionCopy(out.oldVersion, out.versionReplaced);
        out.versionReplaced = false;
        if (!out.oldVersion.empty()) {
            err = downloaded.err;
            return out;
        }
    }
    Result<Bytes> cached = readWholeFile(cachedIndex);
    if (!cached.ok()) {
        SW_ERROR("Prefetch: repo cache cannot be read: " + cached.err.Message());
        err = cached.err;
        out.changed = true;
        return out;
    }
    out.changed = out.data != cached.value;
    return out;
}

IndexChange Repo::fetchChanges() {
    if (cacheDir().empty()) {
        SW_ERROR("Can not get cache dir");
        return {};
    }
    sendChangeListStart(*owner_, prefetchCount.load());
    std::shared_ptr<Repo> self = weak_from_this().lock();
    for (;;) {
        auto state = std::make_shared<AttemptState>();
        const Clock::TimePoint deadline = Now() + kChangeFetchDeadline;
        auto attempt = [state](Repo& repo) {
            Error err;
            IndexChange change = repo.changeAttempt(err, [&state](const Bytes& oldVersion, bool replaced) {
                std::lock_guard lock(state->mutex);
                if (state->abandoned) {
                    return false;
                }
                state->versionChecked = true;
                state->oldVersion = oldVersion;
                state->versionReplaced = replaced;
                return true;
            });
            {
                std::lock_guard lock(state->mutex);
                state->change = std::move(change);
                state->err = err;
                state->finished = true;
            }
            state->done.notify_all();
        };
        if (self) {
            Go("repo changes " + self->id(), [self, attempt] { attempt(*self); });
        } else {
            // A record not shared by anyone cannot outlive an abandoned attempt: it runs here.
            attempt(*this);
        }
        bool finished = false;
        bool restore = false;
        Bytes oldVersion;
        {
            std::unique_lock lock(state->mutex);
            // The deadline is read on the worker's clock; the short waits only bound how late a
            // passed deadline is noticed, and the attempt's end wakes the wait at once.
            while (!state->finished && Now() < deadline) {
                state->done.wait_for(lock, std::chrono::milliseconds(10));
            }
            finished = state->finished;
            if (!finished) {
                state->abandoned = true;
                restore = state->versionChecked && state->versionReplaced;
                oldVersion = state->oldVersion;
            }
        }
        if (restore) {
            // Undone before the user is asked, so a retry checks the version again.
            restoreVersionCopy(oldVersion, true);
        }
        Event question;
        question.Command = std::string(command::UpdateError);
        question.ID = "repo";
        question.Module = "UpdateError";
        if (!finished) {
            // The abandoned attempt's late result is never read.
            question.Name = "获取仓库索引文件超时!";
            if (owner_->ask(question)) {
                continue;
            }
            return {};
        }
        if (state->err) {
            question.Name = "获取仓库索引文件失败:" + state->err.Message();
            if (owner_->ask(question)) {
                continue;
            }
        }
        return state->change;
    }
}

std::pair<Bytes, bool> Repo::getChanges() {
    IndexChange change = fetchChanges();
    return {std::move(change.data), change.changed};
}

Error Repo::loadChanges() {
    IndexChange change = fetchChanges();
    const std::string dir = cacheDir();
    Bytes oldIndex;
    if (!dir.empty()) {
        Result<Bytes> cached = readWholeFile(metadataFile(dir, id() + "_repo.dat"));
        if (cached.ok()) {
            Result<Bytes> plain = Decrypt(alg(), key(), cached.value);
            if (plain.ok()) {
                oldIndex = std::move(plain.value);
            } else {
                SW_TRACE("REPO loadChanges: Failed to decrypt data,", plain.err.Message());
            }
        }
    }
    bool updated = false;
    if (change.changed) {
        updated = loadData(change.data, true);
        if (!updated) {
            SW_ERROR("Prefetch: Failed to fetch repo data. Will try aggin.");
            // Keeping the new version copy would make the next check see nothing new and never
            // fetch the index again.
            restoreVersionCopy(change.oldVersion, change.versionReplaced);
        }
    }
    if (!dir.empty()) {
        readDescriptors(dir);
    }
    if (versioned() || preview()) {
        compare(oldIndex, updated);
    } else if (std::shared_ptr<Repo> self = weak_from_this().lock()) {
        compared_.begin();
        Go("repo compare " + id(), [self, oldIndex, updated] {
            self->compare(oldIndex, updated);
            self->compared_.finish();
        });
    } else {
        compare(oldIndex, updated);
    }
    if (updated) {
        SW_TRACE("PREFETCH: Repo " + id() + " updated, refreshing...");
        refresh();
    }
    return {};
}

} // namespace worker
