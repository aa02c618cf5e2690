// A service worker on a packed copy of the sample app, for the refresh tests: a clock whose long
// sleeps (the refresh intervals) end only when the test moves the time, an app source the test
// edits and publishes again to the platform-server double, and restarts over the same caches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/CentralParts.h"
#include "worker/central/WorkerCentralOwner.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/registry/RegistryParts.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace refreshtest {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Sleeps of a second or more block until the test has moved the time past their end; shorter
// ones (the 10 ms polls) return at once without moving it. Every sleep is counted, so a test can
// wait until a loop has gone back to sleep.
class StepClock : public worker::Clock {
public:
    TimePoint Now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void Sleep(std::chrono::nanoseconds d) override {
        std::unique_lock lock(mutex_);
        if (d < std::chrono::seconds(1)) {
            ++shortSleeps_;
            changed_.notify_all();
            lock.unlock();
            std::this_thread::yield();
            return;
        }
        longSleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
        const TimePoint end = now_ + std::chrono::duration_cast<TimePoint::duration>(d);
        changed_.notify_all();
        changed_.wait(lock, [&] { return now_ >= end; });
    }
    void Advance(std::chrono::seconds d) {
        std::lock_guard lock(mutex_);
        now_ += d;
        changed_.notify_all();
    }
    // The long sleeps begun so far, in seconds.
    std::vector<std::int64_t> longSleeps() const {
        std::lock_guard lock(mutex_);
        std::vector<std::int64_t> out;
        for (auto d : longSleeps_) {
            out.push_back(d.count());
        }
        return out;
    }
    // Waits until n long (or short) sleeps have begun in all; false when that did not happen within a
    // generous bound (a broken test, not a timing assertion).
    bool waitForLongSleeps(size_t n) {
        return waitFor([&] { return longSleeps_.size() >= n; });
    }
    bool waitForShortSleeps(size_t n) {
        return waitFor([&] { return shortSleeps_ >= n; });
    }
    size_t shortSleeps() const {
        std::lock_guard lock(mutex_);
        return shortSleeps_;
    }

private:
    template <class F> bool waitFor(F done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), done);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_{std::chrono::seconds(1714564800)};
    std::vector<std::chrono::seconds> longSleeps_;
    size_t shortSleeps_ = 0;
};

inline json readJson(const fs::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

inline void writeJson(const fs::path& file, const json& doc) {
    std::ofstream(file) << doc.dump(2);
}

inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Paths requested from the server, in order.
inline std::vector<std::string> requested(zevdev::DevServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
        out.push_back(r.path);
    }
    return out;
}

inline size_t countOf(const std::vector<std::string>& paths, const std::string& path) {
    return static_cast<size_t>(std::count(paths.begin(), paths.end(), path));
}

class RefreshFixture : public zevtest::TempDirTest {
protected:
    // The sample app's source, copied so that a test can edit it before start() and between publishes.
    fs::path source() const { return src_.path() / "app"; }
    json central() const { return readJson(source() / "central.json"); }
    void setCentral(const json& doc) const { writeJson(source() / "central.json", doc); }
    json index(const std::string& repo = "main") const { return readJson(source() / "repos" / repo / "repo.json"); }
    void setIndex(const json& doc, const std::string& repo = "main") const {
        writeJson(source() / "repos" / repo / "repo.json", doc);
    }

    void SetUp() override { fs::copy(zevtest::PackedApp::sampleAppSource(), source(), fs::copy_options::recursive); }

    void TearDown() override {
        stop();
        worker::resetChangeListStartForTest();
    }

    // Packs the source and serves it; the worker is not started yet.
    void serve() { app_ = std::make_unique<zevtest::PackedApp>(source()); }

    // Packs the source again for the same server and replaces the server's files below relative
    // (a file or a folder) with the new ones.
    void publish(const std::string& relative) {
        zevtest::TempDir out("zev-republish");
        zevpack::PackResult packed = zevpack::pack({source(), out.path(), app_->url()});
        ASSERT_TRUE(packed.err.IsNil()) << packed.err.Message();
        fs::path from = out / "server" / relative;
        fs::path to = app_->serverDir() / relative;
        if (fs::is_directory(from)) {
            fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        } else {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        }
    }

    // Creates the worker on the served app (serve() first when it is not served yet).
    void start(std::function<void()> beforeCreate = nullptr) {
        if (!app_) {
            serve();
        }
        worker::Runtime::ResetForTest(clock_);
        worker::Clients::ResetForTest();
        logs_ = std::make_unique<zevtest::LogCapture>();
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = worker::NewEnviron(host_);
        env_->SetEnv("DataDir", tmp_.str() + "data");
        env_->SetEnv("CacheDir", tmp_.str() + "cache/");
        env_->SetEnv("BundleDir", app_->bundleDir().string());
        // A version code that the next start finds stored, so a restart uses the cache as it is.
        env_->SetEnv("versionCode", "1.0");
        // The proxies serve in process.
        env_->SetEnv("usePortService", "false");
        worker::WorkerParts parts;
        worker::addRegistryAndClientParts(parts);
        worker::addCentralParts(parts);
        worker::addRepoParts(parts);
        if (withProxy_) {
            worker::addProxyParts(parts);
        }
        // The records stay in the capture instead of going to the encrypted log file.
        parts.storageLogger = nullptr;
        parts.newSecureStore = [this](worker::ServiceWorker&) { return secure_; };
        worker::Runtime::Get().setParts(parts);
        if (beforeCreate) {
            beforeCreate();
        }
        sw_ = worker::NewServiceWorker(env_);
    }

    // Ends this process of the worker: waits for its short tasks (the loops stay asleep on their clock).
    void stop() {
        if (!sw_) {
            return;
        }
        worker::WaitForTasks();
        host_->stopDraining();
        worker::setCentralHooks({});
        worker::Clients::ResetForTest();
        worker::Runtime::ResetForTest();
        logs_.reset();
        sw_.reset();
    }

    // A second process over the same caches and secure store, with a fresh clock.
    void restart() {
        stop();
        clock_ = std::make_shared<StepClock>();
        start();
    }

    std::shared_ptr<worker::Central> centralRecord() {
        return std::dynamic_pointer_cast<worker::Central>(sw_->central());
    }
    std::shared_ptr<worker::Repo> repo(const std::string& id = "main") {
        auto c = centralRecord();
        return c ? std::dynamic_pointer_cast<worker::Repo>(c->repo(id)) : nullptr;
    }
    // The cache file of a resource path of a repository.
    fs::path cached(const std::string& path, const std::string& id = "main") {
        return tmp_ / "cache/repos" / id / repo(id)->getRepoFilename(path, false);
    }
    // The server file of a resource path of a repository.
    fs::path served(const std::string& path, const std::string& id = "main") {
        return app_->serverDir() / "repos" / id / repo(id)->getRepoFilename(path, true);
    }
    size_t logged(const std::string& message) {
        size_t n = 0;
        for (const auto& r : logs_->records()) {
            n += r.message == message ? 1 : 0;
        }
        return n;
    }

    // Serves the repositories through their proxies (in process) as well.
    bool withProxy_ = false;
    zevtest::TempDir src_{"zev-src"};
    std::unique_ptr<zevtest::PackedApp> app_;
    std::shared_ptr<StepClock> clock_ = std::make_shared<StepClock>();
    std::unique_ptr<zevtest::LogCapture> logs_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<worker::Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
    std::shared_ptr<worker::ServiceWorker> sw_;
};

} // namespace refreshtest
