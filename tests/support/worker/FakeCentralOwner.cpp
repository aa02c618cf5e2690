/*
 * Supplies central configuration from values the test sets, and records what is fetched and asked.
 * Making an owner installs the ETag step and destroying it removes the step, so its lifetime
 * should span the central GETs under test.
 */
#include "tests/support/worker/FakeCentralOwner.h"

#include "worker/central/CentralEtag.h"
#include "worker/central/CentralFiles.h"
#include "worker/env/Environ.h"
#include "worker/http/Downloads.h"

namespace zevtest {

const worker::Bytes& centralKeyBytes() {
    static const worker::Bytes key = worker::StrToByte("central-key-16by");
    return key;
}

FakeCentralOwner::FakeCentralOwner(std::shared_ptr<worker::Environ> environment)
    : env(std::move(environment)), key(centralKeyBytes()) {
    // The installed step holds the environment weakly, so it does not keep it alive; once the
    // environment is gone the step answers an empty folder.
    std::weak_ptr<worker::Environ> weak = env;
    worker::installCentralFetchStep([weak] {
        auto e = weak.lock();
        return e ? e->GetEnv("CacheDir") : std::string();
    });
}

FakeCentralOwner::~FakeCentralOwner() {
    worker::setCentralFetchStep({});
}

std::string FakeCentralOwner::secureString(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = secure.find(name);
    return it == secure.end() ? std::string() : it->second;
}

std::string FakeCentralOwner::registryString(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = registry.find(name);
    return it == registry.end() ? std::string() : it->second;
}

worker::Result<worker::Bytes> FakeCentralOwner::centralGet(const std::string& url) {
    // The script is copied under the lock and called after it is released, so it may itself call
    // fetchedUrls() without deadlocking.
    decltype(fetch) scripted;
    {
        std::lock_guard lock(mutex_);
        fetched_.push_back(url);
        scripted = fetch;
    }
    if (scripted) {
        return scripted(url);
    }
    return worker::httpGet1(url);
}

worker::Result<worker::Bytes> FakeCentralOwner::readAsset(const std::string& name) {
    return worker::readWholeFile(assetRoot / "assets" / name);
}

bool FakeCentralOwner::ask(const worker::Event& question) {
    decltype(answer) script;
    {
        std::lock_guard lock(mutex_);
        questions_.push_back(question);
        script = answer;
    }
    // Only UpdateRetry answers true; without a script the choice is UpdateContinue, which gives
    // false.
    return (script ? script(question) : worker::UpdateContinue) == worker::UpdateRetry;
}

std::vector<worker::Event> FakeCentralOwner::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

std::vector<std::string> FakeCentralOwner::fetchedUrls() const {
    std::lock_guard lock(mutex_);
    return fetched_;
}

} // namespace zevtest
