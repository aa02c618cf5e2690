/*
 * Turns a plain source folder into sealed files under two trees, one for the app bundle and one
 * for the servers. pack() runs packAll(), which takes the registry first because the central URL
 * and key come from it, then the central configuration, then packRepo() for each object in
 * "repos", and last the bundle's own resources. One Writer goes through these steps and appends
 * each finished file to the same PackResult. Helpers end the run by throwing PackFault through
 * fail(); files written before that stay on disk and in the list.
 */
#include "tools/zev-pack/Packer.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "tools/zev-pack/CacheNames.h"
#include "tools/zev-pack/FileSealer.h"
#include "tools/zev-pack/IndexSigner.h"
#include "worker/base/Codec.h"
#include "worker/base/Format.h"
#include "worker/base/UrlRef.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/FileCipher.h"
#include "worker/sw/OEM.h"

namespace zevpack {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using worker::Bytes;
using worker::Error;
using worker::Errorf;

// A fault that ends the pack; caught once in pack().
struct PackFault {
    Error err;
};

// Call this only beneath pack(): PackFault is not a std::exception, so no handler but the one
// there knows it. Because it cannot return, callers use the tested value right after the check.
[[noreturn]] void fail(Error err) {
    throw PackFault{std::move(err)};
}

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string, which
// parseJson() then refuses.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail(Errorf("cannot read %s", file.string()));
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The false argument turns parse exceptions off, so bad syntax comes back as a discarded value and
// the message can name the file.
json parseJson(const std::string& text, const fs::path& file) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        fail(Errorf("%s is not a JSON object", file.string()));
    }
    return doc;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a value that contains the pattern cannot
    // loop: replacing "a" by "aa" in "ba" gives "baa" and continues at 3. The pattern must not be
    // empty; the callers pass at least "${}".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// "${server}" and the other variables of the options, each replaced by its value.
std::string substitute(std::string text, const PackOptions& options) {
    // Each pass also scans the text put in by earlier passes, with variables taken in name order.
    // If a is "${b}" and b is "x", "${a}" ends as "x"; if b is "${a}", that text stays. The result
    // is parsed as JSON later, so values must fit where they are placed.
    text = replaceAll(std::move(text), "${server}", options.server);
    for (const auto& [name, value] : options.variables) {
        text = replaceAll(std::move(text), "${" + name + "}", value);
    }
    return text;
}

