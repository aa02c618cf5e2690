// A repository proxy for handler tests: a fake repository (names, descriptor sizes, preview mode
// and change list), a loopback repository server holding encrypted resources, and the proxy
// router with the resource handler, fetching through the worker's HTTP client.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "worker/api/ResourceApi.h"
#include "worker/crypto/FileCipher.h"
#include "worker/http/HttpClient.h"
#include "worker/proxy/FileVerdicts.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/proxy/ProxyRouter.h"
#include "worker/proxy/ResourceHandler.h"
#include "worker/runtime/Runtime.h"
#include "worker/ssl/HttpTransport.h"

namespace workertest {

inline const worker::Bytes kProxyKey(32, 0x42);

inline std::string encryptResource(const std::string& plain) {
    return worker::ByteToStr(worker::Encrypter("aes256cfb", kProxyKey, worker::StrToByte(plain)));
}

class FakeRepo : public worker::ResourceRepo {
public:
    struct Entry {
        std::string name;
        std::int64_t size;
        std::string hash; // empty: the size alone is checked
    };
    std::map<std::string, Entry> entries;
    std::set<std::string> changeList;
    bool previewMode = false;

    std::string cacheName(const std::string& path, bool remote) override {
        auto it = entries.find(path);
        return it == entries.end() ? std::string() : remote ? path : it->second.name;
    }
    std::optional<worker::resourceDes> descriptor(const std::string& path) override {
        auto it = entries.find(path);
        if (it == entries.end()) {
            return std::nullopt;
        }
        return worker::resourceDes{it->second.hash, it->second.size, ""};
    }
    // The application-asset lookup, with assetRoot standing for the working directory.
    std::string assetPath(const std::string& name) override {
        return !name.empty() && name.front() == '/' ? name : (assetRoot / "assets" / name).string();
    }
    std::filesystem::path assetRoot;
    bool preview() override { return previewMode; }
    bool changed(const std::string& path) override { return changeList.count(path) > 0; }
    void clearChanged(const std::string& path) override { changeList.erase(path); }
};

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker::Runtime::ResetForTest();
        // After the reset, which gives the loggers their first outputs again.
        logs = std::make_unique<zevtest::LogCapture>();
        worker::resetErrorPagesForTest();
        worker::FileVerdicts::Get().clearForTest();
        remote.start();
        settings.repoid = "app";
        settings.targetUrl = remote.url() + "/repo/";
        settings.rules.alg = "aes256cfb";
        settings.rules.key = kProxyKey;
        settings.cacheFolder = (dir.path() / "cache").string();
        settings.bundleDir = (dir.path() / "bundle").string();
        settings.portService = true;
        repo = std::make_shared<FakeRepo>();
        repo->assetRoot = dir.path() / "cwd";
        // No idle connection may outlive a test: the server waits for them when it stops.
        auto transport = std::make_shared<worker::ssl::HttpTransport>();
        transport->disableKeepAlive();
        transport->clearRootCAs(); // plain HTTP only: the system roots need not be loaded
        client.setTransport(transport);
        build();
    }
    void TearDown() override {
        remote.stop();
        worker::resetErrorPagesForTest();
        logs.reset();
        worker::Runtime::ResetForTest();
    }

    // (Re)builds the router with the current steps.
    void build() {
        router = worker::buildProxyRouter(worker::ResourceHandler(
            [this] { return settings; }, [this]() -> std::shared_ptr<worker::ResourceRepo> { return repo; },
            [this](const worker::HttpRequest& req) -> worker::Result<worker::HttpResponse> {
                ++fetches;
                lastHeaders = req.headers;
                return client.Do(req);
            },
            steps));
    }

    // A resource of the repository: its plain text, stored encrypted on the server.
    std::string addResource(const std::string& path, const std::string& plain) {
        std::string enc = encryptResource(plain);
        repo->entries[path] = {path + ".c", static_cast<std::int64_t>(enc.size())};
        remote.answer("GET", "/repo/" + path, zevtest::Answer{200, enc, "application/octet-stream", {}});
        return enc;
    }

    worker::HttpResponse get(const std::string& path, bool token = true, const std::string& stage = "",
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
        worker::HttpRequest req;
        req.url = "http://127.0.0.1:1" + path;
        req.headers = std::move(headers);
        if (token) {
            req.headers.emplace_back("X-AuthToken-Local", worker::Runtime::Get().localTokens()->Current());
        }
        if (!stage.empty()) {
            req.headers.emplace_back("stage-type", stage);
        }
        return worker::serveInProcess(*router, req).value;
    }

    std::string token() const { return worker::Runtime::Get().localTokens()->Current(); }

    zevtest::TempDir dir;
    zevtest::LoopbackServer remote;
    std::unique_ptr<zevtest::LogCapture> logs;
    worker::HttpClient client{std::chrono::seconds(10), true};
    worker::ResourceSettings settings;
    worker::ResourceSteps steps;
    std::shared_ptr<FakeRepo> repo;
    std::shared_ptr<worker::ProxyRouter> router;
    int fetches = 0;
    std::vector<std::pair<std::string, std::string>> lastHeaders;
};

} // namespace workertest
