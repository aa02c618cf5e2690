// The stage context handed to the host with each stage event: the stage's parameters, the worker
// that created the event and the stage entry's free text. A context without a worker answers
// every operation with an empty result.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace worker {

class ServiceWorker;

class Context {
public:
    Context() = default;
    Context(std::map<std::string, std::string> params, std::weak_ptr<ServiceWorker> worker, std::string extra)
        : Params(std::move(params)), Worker(std::move(worker)), Extra(std::move(extra)) {}

    // The stage parameters (not visible to the host).
    std::map<std::string, std::string> Params;
    // The worker that created the stage event; held weakly, since the worker holds its stages.
    std::weak_ptr<ServiceWorker> Worker;
    // The stage entry's free "extra" text.
    std::string Extra;

    std::shared_ptr<ServiceWorker> worker() const { return Worker.lock(); }
    bool HasWorker() const { return !Worker.expired(); }

    // The stage parameter; the empty text when absent.
    std::string GetParam(const std::string& key) const;
};

} // namespace worker