// A missing member and one of another type both give an empty string, which callers treat as not
// set.
std::string stringMember(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An empty result is how Encrypter reports a fault, so it counts as one only when there was
// something to encrypt.
Bytes seal(const std::string& alg, const Bytes& key, const Bytes& plain, const std::string& what) {
    Bytes sealed = worker::Encrypter(alg, key, plain);
    if (sealed.empty() && !plain.empty()) {
        fail(Errorf("%s: cannot encrypt with %q (is the key 16, 24 or 32 bytes?)", what, alg));
    }
    return sealed;
}

// The path of a URL below the server root; only URLs on the server are packed. A folder URL may
// name the root itself.
fs::path serverPath(const std::string& url, const std::string& server, const std::string& what, bool folder = false) {
    // The closing slash makes the prefix end at a segment border: with a server ending in "/app",
    // a URL going on with "/app2/x" is refused.
    std::string prefix = server;
    if (!prefix.empty() && prefix.back() != '/') {
        prefix += '/';
    }
    if (url.rfind(prefix, 0) != 0) {
        fail(Errorf("%s: %s is not below the server %s", what, url, server));
    }
    std::string rest = url.substr(prefix.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Folds dot segments without looking at the disk: "a/../b.dat" becomes "b.dat". Any surplus
    // ".." ends up in front, so testing the first component below is enough to keep the output
    // inside the server folder.
    fs::path relative = fs::path(rest).lexically_normal();
    if (folder && relative.empty()) {
        return relative;
    }
    // rest.empty() has to be tested first, since an empty path has no first component to read.
    if (rest.empty() || relative.is_absolute() || *relative.begin() == "..") {
        fail(Errorf("%s: %s names no file below the server", what, url));
    }
    return relative;
}

// Resource paths of a repository's files folder, sorted, with "/" separators.
std::vector<std::string> resourcePaths(const fs::path& files) {
    std::vector<std::string> paths;
    std::error_code ec;
    if (!fs::is_directory(files, ec)) {
        return paths;
    }
    // These calls take no error code and throw on failure; pack() catches that as a
    // std::exception.
    for (const auto& entry : fs::recursive_directory_iterator(files)) {
        if (entry.is_regular_file()) {
            paths.push_back(fs::relative(entry.path(), files).generic_string());
        }
    }
    // Directory iteration has no fixed order; sorting keeps the metadata and the archive entries
    // in the same order from run to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// An entry of a zip archive: its bytes, or the file that holds them when file is set.
struct ZipEntry {
    std::string name;
    Bytes data;
    fs::path file;
};

// Keeps only a reference, so the PackResult must outlive it. A file is listed after it was written
// in full, never before.
class Writer {
public:
    explicit Writer(PackResult& result) : result_(result) {}

    void write(const fs::path& file, const Bytes& data, const std::string& what) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        out.close();
        // One test after close() covers a failed open, a short write and a failed flush. An error
        // from create_directories is ignored above because it shows up here as a failed open.
        if (!out) {
            fail(Errorf("cannot write %s", file.string()));
        }
        result_.written.push_back({file, data.size(), what});
    }

    // A file written by someone else, counted as written.
    void record(const fs::path& file, std::uintmax_t size, const std::string& what) {
        result_.written.push_back({file, size, what});
    }

    // A zip archive of the entries in the given order.
    void writeZip(const fs::path& file, const std::vector<ZipEntry>& entries, const std::string& what) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        int code = 0;
        // ZIP_TRUNCATE drops the contents of an existing archive, so entries from an earlier run
        // do not survive.
        zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (archive == nullptr) {
            fail(Errorf("cannot create %s (libzip error %d)", file.string(), code));
        }
        for (const ZipEntry& entry : entries) {
            const std::string& name = entry.name;
            // The buffers and files outlive zip_close, which reads them: entries is held by the caller
            // until then, and a file is read through, compressed, a part at a time.
            zip_source_t* source = entry.file.empty()
                                       ? zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0)
                                       : zip_source_file(archive, entry.file.c_str(), 0, -1);
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // belongs to this code and must be freed.
            if (source == nullptr ||
                zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
                if (source != nullptr) {
                    zip_source_free(source);
                }
                // The text belongs to the archive, so it is copied before zip_discard destroys it.
                std::string reason = zip_strerror(archive);
                zip_discard(archive);
                fail(Errorf("%s: cannot add %s: %s", file.string(), name, reason));
            }
        }
        // The entries are read and compressed here, so an unreadable resource file may only fail
        // now. A failed zip_close leaves the archive open, hence the discard.
        if (zip_close(archive) != 0) {
            std::string reason = zip_strerror(archive);
            zip_discard(archive);
            fail(Errorf("cannot write %s: %s", file.string(), reason));
        }
        result_.written.push_back({file, fs::file_size(file, ec), what});
    }

private:
    PackResult& result_;
};

// One member of "repos" in the central configuration. alg and key seal the index and the version
// file; resources use those from "resource_rules" in repo.json. This is not worker::RepoEntry.
struct RepoEntry {
    std::string id;
    std::string url; // resolved against the central URL
    std::string alg;
    Bytes key;
    std::string salg; // signs the index with repos/<id>/signing_key.pem when set
};

