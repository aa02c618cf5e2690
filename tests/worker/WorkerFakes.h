// Small stand-ins for the parts a service worker test does not exercise: an in-memory secure store
// and a central configuration with scripted repositories and chains.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "worker/store/SecureValues.h"
#include "worker/sw/CentralLink.h"

namespace workertest {

// Values are kept as plain text in a map keyed by the pair {cipher, key}, so the same key stored
// under two ciphers gives two independent entries. Each override takes the mutex; a test reading
// the public fields while workers run must take it too.
class MemorySecure : public worker::SecureValues {
public:
    std::string GetKeyString(const std::string& key, const std::string& cipher) override {
        std::lock_guard lock(mutex);
        auto it = values.find({cipher, key});
        // A missing entry reads as an empty string, just like one stored empty; look in values to
        // tell them apart.
        return it == values.end() ? std::string() : it->second;
    }
    worker::Error SetKeyString(const std::string& key, const std::string& value, const std::string& cipher) override {
        std::lock_guard lock(mutex);
        values[{cipher, key}] = value;
        return worker::Error();
    }
    void ClearData() override {
        std::lock_guard lock(mutex);
        values.clear();
        // Counts calls, so clearing an already empty store still adds one.
        ++cleared;
    }
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::string> values;
    int cleared = 0;
};

// Answers come from public fields that a test fills in. The mutex guards repos, chain, chainAsked
// and prefetched; reposSet, defaultRepo, strings and gateway are read without it, so set them
// before other threads start asking.
class FakeCentral : public worker::CentralLink {
public:
    bool HasDocument() override { return document.load(); }
    // Independent of repos: adding a repository does not change this answer.
    bool HasRepos() override { return reposSet; }
    std::vector<std::string> RepoIds() override {
        std::lock_guard lock(mutex);
        std::vector<std::string> ids;
        for (auto& r : repos) {
            ids.push_back(r.first);
        }
        return ids;
    }
    std::shared_ptr<worker::Proxy> RepoProxy(const std::string& id) override {
        std::lock_guard lock(mutex);
        for (auto& r : repos) {
            if (r.first == id) {
                return r.second;
            }
        }
        return nullptr;
    }
    std::string DefaultRepoId() override { return defaultRepo; }
    std::vector<worker::Event> GetChain(const std::string& name) override {
        std::lock_guard lock(mutex);
        // The name is only logged; the same chain is returned whatever was asked for.
        chainAsked.push_back(name);
        return chain;
    }
    std::string GetCentralString(const std::string& key) override {
        auto it = strings.find(key);
        return it == strings.end() ? std::string() : it->second;
    }
    std::string GatewayUrl() override { return gateway; }
    void Prefetch(const std::string& repoId, bool force) override {
        std::lock_guard lock(mutex);
        prefetched.emplace_back(repoId, force);
    }

    // A repository with a proxy of its own at 127.0.0.1:port.
    std::shared_ptr<worker::Proxy> addRepo(const std::string& id, int port) {
        // The proxy is filled in before it enters repos, so a concurrent RepoProxy call cannot see
        // it without its port. Ids are not checked for duplicates: a repeated id appears twice in
        // RepoIds, while RepoProxy finds the first.
        auto p = worker::NewProxy(id, "https://repo.test/" + id, nullptr);
        p->port = port;
        p->url = "127.0.0.1:" + std::to_string(port);
        std::lock_guard lock(mutex);
        repos.emplace_back(id, p);
        return p;
    }

    // Builds a chain entry whose fields derive from the arguments: Stage("main", "app", "App")
    // gives the Tag "main.app" and the extra "extra-app".
    static worker::Event Stage(const std::string& repo, const std::string& name, const std::string& title) {
        worker::Event e;
        e.Command = "LaunchStage";
        e.ID = name;
        e.Name = title;
        e.Module = "vell";
        e.Path = "http://127.0.0.1:1/" + name + ".js";
        e.Tag = repo + "." + name;
        e.params = {{"x-title", title}};
        e.extra = "extra-" + name;
        return e;
    }

    std::mutex mutex;
    std::atomic<bool> document{true};
    bool reposSet = true;
    std::vector<std::pair<std::string, std::shared_ptr<worker::Proxy>>> repos;
    std::string defaultRepo = "main";
    std::vector<worker::Event> chain;
    std::vector<std::string> chainAsked;
    std::map<std::string, std::string> strings;
    std::string gateway;
    std::vector<std::pair<std::string, bool>> prefetched;
};

} // namespace workertest
