// The packing tool's library: turns a plain source folder into exactly what an app bundle and the
// platform's servers hold, written with the worker's own ciphers.
//
// Source folder:
//   registry.json             the bootstrap registry
//   central.json              the central configuration; its "repos" name the repositories
//   repos/<id>/repo.json      the index of repository <id> without "url" (default "./") and
//                             "resource_metadata" (computed)
//   repos/<id>/files/...      the repository's resource files, by resource path
//   bundle/...                the app bundle's own resources (optional), copied as they are: what
//                             pages read through "local://" URLs
// The text "${server}" in registry.json and central.json becomes the server URL of the options.
//
// Output folder:
//   bundle/assets/registry.dat, central.dat, repo_<id>.dat    the app bundle (BundleDir)
//   bundle/...                                                the source's bundle resources
//   server/...                                                the servers' files, by URL path
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "worker/base/Error.h"

namespace zevpack {

struct PackOptions {
    std::filesystem::path source;
    std::filesystem::path out;
    // Replaces "${server}" in the registry and central sources.
    std::string server = "http://127.0.0.1:8080";
    // More "${name}" replacements there (name without the braces), such as the addresses of other
    // loopback peers a host serves the app's pages with.
    std::map<std::string, std::string> variables;
};

struct WrittenFile {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    std::string what; // e.g. "registry", "central", "index main"
};

struct PackResult {
    worker::Error err;
    std::vector<WrittenFile> written;
};

// Packs the source folder into the output folder; stops at the first fault with an error naming it.
PackResult pack(const PackOptions& options);

} // namespace zevpack
