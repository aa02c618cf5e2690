/*
 * Starts a dev server, packs an app for that server's URL and can read the packed registry back
 * through the worker's own registry code. Each registry() call makes a new owner that points at
 * the bundle folder. Bind, packing and registry faults are added as test failures.
 */
#include "tests/support/devserver/PackedApp.h"

#include <gtest/gtest.h>

#include "worker/env/Environ.h"
#include "worker/sw/OEM.h"

namespace zevtest {
namespace {

// Reads the registry from a bundle folder only, with the build's defaults.
class BundleRegistryOwner : public worker::RegistryOwner {
public:
    explicit BundleRegistryOwner(const std::filesystem::path& bundle) : env_(worker::NewEnviron(nullptr)) {
        env_->SetEnv("BundleDir", bundle.string());
    }
    std::shared_ptr<worker::Environ> environ() override { return env_; }
    worker::RegistryDefaults defaults() override {
        worker::OEM oem = worker::NewOEM();
        // Filled by position, so the order must match the fields of RegistryDefaults.
        return {oem.CentralURL,  oem.CloudUrl,    oem.SecureStoreAlg, oem.SecureStoreKey, oem.RegistryPath,
                oem.RegistryAlg, oem.RegistryKey, oem.CentralAlg,     oem.CentralKey};
    }
    // Marks the test as failed but lets it run on; only the code is reported.
    void FatalError(const std::string& code, const std::string&) override {
        ADD_FAILURE() << "reading the packed registry: " << code;
    }
    worker::RuleContext& ruleContext() override { return rules_; }

private:
    std::shared_ptr<worker::Environ> env_;
    worker::RuleContext rules_;
};

} // namespace

std::shared_ptr<worker::Registry> PackedApp::registry() const {
    return worker::NewRegistry(std::make_shared<BundleRegistryOwner>(bundleDir()));
}

std::filesystem::path PackedApp::sampleAppSource() {
    return std::filesystem::path(ZEV_SOURCE_DIR) / "examples" / "sample-app";
}

// The server gets its folder before anything is packed; dir_ is declared first, so it exists by
// then.
PackedApp::PackedApp(std::filesystem::path source) : server_(dir_ / "server") {
    // Bound first: the packed registry and central configuration name the server's port.
    if (!server_.start()) {
        ADD_FAILURE() << "the dev server cannot bind 127.0.0.1";
        // Nothing is packed in this case, and packed() returns a default-made result.
        return;
    }
    packed_ = zevpack::pack({std::move(source), dir_.path(), server_.url()});
    if (packed_.err) {
        ADD_FAILURE() << "packing failed: " << packed_.err.Message();
    }
}

} // namespace zevtest