// The order of steps is fixed by what each one covers: resources are sealed first because the
// index lists their hashes, the signature covers the finished metadata, the index is sealed with
// its signature inside, the version file hashes the sealed index, and the archive is built from
// the finished server files.
void packRepo(const PackOptions& options, const RepoEntry& entry, Writer& writer) {
    std::string what = "repository " + entry.id;
    fs::path folder = options.source / "repos" / entry.id;
    json index = parseJson(readText(folder / "repo.json"), folder / "repo.json");
    // The default is stored in the index, so the shipped file carries the same value that the
    // resource folder is resolved from below.
    if (!index.contains("url")) {
        index["url"] = "./";
    }
    if (!index["url"].is_string()) {
        fail(Errorf("%s: \"url\" of repo.json must be a string", what));
    }
    // A URL ending in "main/repo.dat?v=2" gives "repo.dat?v=2" here and "repo.dat" after the next
    // line. Without a slash, npos + 1 is 0 and the whole URL is taken.
    std::string fileName = entry.url.substr(entry.url.find_last_of('/') + 1);
    fileName = fileName.substr(0, fileName.find_first_of("?#"));
    if (fileName.empty()) {
        fail(Errorf("%s: the URL %s names no index file", what, entry.url));
    }
    // Only the exact name "repo.dat" gets a version file and resource names without a CRC; under
    // another name, such as "index.dat", the CRC goes into the names.
    bool versioned = fileName == "repo.dat";

    json rules = index.value("resource_rules", json::object());
    if (!rules.is_object()) {
        fail(Errorf("%s: \"resource_rules\" must be an object", what));
    }
    std::string resAlg = stringMember(rules, "alg");
    Bytes resKey = worker::Base64StdDecodePrefix(stringMember(rules, "key"));
    std::string fnkey = stringMember(rules, "fnkey");
    std::string fnformat = stringMember(rules, "fnformat");

    std::string base = worker::ResolveReference(entry.url, index["url"].get<std::string>());
    // Both server paths are checked before the first resource is written, so a URL outside the
    // server leaves nothing of this repository behind.
    fs::path serverIndex = serverPath(entry.url, options.server, what);
    // Resource names are joined as paths, not resolved as URLs: a path may hold characters a URL
    // would escape.
    fs::path baseDir = options.out / "server" / serverPath(base, options.server, what + " resource folder", true);

    // Resources: encrypted a chunk at a time into their server files, described by their stored bytes,
    // stored under their names. A named index puts the stored bytes' CRC into the names, so a file is
    // sealed under a working name first. The offline bundle reads the same server files.
    json metadata = json::object();
    std::vector<ZipEntry> bundle;
    std::error_code ec;
    fs::create_directories(baseDir, ec);
    // The working file sits in the resource folder so that the final step can be a rename, which
    // does not work across file systems. The id keeps it apart when repositories share a folder.
    const fs::path sealing = baseDir / (".sealing-" + entry.id);
    for (const std::string& path : resourcePaths(folder / "files")) {
        worker::Result<SealedFile> sealed = FileSealer::seal(resAlg, resKey, folder / "files" / path, sealing);
        if (!sealed.ok()) {
            fs::remove(sealing, ec);
            fail(Errorf("%s %s: %s", what, path, sealed.err.Message()));
        }
        std::string crc = versioned ? std::string() : sealed.value.crc32Hex;
        metadata[path] = {
            {"hash", sealed.value.sha256Hex}, {"size", sealed.value.size}, {"crc", sealed.value.crc32Hex}};
        fs::path file = (baseDir / hashRepoFilename(path, fnkey, fnformat, crc)).lexically_normal();
        fs::create_directories(file.parent_path(), ec);
        // Replaces a file left by an earlier pack and frees the working name for the next
        // resource.
        fs::rename(sealing, file, ec);
        if (ec) {
            fs::remove(sealing, ec);
            fail(Errorf("cannot write %s", file.string()));
        }
        writer.record(file, sealed.value.size, "resource " + entry.id + "/" + path);
        // The archive name is made without fnformat, so it can differ from the server name of the
        // same file. The data stays empty, which makes writeZip() read from the path.
        bundle.push_back({hashRepoFilename(path, fnkey, "", crc), {}, file});
    }
    index["resource_metadata"] = metadata;
    if (!entry.salg.empty()) {
        // A signature already in repo.json must not be part of the signed text. Nothing else in
        // the index may change after this point. With no salg, a "signature" from repo.json is
        // kept as it is.
        index.erase("signature");
        worker::Result<std::string> signature =
            signIndex(entry.salg, readText(folder / "signing_key.pem"), index.dump());
        if (!signature.ok()) {
            fail(Errorf("%s: %s", what, signature.err.Message()));
        }
        index["signature"] = signature.value;
    }
    Bytes indexBytes = seal(entry.alg, entry.key, worker::StrToByte(index.dump()), what + " index");
    writer.write(options.out / "server" / serverIndex, indexBytes, "index " + entry.id);

    Bytes versionBytes;
    if (versioned) {
        // The hash is taken over the sealed bytes, not the JSON text, so it matches the index file
        // as stored on the server.
        json version = {{"url", "./"}, {"hash", worker::HexEncode(worker::sha256(worker::AsText(indexBytes)))}};
        versionBytes = seal(entry.alg, entry.key, worker::StrToByte(version.dump()), what + " version file");
        fs::path serverVersion = serverIndex.parent_path() / "repo_version.dat";
        writer.write(options.out / "server" / serverVersion, versionBytes, "version file " + entry.id);
    }
    std::vector<ZipEntry> zipEntries;
    zipEntries.push_back({fileName, indexBytes, {}});
    if (versioned) {
        zipEntries.push_back({"repo_version.dat", versionBytes, {}});
    }
    for (auto& item : bundle) {
        zipEntries.push_back(std::move(item));
    }
    writer.writeZip(options.out / "bundle" / "assets" / ("repo_" + entry.id + ".dat"), zipEntries,
                    "offline bundle " + entry.id);
}

