// Keeping the central configuration fresh: the apply with its time sync, the refresh loop and its
// forced passes, and the switch to another central URL.
#include <chrono>

#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/log/Log.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

// A sleeping application looks for a new document at most this often.
constexpr std::int64_t kSleptInterval = 600;

} // namespace

std::int64_t Central::prefetchInterval() {
    std::shared_lock read(urlLock_);
    return tables_->prefetchInterval;
}

void Central::refresh() {
    std::lock_guard apply(applyMutex_);
    applyLocked();
}

void Central::applyLocked() {
    CentralHooks hooks = centralHooks();
    std::shared_ptr<Central> self = weak_from_this().lock();
    if (!hooks.apply || !self) {
        getData();
        return;
    }
    hooks.apply(self);
    // Every apply measures the clock again.
    std::string timeSync = getString({"timesync_url"});
    if (timeSync.empty()) {
        timeSync = owner_->registryTimeSyncUrl();
    }
    if (!timeSync.empty()) {
        Go("central timesync", [self, timeSync] { self->syncTime(timeSync); });
    }
}

Error Central::prefetch(bool force) {
    do {
        const std::int64_t interval = prefetchInterval();
        if (!force && interval > 0) {
            bool asleep = owner_->slept();
            IdleWait idle;
            SleepFor(std::chrono::seconds(asleep && interval < kSleptInterval ? kSleptInterval : interval));
        }
        if (!force && owner_->slept()) {
            continue;
        }
        if (!PollUntil([this] { return HasDocument(); }, kPollWait)) {
            SW_ERROR("PREFETCH: no central configuration is loaded yet. Will try again.");
            continue;
        }
        SW_TRACE(force ? "PREFETCH: Force fetching central..." : "PREFETCH: Prefetching central...");
        SW_TRACE("Using " + url());
        // A failed fetch was logged by the fetch itself; the next cycle tries again.
        Result<bool> fetched = getChanges();
        if (!fetched.ok() || !fetched.value) {
            continue;
        }
        SW_TRACE("PREFETCH: Central updated, refreshing...");
        refresh();
        std::vector<Event> chain = GetChain("startup");
        if (chain.empty()) {
            SW_TRACE("No valid startup chain found. Will try again.");
        }
        for (const Event& e : chain) {
            SW_TRACE("New Startup Chain Item: " + e.ID);
        }
        owner_->setStartupChain(std::move(chain));
        for (const auto& entry : tables().repos) {
            entry.second->Prefetch(true);
        }
    } while (!force && prefetchInterval() > 0);
    return {};
}

void Central::switchURL(const std::string& url) {
    SW_TRACE("CENTRAL: Switching central to " + url);
    std::lock_guard apply(applyMutex_);
    std::map<std::string, std::shared_ptr<RepoLink>> dropped;
    {
        std::unique_lock write(urlLock_);
        url_ = url;
        CentralTables emptied = *tables_;
        emptied.prefetchInterval = 0;
        dropped.swap(emptied.repos);
        tables_ = std::make_shared<const CentralTables>(std::move(emptied));
        defaultRepoid_.clear();
        data_.clear();
        doc_ = JsonDocument();
    }
    for (const auto& [id, repo] : dropped) {
        repo->setPrefetchInterval(0);
        std::shared_ptr<Proxy> proxy = repo->proxy();
        if (std::shared_ptr<ProxyServer> server = proxy ? proxy->Server() : nullptr) {
            server->stop();
        }
    }
    // Loads from the new URL (with the usual fall-backs) and sets its interval, so a running
    // refresh loop goes on with it.
    applyLocked();
}

} // namespace worker
