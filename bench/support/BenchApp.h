// The plain app the worker benchmarks start: its source folder (one repository "bench" with a web home
// stage and the measured files, every resource cached, under fresh random keys), packed by zev-pack for
// the platform-server double.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "tools/zev-devserver/DevServer.h"
#include "tools/zev-pack/Packer.h"
#include "worker/base/Codec.h"

namespace benchapp {

// Writes the text as the whole file, making its folders; false when it cannot.
inline bool writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A random 16-byte key in base64; none when the random source fails.
inline std::optional<std::string> randomKey() {
    unsigned char key[16];
    if (RAND_bytes(key, sizeof(key)) != 1) {
        return std::nullopt;
    }
    return worker::Base64StdEncode(std::string_view(reinterpret_cast<const char*>(key), sizeof(key)));
}

// Writes the app's registry, central and repository descriptions, its home page and `files` (names
// relative to the repository's files folder, with their text) below `source`. Answers what went wrong,
// empty on success.
inline std::string writeSource(const std::filesystem::path& source,
                               const std::vector<std::pair<std::string, std::string>>& files) {
    using nlohmann::json;
    const std::optional<std::string> centralKey = randomKey(), repoKey = randomKey(), resourceKey = randomKey();
    if (!centralKey || !repoKey || !resourceKey) {
        return "no random bytes";
    }
    json registry = {{"env", ""},
                     {"central_url", "${server}/central.dat"},
                     {"central_alg", "aes256cfb"},
                     {"central_key", *centralKey},
                     {"time_out", 30}};
    json central = {
        {"app_name", "bench"},
        {"version", "1.0.0"},
        {"launchModel", ""},
        {"repos",
         {{"bench", {{"name", "bench"}, {"url", "repos/bench/repo.dat"}, {"alg", "aes256cfb"}, {"key", *repoKey}}}}},
        {"hosts",
         {{"trusted", json::array()},
          {"allowed", json::array()},
          {"map", json::object()},
          {"redirect", json::object()}}},
        {"prefetch_interval", 0},
        {"chains", {{"startup", {"bench.home"}}}},
        {"logdays", 1}};
    json index = {{"version", "1.0.0"},
                  {"url", "./"},
                  {"resource_rules",
                   {{"alg", "aes256cfb"},
                    {"key", *resourceKey},
                    {"fnkey", "bench"},
                    {"fnformat", ""},
                    {"prefetch_interval", 0},
                    {"cache_includes", {".*"}},
                    {"cache_excludes", json::array()},
                    {"repo_includes", {".*"}},
                    {"repo_excludes", json::array()}}},
                  {"stages", {{"home", {{"path", "home.html"}, {"name", "home"}, {"module", "web"}}}}}};
    std::vector<std::pair<std::filesystem::path, std::string>> writes = {
        {source / "registry.json", registry.dump(2)},
        {source / "central.json", central.dump(2)},
        {source / "repos/bench/repo.json", index.dump(2)},
        {source / "repos/bench/files/home.html", "<!DOCTYPE html><html><body>bench</body></html>"}};
    for (const auto& [name, text] : files) {
        writes.emplace_back(source / "repos/bench/files" / name, text);
    }
    for (const auto& [file, text] : writes) {
        if (!writeFile(file, text)) {
            return "cannot write " + file.string();
        }
    }
    return "";
}

// Starts the server (serving `dir`/packed/server) and packs `dir`/source into `dir`/packed for it. Answers
// what went wrong, empty on success.
inline std::string pack(const std::filesystem::path& dir, zevdev::DevServer& server) {
    if (!server.start()) {
        return "the platform-server double cannot listen";
    }
    zevpack::PackResult packed = zevpack::pack({dir / "source", dir / "packed", server.url()});
    if (packed.err) {
        return "packing: " + packed.err.Message();
    }
    return "";
}

} // namespace benchapp
