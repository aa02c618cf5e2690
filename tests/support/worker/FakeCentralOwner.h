// A central-configuration owner for tests: an environment, in-memory secure and registry values, a
// scripted or real central GET, an asset folder set explicitly, and recorded UpdateError questions
// answered by script.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worker/central/CentralOwner.h"

namespace zevtest {

class FakeCentralOwner : public worker::CentralOwner {
public:
    // The central cipher defaults to "aes256cfb" under centralKeyBytes. Installs the central GET's
    // ETag step on this environment's cache folder.
    explicit FakeCentralOwner(std::shared_ptr<worker::Environ> env);
    // Removes the ETag step again, so later tests see the central GET without one.
    ~FakeCentralOwner() override;

    std::shared_ptr<worker::Environ> environ() override { return env; }
    std::string secureString(const std::string& key) override;
    std::string registryString(const std::string& key) override;
    std::string centralAlg() override { return alg; }
    worker::Bytes centralKey() override { return key; }
    // The scripted fetch when set, else the worker's central GET (httpGet1).
    worker::Result<worker::Bytes> centralGet(const std::string& url) override;
    // assetRoot/"assets"/name.
    worker::Result<worker::Bytes> readAsset(const std::string& name) override;
    worker::RuleContext& ruleContext() override { return rules ? *rules : noRules_; }
    // Records the question and answers with the script (UpdateContinue by default).
    bool ask(const worker::Event& question) override;

    std::vector<worker::Event> questions() const;
    std::vector<std::string> fetchedUrls() const;

    std::shared_ptr<worker::Environ> env;
    std::map<std::string, std::string> secure;
    std::map<std::string, std::string> registry;
    std::string alg = "aes256cfb";
    worker::Bytes key;
    std::function<worker::Result<worker::Bytes>(const std::string& url)> fetch;
    std::filesystem::path assetRoot;
    worker::RuleContext* rules = nullptr;
    std::function<int(const worker::Event&)> answer;

private:
    mutable std::mutex mutex_;
    std::vector<worker::Event> questions_;
    std::vector<std::string> fetched_;
    worker::RuleContext noRules_;
};

// A fixed 16-byte central key for tests.
const worker::Bytes& centralKeyBytes();

} // namespace zevtest
