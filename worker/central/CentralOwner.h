// What the central configuration needs of its service worker: the environment, the secure values
// it reads at start, the registry's central cipher and settings, the central GET, the
// application's assets, the rule state of chain look-ups, the UpdateError question, and for the
// refresh the slept mark, the clock offset and the start-up chain. The service worker provides it
// (WorkerCentralOwner); tests use a small fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/event/Event.h"
#include "worker/rules/RuleContext.h"

namespace worker {

class Environ;

class CentralOwner {
public:
    virtual ~CentralOwner() = default;

    virtual std::shared_ptr<Environ> environ() = 0;
    // A value of the "aes256cfb" secure store; empty when absent.
    virtual std::string secureString(const std::string& key) = 0;
    // A top-level string member of the bootstrap registry ("TimeStamp", ...); empty when absent.
    virtual std::string registryString(const std::string& key) = 0;
    // The registry's time-sync URL: its "timesync_url", or the cloud's when the registry enables it.
    virtual std::string registryTimeSyncUrl() { return registryString("timesync_url"); }
    // The registry's central cipher name and decoded key.
    virtual std::string centralAlg() = 0;
    virtual Bytes centralKey() = 0;
    // The central GET (httpGet1): the host's resource delegate when registered, else the 16-second
    // client with the conditional request and the ETag step (setCentralEtag).
    virtual Result<Bytes> centralGet(const std::string& url) = 0;
    // A file of the application's own assets by name; an error when it cannot be read.
    virtual Result<Bytes> readAsset(const std::string& name) = 0;
    // The state the chains' rule overrides read.
    virtual RuleContext& ruleContext() = 0;
    // Sends the question event and waits for the host's answer; true when it answered UpdateRetry.
    virtual bool ask(const Event& question) = 0;

    // True between the host's sleep and wake-up calls: the refresh loop fetches nothing then.
    virtual bool slept() { return false; }
    // Stores the measured clock offset, server time minus device time in seconds.
    virtual void setTimediff(std::int64_t /*seconds*/) {}
    // Replaces the worker's start-up chain by a newly resolved one; each Event gets its stage context.
    virtual void setStartupChain(std::vector<Event> /*chain*/) {}
};

} // namespace worker
