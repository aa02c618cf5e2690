// What a repository needs of its service worker: the environment, the "aes256cfb" secure values,
// the download, the application-asset lookup, the UpdateError question, events, the platform
// type, the launch model, the start of its proxy as a task, the slept mark and the host's status
// receivers. The service worker provides it (WorkerRepoOwner); tests use a small fake.
#pragma once

#include <memory>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/event/Event.h"

namespace worker {

class Environ;
class IsRepoStatus;
class IsResourceStatus;
class Proxy;

class RepoOwner {
public:
    virtual ~RepoOwner() = default;

    virtual std::shared_ptr<Environ> environ() = 0;
    virtual std::string secureString(const std::string& key) = 0;
    virtual void setSecureString(const std::string& key, const std::string& value) = 0;
    // The download: the host's Resource delegate or a GET through the retrying client; only 200 counts.
    virtual Result<Bytes> download(const std::string& url) = 0;
    // "assets"/name below the working directory; a name beginning with "/" as it stands.
    virtual Result<Bytes> readAsset(const std::string& name) = 0;
    // The file that readAsset opens for name: the application-asset lookup.
    virtual std::string assetPath(const std::string& name) {
        return !name.empty() && name.front() == '/' ? name : "assets/" + name;
    }
    // Sends the question and waits; true when the host answered retry.
    virtual bool ask(const Event& question) = 0;
    virtual void queueEvent(const Event& event) = 0;
    // "iOS", "macOS" or another name.
    virtual std::string platformType() = 0;
    // Upper case; "SYNC" loads changes before the pages open.
    virtual std::string launchModel() = 0;
    virtual bool debugBuild() = 0;
    // A new proxy for the repository; Start is run by startProxy as a task.
    virtual std::shared_ptr<Proxy> newProxy(const std::string& id, const std::string& target) = 0;
    virtual void startProxy(const std::shared_ptr<Proxy>& proxy) = 0;
    // True between the host's sleep and wake-up calls: periodic passes fetch nothing then.
    virtual bool slept() { return false; }
    // The host's receivers of the pass and download notices; null when none is registered.
    virtual std::shared_ptr<IsRepoStatus> repoStatus() { return nullptr; }
    virtual std::shared_ptr<IsResourceStatus> resourceStatus() { return nullptr; }
};

} // namespace worker
