// A service worker on a real central configuration whose repositories are served from index texts
// given by the test: each repository turns its index into launch Events through the worker's stage
// records, on a proxy address of its own. Events go to the recording host.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/worker/FakeCentralOwner.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/RepoLink.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/Environ.h"
#include "worker/proxy/Proxy.h"
#include "worker/runtime/Runtime.h"
#include "worker/stage/StageRecord.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"

namespace workertest {

// A repository reduced to what stage records read: its id, index text and proxy.
class IndexRepo : public worker::RepoLink, public worker::StageRepo {
public:
    IndexRepo(std::string id, std::string index, int port) : id_(std::move(id)), index_(std::move(index)) {
        proxy_ = worker::NewProxy(id_, "http://repo.test/" + id_ + "/", nullptr);
        proxy_->port = port;
        proxy_->url = "127.0.0.1:" + std::to_string(port);
    }
    worker::Result<worker::Event> GetStage(const std::string& stageId) override {
        return worker::GetStage(*this, stageId);
    }
    std::shared_ptr<worker::Proxy> proxy() override { return proxy_; }
    void Prefetch(bool) override {}
    std::string stageRepoId() override { return id_; }
    std::string stageIndexData() override { return index_; }
    std::shared_ptr<worker::Proxy> stageProxy() override { return proxy_; }
    std::shared_ptr<worker::ServiceWorker> stageWorker() override { return sw.lock(); }

    std::weak_ptr<worker::ServiceWorker> sw;

private:
    std::string id_;
    std::string index_;
    std::shared_ptr<worker::Proxy> proxy_;
};

// A session token of JWT form carrying the payload's claims (not signed: the worker never checks).
inline std::string jwt(const std::string& payload) {
    return worker::Base64RawUrlEncode(std::string(R"({"alg":"none","typ":"JWT"})")) + "." +
           worker::Base64RawUrlEncode(payload) + ".sig";
}

class StageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        worker::Runtime::ResetForTest(clock);
        clock->SetAutoAdvance(true);
        logs = std::make_unique<zevtest::LogCapture>();
        host = std::make_shared<zevtest::RecordingHost>();
        host->startDraining();
        env = worker::NewEnviron(host);
        env->SetEnv("CacheDir", tmp.str() + "cache");
        owner = std::make_shared<zevtest::FakeCentralOwner>(env);
    }
    void TearDown() override {
        host->stopDraining();
        worker::WaitForTasks();
        logs.reset();
        worker::Runtime::ResetForTest();
    }

    // Repositories to serve, by id, each with its index text; the first is the default one.
    void addRepo(const std::string& id, const std::string& index) {
        repos[id] = std::make_shared<IndexRepo>(id, index, 10234 + static_cast<int>(repos.size()));
        if (defaultRepo.empty()) {
            defaultRepo = id;
        }
    }

    // Creates the worker on a central document with the given chains.
    std::shared_ptr<worker::ServiceWorker> start(const std::string& chains = R"({"startup":[]})") {
        std::string document = R"({"app_name":"t","app_info":{"app_id":"t1"},"chains":)" + chains + "}";
        owner->fetch = [document](const std::string&) -> worker::Result<worker::Bytes> {
            return {worker::Encrypter("aes256cfb", zevtest::centralKeyBytes(), worker::StrToByte(document)), {}};
        };
        worker::WorkerParts parts;
        parts.newSecureStore = [this](worker::ServiceWorker&) { return secure; };
        parts.newCentral = [this](worker::ServiceWorker& sw) -> std::shared_ptr<worker::CentralLink> {
            central = worker::NewCentral("http://central.test/central.dat", owner);
            worker::CentralTables tables;
            for (auto& [id, repo] : repos) {
                repo->sw = sw.weak_from_this();
                tables.repos[id] = repo;
            }
            central->installTables(tables);
            central->setDefaultRepoid(defaultRepo);
            return central;
        };
        worker::Runtime::Get().setParts(parts);
        sw = worker::NewServiceWorker(env);
        return sw;
    }

    // The events the host took after the first skip ones, once n of them arrived.
    std::vector<worker::Event> eventsAfter(size_t skip, size_t n) {
        EXPECT_TRUE(host->waitForEvents(skip + n));
        std::vector<worker::Event> all = host->events();
        return std::vector<worker::Event>(all.begin() + static_cast<long>(std::min(skip, all.size())), all.end());
    }

    zevtest::TempDir tmp;
    std::shared_ptr<zevtest::VirtualClock> clock = std::make_shared<zevtest::VirtualClock>();
    std::unique_ptr<zevtest::LogCapture> logs;
    std::shared_ptr<zevtest::RecordingHost> host;
    std::shared_ptr<worker::Environ> env;
    std::shared_ptr<zevtest::FakeCentralOwner> owner;
    std::shared_ptr<MemorySecure> secure = std::make_shared<MemorySecure>();
    std::map<std::string, std::shared_ptr<IndexRepo>> repos;
    std::string defaultRepo;
    std::shared_ptr<worker::Central> central;
    std::shared_ptr<worker::ServiceWorker> sw;
};

} // namespace workertest
