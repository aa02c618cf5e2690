// A packed app served by the platform-server double, for tests: packs a source folder (the sample
// app unless told otherwise) into a temp folder for the server's own address, then serves its
// server files on 127.0.0.1. The app bundle lies in bundleDir() for the worker's "BundleDir".
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/zev-devserver/DevServer.h"
#include "tools/zev-pack/Packer.h"
#include "worker/registry/Registry.h"

namespace zevtest {

class PackedApp {
public:
    // Packing faults are reported as test failures; packed() tells what was written.
    explicit PackedApp(std::filesystem::path source = sampleAppSource());

    zevdev::DevServer& server() { return server_; }
    std::string url() const { return server_.url(); }
    std::filesystem::path bundleDir() const { return dir_ / "bundle"; }
    std::filesystem::path serverDir() const { return dir_ / "server"; }
    const zevpack::PackResult& packed() const { return packed_; }
    // The packed registry as the worker reads it from the bundle (under the build's default key).
    std::shared_ptr<worker::Registry> registry() const;

    // The sample app's sources in this source tree.
    static std::filesystem::path sampleAppSource();

private:
    TempDir dir_{"zev-app"};
    zevdev::DevServer server_;
    zevpack::PackResult packed_;
};

} // namespace zevtest
