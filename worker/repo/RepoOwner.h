// What a repository needs of its service worker: the environment, the "aes256cfb" secure values,
// the download, the application-asset lookup, the UpdateError question, events, the platform
// type, the launch model and the start of its proxy as a task. The service worker provides it
// (WorkerRepoOwner); tests use a small fake.
#pragma once

#include <memory>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/event/Event.h"

namespace worker {

class Environ;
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
};

} // namespace worker
