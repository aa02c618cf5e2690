// The sample app with its central file in a version folder (".../app/app-1.0/central.dat"), a
// registry that names a gray-release rules file, a user-group key and a QR verification key, a
// start-up chain of one stage, and a stage "debug" that a QR code may open. The worker runs on it
// with its real registry, central, repository, gray-release, user-group and QR parts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/support/worker/WaitUntil.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/CentralParts.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/Environ.h"
#include "worker/gray/GrayParts.h"
#include "worker/http/Clients.h"
#include "worker/proxy/Proxy.h"
#include "worker/registry/RegistryParts.h"
#include "worker/repo/RepoParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/SecureValues.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/usergroup/UserGroup.h"

namespace apptest {

namespace fs = std::filesystem;

inline constexpr const char* kCentralKey = "CQ7hQhlktNV1llwZEDhbSw==";
inline constexpr const char* kGrayKey = "Z3JheS1ydWxlcy1rZXktMQ==";
inline constexpr const char* kGroupKey = "dXNlci1ncm91cC1rZXktMQ==";
inline constexpr const char* kQrKey = "cXItdmVyaWZpY2F0aW9uLWtleQ==";

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The central document of a version, the repository index reached through repoUrl.
inline std::string centralJson(const std::string& versionCode, const std::string& repoUrl) {
    return R"({"app_name":"ZEV Sample","version":"1.0.0","versionCode":")" + versionCode +
           R"(","launchModel":"","repos":{"main":{"name":"main","url":")" + repoUrl +
           R"(","alg":"aes256cfb","key":"nfaxsmvMf7IdsJwh8nK3QA=="}},"hosts":{"trusted":[],"allowed":[],"map":{},)"
           R"("redirect":{}},"prefetch_interval":0,"chains":{"startup":["main.home"]},"app_info":{"app_id":"app"},)"
           R"("logdays":3})";
}

// The source folder, prepared before the packed app is made from it.
inline fs::path versionedSource(const zevtest::TempDir& dir) {
    fs::path src = dir / "src";
    fs::copy(zevtest::PackedApp::sampleAppSource(), src, fs::copy_options::recursive);
    writeText(src / "registry.json",
              std::string(R"({"env":"","central_url":"${server}/app/app-1.0/central.dat","central_alg":"aes256cfb",)") +
                  R"("central_key":")" + kCentralKey + R"(","time_out":30,"gray_url":"${server}/gray/rules.dat",)" +
                  R"("gray_alg":"aes256cfb","gray_key":")" + kGrayKey +
                  R"(","userGroup_alg":"aes256cfb","userGroup_key":")" + kGroupKey + R"(","qr_verify_key":")" + kQrKey +
                  R"("})");
    writeText(src / "central.json", centralJson("1.0", "repos/main/repo.dat"));
    std::string repo = readText(src / "repos/main/repo.json");
    size_t stages = repo.find(R"("stages": {)");
    repo.insert(stages + std::string(R"("stages": {)").size(),
                R"("debug":{"path":"about.html","name":"调试","module":"web","params":{"x-qrcode-launch":"yes"}},)");
    writeText(src / "repos/main/repo.json", repo);
    return src;
}

// Encrypts text with a Base64 key and writes it below the server folder.
inline void serveEncrypted(const zevtest::PackedApp& app, const std::string& path, const char* key,
                           const std::string& text) {
    worker::Bytes sealed = worker::Encrypter("aes256cfb", worker::Base64StdDecodePrefix(key), worker::StrToByte(text));
    writeText(app.serverDir() / path, worker::ByteToStr(sealed));
}

class VersionedAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker::Runtime::ResetForTest(clock_);
        clock_->SetAutoAdvance(true);
        worker::Clients::ResetForTest();
        logs_ = std::make_unique<zevtest::LogCapture>();
        startHost();
    }
    void TearDown() override {
        // The host answers until the worker's tasks have ended: a background pass may still ask.
        worker::WaitForTasks();
        host_->stopDraining();
        worker::setCentralHooks({});
        logs_.reset();
        worker::Clients::ResetForTest();
        worker::Runtime::ResetForTest();
    }

    void startHost() {
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = worker::NewEnviron(host_);
        env_->SetEnv("DataDir", tmp_.str() + "data");
        env_->SetEnv("CacheDir", tmp_.str() + "cache");
        env_->SetEnv("BundleDir", app_.bundleDir().string());
        env_->SetEnv("usePortService", "true");
        env_->SetEnv("OSType", "Android");
        env_->SetEnv("DeviceModel", "Pixel 7");
    }

    // The worker's parts as the app ships them, with an in-memory secure store and the log files
    // and their retention left out (the test reads the records).
    virtual worker::WorkerParts parts() {
        worker::WorkerParts p;
        worker::addRegistryAndClientParts(p);
        p.storageLogger = nullptr;
        p.handleLog = nullptr;
        worker::addCentralParts(p);
        worker::addRepoParts(p);
        worker::addGrayParts(p);
        worker::addUserGroupParts(p);
        p.newSecureStore = [this](worker::ServiceWorker&) { return secure_; };
        return p;
    }

    // The worker once its repositories' proxies serve: the worker's waits for them are bounded in
    // virtual time, which runs on unpaced, so the test waits for the proxies themselves first.
    std::shared_ptr<worker::ServiceWorker> create() {
        worker::Runtime::Get().setParts(parts());
        std::shared_ptr<worker::ServiceWorker> sw = worker::NewServiceWorker(env_);
        std::shared_ptr<worker::CentralLink> central = sw ? sw->central() : nullptr;
        for (const std::string& id : central ? central->RepoIds() : std::vector<std::string>{}) {
            std::shared_ptr<worker::Proxy> proxy = central->RepoProxy(id);
            auto alive = worker::Runtime::Get().parts().isServerAlive;
            // Without the proxy parts an address is all a proxy gets, and all a stage waits for.
            zevtest::WaitUntil([&] { return proxy && !proxy->Url().empty() && (!alive || alive(*proxy)); });
        }
        return sw;
    }

    // A second start of the app: a fresh process state over the same folders and secure store.
    std::shared_ptr<worker::ServiceWorker> restart() {
        worker::WaitForTasks();
        host_->stopDraining();
        worker::setCentralHooks({});
        worker::Clients::ResetForTest();
        worker::Runtime::ResetForTest(clock_);
        logs_ = std::make_unique<zevtest::LogCapture>();
        startHost();
        return create();
    }

    // The first event of command the host took; an empty event when none came.
    worker::Event waitFor(const std::string& command) {
        for (size_t n = 1; n < 64 && host_->waitForEvents(n); ++n) {
            for (const worker::Event& e : host_->events()) {
                if (e.Command == command) {
                    return e;
                }
            }
        }
        ADD_FAILURE() << "no " << command << " event";
        return {};
    }

    bool served(const std::string& path) {
        for (const zevdev::ServedRequest& r : app_.server().requests()) {
            if (r.path == path && r.status == 200) {
                return true;
            }
        }
        return false;
    }
    int requestsOf(const std::string& path) {
        int n = 0;
        for (const zevdev::ServedRequest& r : app_.server().requests()) {
            n += r.path == path ? 1 : 0;
        }
        return n;
    }

    std::string secure(const std::string& key) { return secure_->GetKeyString(key, worker::AES_CFB); }
    void setSecure(const std::string& key, const std::string& value) {
        secure_->SetKeyString(key, value, worker::AES_CFB);
    }

    zevtest::TempDir tmp_{"zev-versioned"};
    zevtest::PackedApp app_{versionedSource(tmp_)};
    std::shared_ptr<zevtest::VirtualClock> clock_ = std::make_shared<zevtest::VirtualClock>();
    std::unique_ptr<zevtest::LogCapture> logs_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<worker::Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
};

} // namespace apptest