// The app bundle's own resources, copied file by file (the folder is optional). The bundle's "assets"
// folder is the packer's: a resource there would be taken for the worker's files.
void copyBundleResources(const PackOptions& options, Writer& writer) {
    const fs::path from = options.source / "bundle";
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        return;
    }
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const fs::path relative = fs::relative(entry.path(), from);
        // Only the first component counts: "assets/x" is refused, "img/assets/x" is copied.
        if (*relative.begin() == "assets") {
            fail(Errorf("%s: the bundle's \"assets\" folder is the packer's own", entry.path().string()));
        }
        const fs::path to = options.out / "bundle" / relative;
        fs::create_directories(to.parent_path(), ec);
        if (!fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing, ec)) {
            fail(Errorf("cannot copy %s to %s: %s", entry.path().string(), to.string(), ec.message()));
        }
        writer.record(to, fs::file_size(to, ec), "bundle resource " + relative.generic_string());
    }
}

void packAll(const PackOptions& options, PackResult& result) {
    Writer writer(result);
    worker::OEM oem = worker::NewOEM();

    fs::path registryFile = options.source / "registry.json";
    // The text after substitution is what gets sealed, with the source's own layout; the parsed
    // form serves only for checks and for reading values.
    std::string registryText = substitute(readText(registryFile), options);
    json registry = parseJson(registryText, registryFile);
    std::string centralUrl = stringMember(registry, "central_url");
    if (centralUrl.empty()) {
        fail(Errorf("%s: \"central_url\" is missing", registryFile.string()));
    }
    std::string centralAlg = stringMember(registry, "central_alg");
    std::string centralKeyText = stringMember(registry, "central_key");
    // Algorithm and key fall back separately, so a registry may set one and leave the other to the
    // OEM values.
    if (centralAlg.empty()) {
        centralAlg = oem.CentralAlg;
    }
    Bytes centralKey = worker::Base64StdDecodePrefix(centralKeyText.empty() ? oem.CentralKey : centralKeyText);

    // The registry is sealed with the OEM's registry values because the central ones may be inside
    // it.
    Bytes registryBytes = seal(oem.RegistryAlg, worker::Base64StdDecodePrefix(oem.RegistryKey),
                               worker::StrToByte(registryText), "registry");
    writer.write(options.out / "bundle" / "assets" / oem.RegistryPath, registryBytes, "registry");

    fs::path centralFile = options.source / "central.json";
    std::string centralText = substitute(readText(centralFile), options);
    json central = parseJson(centralText, centralFile);
    if (!central.contains("app_name") || !central["app_name"].is_string()) {
        fail(Errorf("%s: \"app_name\" must be a string", centralFile.string()));
    }
    Bytes centralBytes = seal(centralAlg, centralKey, worker::StrToByte(centralText), "central configuration");
    writer.write(options.out / "server" / serverPath(centralUrl, options.server, "central configuration"), centralBytes,
                 "central");
    // The same sealed bytes as on the server, so the two copies are identical.
    writer.write(options.out / "bundle" / "assets" / "central.dat", centralBytes, "central (shipped copy)");

    json repos = central.value("repos", json::object());
    if (!repos.is_object()) {
        fail(Errorf("%s: \"repos\" must be an object", centralFile.string()));
    }
    // items() only refers to its object, so repos must be a named variable that lives through the
    // loop.
    for (const auto& [id, value] : repos.items()) {
        // A member that is no object is passed over quietly, while a "repos" that is no object
        // ends the pack.
        if (!value.is_object()) {
            continue;
        }
        // "url_crc" wins over "url" when both are set.
        std::string url = stringMember(value, "url_crc");
        if (url.empty()) {
            url = stringMember(value, "url");
        }
        RepoEntry entry{id, worker::ResolveReference(centralUrl, url), stringMember(value, "alg"),
                        worker::Base64StdDecodePrefix(stringMember(value, "key")), stringMember(value, "salg")};
        packRepo(options, entry, writer);
    }
    copyBundleResources(options, writer);
}

} // namespace

// The result is made outside the try block, so after a fault it still lists the files finished
// before it.
PackResult pack(const PackOptions& options) {
    PackResult result;
    try {
        packAll(options, result);
    } catch (const PackFault& fault) {
        result.err = fault.err;
    } catch (const std::exception& e) {
        result.err = Error::New(e.what());
    }
    return result;
}

} // namespace zevpack
