// Repositories: cache and version-file names, the descriptor map, the index load order (cache,
// zip bundle, loose assets, server, the UpdateError question), the version-code rebuild, bundle
// fingerprints and wipes, unsafe zip entries, tampered resources and the index signature.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <zip.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/Environ.h"
#include "worker/proxy/Proxy.h"
#include "worker/repo/IndexSignature.h"
#include "worker/repo/OfflineBundle.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoNames.h"

using namespace worker;

namespace {

const std::string kKeyText = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="; // 32 bytes
const char* kAlg = "aes256cfb";

// Uses the same algorithm and key as entry(), so a Repo made from such an entry can decrypt the
// result.
Bytes seal(const std::string& json) {
    return Encrypter(kAlg, Base64StdDecodePrefix(kKeyText), StrToByte(json));
}

// Gives a repository its surroundings: assets from a folder, downloads over HTTP from a loopback
// server, secure strings in a map and scripted answers to questions. The mutex guards just the
// secure strings, which background tasks may touch; tests read the other records once the work is
// done.
class FakeOwner : public RepoOwner {
public:
    FakeOwner() : env(NewEnviron(nullptr)) {}
    std::shared_ptr<Environ> environ() override { return env; }
    std::string secureString(const std::string& key) override {
        std::lock_guard lock(mutex);
        return secure.count(key) ? secure[key] : std::string();
    }
    void setSecureString(const std::string& key, const std::string& value) override {
        std::lock_guard lock(mutex);
        secure[key] = value;
    }
    Result<Bytes> download(const std::string& url) override {
        // Counted before the request goes out, so failed downloads count too and a total of 0
        // proves that none was tried.
        downloads++;
        httplib::Client client(serverUrl);
        // Cuts the server address off the front to get the path, so the URL has to begin with
        // serverUrl.
        std::string path = url.substr(serverUrl.size());
        auto res = client.Get(path);
        if (!res || res->status != 200) {
            return {{}, Error::New("download failed: " + url)};
        }
        return {StrToByte(res->body), {}};
    }
    Result<Bytes> readAsset(const std::string& name) override {
        // An absolute name is used as it is and other names are taken below assets. The name must
        // not be empty, because front() needs a character.
        std::filesystem::path path = name.front() == '/' ? std::filesystem::path(name) : assets / name;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return {{}, Error::New("no asset " + name)};
        }
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return {StrToByte(text), {}};
    }
    bool ask(const Event& question) override {
        questions.push_back(question);
        // Answers yes as often as retries says and no from then on. With retries at 2 the answers
        // are yes, yes, no, which makes three questions.
        return retries-- > 0;
    }
    void queueEvent(const Event& event) override { events.push_back(event); }
    std::string platformType() override { return "Android"; }
    std::string launchModel() override { return ""; }
    bool debugBuild() override { return false; }
    std::shared_ptr<Proxy> newProxy(const std::string& id, const std::string& target) override {
        return NewProxy(id, target, nullptr);
    }
    void startProxy(const std::shared_ptr<Proxy>& proxy) override {
        started++;
        proxy->Start(); // no resource server is set: Start only publishes the address
    }

    std::shared_ptr<Environ> env;
    std::mutex mutex;
    std::map<std::string, std::string> secure;
    std::filesystem::path assets;
    std::string serverUrl;
    std::vector<Event> questions;
    std::vector<Event> events;
    int retries = 0;
    std::atomic<int> downloads{0};
    int started = 0;
};

// Writes an archive with the entry names exactly as given, so tests can also pack names such as
// "../escape.txt". The function returns void because the ASSERT macros need that; a failure ends
// the helper but not the calling test.
void writeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, Bytes>>& entries) {
    std::filesystem::create_directories(file.parent_path());
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // libzip reads the buffers when the archive is closed, not when an entry is added. The copies
    // must therefore live until zip_close has returned, and the last argument 0 leaves freeing
    // them to this vector.
    std::vector<std::shared_ptr<Bytes>> keep;
    for (const auto& [name, data] : entries) {
        keep.push_back(std::make_shared<Bytes>(data));
        zip_source_t* src = zip_source_buffer(archive, keep.back()->data(), keep.back()->size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// extra goes in just before the closing brace, so it has to start with a comma. The hash and the
// size 6 match the text "body{}", so a bundle that carries this text passes the resource check.
std::string indexJson(const std::string& extra = "") {
    std::string css = "body{}";
    return R"({"url":"./","version":"7","resource_metadata":{"css/app.css":{"hash":")" + hashSHA256(css) +
           R"(","size":6,"crc":"c1"}},"resource_rules":{"cache_includes":["\\.css$"],"prefetch_interval":60})" + extra +
           "}";
}

class RepoTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        owner = std::make_shared<FakeOwner>();
        owner->env->SetEnv("CacheDir", (tmp_ / "cache").string());
        owner->env->SetEnv("versionCode", "1.2.5");
        owner->assets = tmp_ / "assets";
        std::filesystem::create_directories(owner->assets);
    }
    // Every new repository starts its first prefetch pass as a task; it ends before the folder goes.
    void TearDown() override { WaitForTasks(); }
    // Without a url the entry points at port 1 of the local machine, so a test that relies on
    // bundles, assets or the cache does not reach a real server.
    RepoEntry entry(const std::string& fileName = "repo.dat", const std::string& url = "") {
        RepoEntry e;
        e.id = "main";
        e.name = "Main";
        e.fileName = fileName;
        e.url = url.empty() ? "http://127.0.0.1:1/p/" + fileName : url;
        e.alg = kAlg;
        e.key = kKeyText;
        return e;
    }
    std::filesystem::path cache(const std::string& rel) { return tmp_ / "cache" / rel; }
    std::shared_ptr<FakeOwner> owner;
};

TEST(RepoNames, CacheNamesAndVersionFiles) {
    // The hash covers the path with the key on both sides: "k" + "a/b.js" + "k".
    const std::string h = hashSHA256("ka/b.jsk");
    struct Case {
        std::string path, fnkey, ext, crc, want;
    } cases[] = {
        {"a/b.js", "", "zip", "", "a/b.js"},
        {"a/b.js", "k", "zip", "", h + ".zip"},
        {"a/b.js", "k", "", "", h + ".dat"},
        {"a/b.js", "", "zip", "1a2b", "a/b.js_1a2b"},
        {"a/b.js", "k", "zip", "1a2b", h + "_1a2b.zip"},
        {"a/b.js", "k", "", "1a2b", h + "_1a2b.dat"},
    };
    // The extension matters just for hashed names, where an empty one becomes "dat"; without a key
    // the path stays readable. A crc follows an underscore and stands before the extension, as in
    // hash + "_1a2b.zip", or at the very end of a plain path.
    for (const auto& c : cases) {
        EXPECT_EQ(hashRepoFilename(c.path, c.fnkey, c.ext, c.crc), c.want) << c.fnkey << "/" << c.ext << "/" << c.crc;
    }
    EXPECT_EQ(GetVersionFileName("http://h/a/repo.dat"), "http://h/a/repo_version.dat");
    EXPECT_EQ(GetVersionFileName("http://h/a/repo"), "http://h/a/repo_version");
    // With two dots the last part is dropped: "repo.beta.dat" becomes "repo_version.beta".
    EXPECT_EQ(GetVersionFileName("repo.beta.dat"), "repo_version.beta");
    // Only the first occurrence of the base name is replaced.
    EXPECT_EQ(GetVersionFileName("/repo.dat/x/repo.dat"), "/repo_version.dat/x/repo.dat");
}

TEST(RepoNames, UnsafeNamesAreRefused) {
    // A ".." component is refused even where the result would stay inside the folder, as with
    // "a/..". So are absolute names and backslashes.
    for (const char* bad : {"../x", "a/../../x", "/etc/passwd", "a\\b", "..", "a/.."}) {
        EXPECT_FALSE(IsSafeRelativeName(bad)) << bad;
        EXPECT_FALSE(SafeJoin("/tmp/f", bad)) << bad;
    }
    // The explicit length of 3 keeps the zero byte in the string; built from the bare literal, the
    // name would end after "a".
    EXPECT_FALSE(IsSafeRelativeName(std::string("a\0b", 3)));
    // Two dots inside a longer component are ordinary characters, so the check has to look at
    // whole components and not search for "..".
    for (const char* good : {"lib..min.js", "..min.js", "a/b/c.js", "a/./b"}) {
        EXPECT_TRUE(SafeJoin("/tmp/f", good)) << good;
    }
}

TEST(RepoNames, JoinsAreTheLexicalJoinsTheyReplace) {
    // The join as std::filesystem resolves it, kept here as the reference for the plain-text join.
    auto lexical = [](const std::filesystem::path& folder,
                      const std::string& name) -> std::optional<std::filesystem::path> {
        if (!IsSafeRelativeName(name)) {
            return std::nullopt;
        }
        std::filesystem::path joined = (folder / name).lexically_normal();
        // The relative path starts with ".." when the joined name has left the folder, and is
        // empty when no relative form exists. Both count as refused.
        auto rel = joined.lexically_relative(folder.lexically_normal());
        if (rel.empty() || *rel.begin() == "..") {
            return std::nullopt;
        }
        return joined;
    };
    const char* folders[] = {"/tmp/f", "/tmp/f/",   "/",   "cache/repos/app", "cache/", "a",      "/a//b",
                             "/a/./b", "/a/../b",   "./a", "a/b/..",          "",       "/a/b/.", "..",
                             "../x",   "/a/.b/c..", "//a"};
    const char* names[] = {"x.js", "a/b/c.js", "lib..min.js", "..min.js", "a/./b", "./a",  "a//b",
                           "a/",   ".",        "a/.",         ".x",       "x.",    "../x", "a/../../x"};
    // Tries each folder with each name, 238 pairs. "/a/../b" with "a//b", for example, has to give
    // "/b/a/b": dots and doubled slashes are resolved in the folder as well as in the name.
    for (const char* folder : folders) {
        for (const char* name : names) {
            EXPECT_EQ(SafeJoin(folder, name), lexical(folder, name)) << folder << " + " << name;
        }
    }
}

TEST(ResourceDesMap, MergeLookupsAndJson) {
    resourceDesMap map;
    EXPECT_EQ(map.Search("x"), std::make_pair(resourceDes{}, false));
    // A map that was never filled is written as null, while one that was filled and then cleared
    // gives "{}", as the last check shows.
    EXPECT_EQ(map.MarshalJSON().value, "null");
    map.Set("a", {"old", 1, "c0"});
    map.Set("b", {"hb", 2, "cb"});
    // Member names match without regard to case; a missing member is zero; other paths stay.
    EXPECT_TRUE(map.UnmarshalJSON(R"({"a":{"hash":"new","SIZE":5}})").IsNil());
    // The descriptor is replaced as a whole: the old crc "c0" is gone and not carried over.
    EXPECT_EQ(map.Get("a"), (resourceDes{"new", 5, ""}));
    EXPECT_EQ(map.Get("b"), (resourceDes{"hb", 2, "cb"}));
    // A wrong type is reported but the path is still stored; invalid JSON changes nothing.
    EXPECT_TRUE(map.UnmarshalJSON(R"({"c":{"Size":"9","Crc":"x"}})"));
    EXPECT_EQ(map.Get("c"), (resourceDes{"", 0, "x"}));
    EXPECT_TRUE(map.UnmarshalJSON("{"));
    // The paths a, b and c; the broken document neither added nor removed one.
    EXPECT_EQ(map.Size(), 3u);

    map.Set("z", {});
    map.Set("s", {"", 4, ""});
    // Removes a descriptor when all its members are zero. "s" has nothing but a size and stays.
    map.FilterEmpty();
    EXPECT_FALSE(map.Contains("z"));
    EXPECT_TRUE(map.Contains("s"));
    EXPECT_EQ(map.Remove("nope"), resourceDes{});
    // An existing descriptor wins in both GetOrSet and SetIfNotExist; neither overwrites it.
    EXPECT_EQ(map.GetOrSet("a", {"other", 0, ""}).Hash, "new");
    EXPECT_FALSE(map.SetIfNotExist("a", {}));
    int calls = 0;
    // The callback returns false on its first call, which has to end the walk although more paths
    // are stored.
    map.Iterator([&](const std::string&, const resourceDes&) { return ++calls < 1; });
    EXPECT_EQ(calls, 1);

    resourceDesMap sorted;
    EXPECT_TRUE(
        sorted.UnmarshalJSON(R"({"b":{"Hash":"2","Size":2,"Crc":"y"},"a":{"Hash":"1","Size":1,"Crc":"x"}})").IsNil());
    // The input lists b before a. The output is sorted by path, with the members in the order
    // Hash, Size, Crc.
    EXPECT_EQ(sorted.String(), R"({"a":{"Hash":"1","Size":1,"Crc":"x"},"b":{"Hash":"2","Size":2,"Crc":"y"}})");
    sorted.Clear();
    EXPECT_EQ(sorted.String(), "{}");
}

TEST_F(RepoTest, LoadsFromZipBundleAndThenFromCache) {
    // This folder does not exist, so the loose assets cannot supply the index and it has to come
    // from the zip.
    owner->assets = tmp_ / "none";
    owner->env->SetEnv("BundleDir", (tmp_ / "app").string());
    Bytes index = seal(indexJson());
    writeZip(tmp_ / "app/assets/repo_main.dat", {{"repo.dat", index},
                                                 {"repo_version.dat", seal(R"({"url":"./","hash":"f1"})")},
                                                 {"css/app.css", StrToByte("body{}")},
                                                 {"../escape.txt", StrToByte("x")},
                                                 {"a/../../escape2.txt", StrToByte("x")}});
    auto repo = NewRepo(entry(), owner);
    EXPECT_EQ(repo->GetString({"version"}), "7");
    // The index url "./" is resolved against the entry's address, which drops "repo.dat" from the
    // end.
    EXPECT_EQ(repo->baseurl(), "http://127.0.0.1:1/p/");
    // Entries are unpacked below repos/main, so "../escape.txt" would land in repos. The bad
    // entries are left out while the rest of the archive is still used.
    EXPECT_FALSE(std::filesystem::exists(cache("repos/escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(cache("escape2.txt")));
    EXPECT_FALSE(std::filesystem::exists(cache("repos/escape2.txt")));
    EXPECT_TRUE(std::filesystem::exists(cache("repos/main/css/app.css")));
    EXPECT_TRUE(std::filesystem::exists(cache("metadata/main_repo.dat")));
    EXPECT_TRUE(std::filesystem::exists(cache("metadata/main_repo_version.dat")));
    // No copy of the archive stays behind in the cache after unpacking.
    EXPECT_FALSE(std::filesystem::exists(cache("bundle/repo_main.dat")));
    // The fingerprint comes from the hash member of repo_version.dat and is stored under the
    // repository id.
    EXPECT_EQ(owner->secure["main-assetOfflineBundleVersion"], "f1");
    EXPECT_EQ(owner->secure["x-norbitAppVersion"], "1.2.5");
    // The index asks for 60, but the interval is raised to 300.
    EXPECT_EQ(repo->prefetchInterval(), 300);
    EXPECT_EQ(repo->resourceData().Get("css/app.css").Crc, "c1");

    // The proxy got the rules and an address.
    ASSERT_TRUE(repo->proxy());
    EXPECT_EQ(repo->proxy()->rules().cacheIncludes, std::vector<std::string>{"\\.css$"});
    EXPECT_TRUE(repo->proxy()->Url().starts_with("127.0.0.1:"));

    // The second process with a version code that starts with the stored one uses the cache,
    // even with the bundle gone.
    std::filesystem::remove(tmp_ / "app/assets/repo_main.dat");
    owner->secure["x-norbitAppVersion"] = "1.2";
    auto again = NewRepo(entry(), owner);
    EXPECT_EQ(again->GetString({"version"}), "7");
    // An empty list shows that the cached index was found: without any source the repository would
    // have asked.
    EXPECT_TRUE(owner->questions.empty());
}

TEST_F(RepoTest, ChangedVersionCodeRebuildsFromTheBundle) {
    owner->env->SetEnv("BundleDir", (tmp_ / "app").string());
    // A stale cached index of an older release.
    std::filesystem::create_directories(cache("metadata"));
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the repository opens it.
    std::ofstream(cache("metadata/main_repo.dat"), std::ios::binary)
        << ByteToStr(seal(R"({"url":"./","version":"old"})"));
    // The current code "1.2.5" does not start with "1.1", so the cached index must not be used
    // although it decrypts well. Version "7" then proves that the zip was read, and the new code
    // is stored.
    owner->secure["x-norbitAppVersion"] = "1.1";
    writeZip(tmp_ / "app/assets/repo_main.dat", {{"repo.dat", seal(indexJson())}});
    auto repo = NewRepo(entry(), owner);
    EXPECT_EQ(repo->GetString({"version"}), "7");
    EXPECT_EQ(owner->secure["x-norbitAppVersion"], "1.2.5");
}

TEST_F(RepoTest, LooseAssetsAndNamedIndexCacheNames) {
    std::string json = indexJson();
    std::filesystem::create_directories(owner->assets / "main");
    std::ofstream(owner->assets / "main/app_v3.json", std::ios::binary) << ByteToStr(seal(json));
    auto repo = NewRepo(entry("app_v3.json"), owner);
    EXPECT_EQ(repo->GetString({"version"}), "7");
    // An index named app_v3.json is cached under its own name in the repository's folder, whereas
    // the zip test finds repo.dat as metadata/main_repo.dat.
    EXPECT_TRUE(std::filesystem::exists(cache("repos/main/app_v3.json")));
    EXPECT_FALSE(repo->preview()); // it has resource_metadata
    // The rules name no fnkey, so the path stays readable and gets the crc "c1" after an
    // underscore. A path without a descriptor gives an empty name.
    EXPECT_EQ(repo->getRepoFilename("css/app.css", false), "css/app.css_c1");
    EXPECT_EQ(repo->getRepoFilename("unlisted.js", false), "");
}

TEST_F(RepoTest, CrcsThatLeaveTheCacheFolderTouchNothingOutsideIt) {
    // Sentinels beside the cache folder and beside the repository's folder in it, of another size
    // than their descriptors, so a comparison that reached them would remove them.
    tmp_.write("sentinel.js", "outside");
    // The crc becomes part of the file name. For a.js this gives "a.js_/../../../../sentinel.js"
    // below cache/repos/main: the first ".." leaves a.js_, the next three leave main, repos and
    // cache, and the name ends at the sentinel in the test folder.
    std::string index = R"({"url":"./","version":"8","resource_rules":{"prefetch_interval":0},"resource_metadata":{
        "a.js":{"hash":"00","size":3,"crc":"/../../../../sentinel.js"},
        "b.js":{"hash":"00","size":3,"crc":"x/../../../sentinel.js"},
        "c.js":{"hash":"00","size":3,"crc":"../../sentinel.js"}}})";
    std::filesystem::create_directories(owner->assets / "main");
    std::ofstream(owner->assets / "main/app_v8.json", std::ios::binary) << ByteToStr(seal(index));
    auto repo = NewRepo(entry("app_v8.json"), owner);
    EXPECT_EQ(repo->GetString({"version"}), "8");
    // The first prefetch pass has to be over before the second sentinel is placed and the pass is
    // repeated.
    WaitForTasks();
    // (A first start from loose assets wipes the "repos" folder; this one comes after.)
    tmp_.write("cache/repos/sentinel.js", "beside");
    repo->Prefetch(true);
    WaitForTasks();
    EXPECT_EQ(tmp_.read("sentinel.js"), "outside");
    EXPECT_EQ(tmp_.read("cache/repos/sentinel.js"), "beside");
    // The refused resources are not fetched either, since nowhere would be left to store them.
    EXPECT_EQ(owner->downloads.load(), 0);
}

TEST_F(RepoTest, ServerFetchAndTheQuestionWithoutAnySource) {
    zevtest::LoopbackServer server;
    server.answer("GET", "/p/repo.dat", {200, ByteToStr(seal(indexJson()))});
    server.answer("GET", "/p/repo_version.dat", {200, ByteToStr(seal(R"({"url":"./","hash":"h"})"))});
    server.start();
    owner->serverUrl = server.url();
    auto repo = NewRepo(entry("repo.dat", server.url() + "/p/repo.dat"), owner);
    EXPECT_EQ(repo->GetString({"version"}), "7");
    EXPECT_TRUE(std::filesystem::exists(cache("metadata/main_repo_version.dat")));
    EXPECT_TRUE(std::filesystem::exists(cache("repos/main/repo.dat")));

    // Nothing anywhere: the question is asked again for every retry answer.
    auto bare = std::make_shared<FakeOwner>();
    bare->assets = tmp_ / "none";
    bare->serverUrl = server.url();
    bare->retries = 2;
    // The server has no answer set for this path, so the download fails and the question comes up.
    RepoEntry missing = entry("repo.dat", server.url() + "/q/repo.dat");
    // Made without NewRepo, so that the test makes the loading call itself and can look at the
    // returned error.
    auto lost = std::make_shared<Repo>(missing, bare);
    Result<Bytes> got = lost->getData(false);
    EXPECT_EQ(got.err.Message(), "No repo file found for main.");
    // Two retries answered with yes and a final no. Each yes leads to another attempt, and the no
    // ends the loading with the error above.
    ASSERT_EQ(bare->questions.size(), 3u);
    EXPECT_EQ(bare->questions[0].ID, "repo");
    // The message carries the id "main" and not the display name "Main".
    EXPECT_EQ(bare->questions[0].Name, "无法连接到main仓库服务器，请检查网络后重试");
}

TEST_F(RepoTest, FingerprintChangeWipesTheCaches) {
    for (const char* folder : {"metadata", "repos/other", "bundle"}) {
        std::filesystem::create_directories(cache(folder));
    }
    std::ofstream(cache("repos/other/keep.txt")) << "x";
    struct Case {
        std::string stored, shared, hash;
        bool wiped;
    } cases[] = {
        {"f1", "", "f1", false}, {"f1", "", "f2", true}, {"", "", "f2", false},
        {"", "f2", "f2", false}, {"", "f1", "f2", true}, {"f1", "", "", false},
    };
    // Constructed directly, so no index is loaded and the secure strings hold just what each case
    // puts there.
    Repo repo(entry(), owner);
    OfflineBundle bundle(repo);
    for (const auto& c : cases) {
        // An earlier case may have wiped the folder, so the marker file is put back before each
        // one.
        std::filesystem::create_directories(cache("repos/other"));
        std::ofstream(cache("repos/other/keep.txt")) << "x";
        owner->secure.clear();
        if (!c.stored.empty())
            owner->secure["main-assetOfflineBundleVersion"] = c.stored;
        if (!c.shared.empty())
            owner->secure["assetOfflineBundleVersion"] = c.shared;
        bundle.loadOfflineBundleVersion((tmp_ / "cache").string(), seal(R"({"url":"./","hash":")" + c.hash + "\"}"));
        EXPECT_EQ(!std::filesystem::exists(cache("repos/other/keep.txt")), c.wiped)
            << c.stored << "/" << c.shared << "/" << c.hash;
        if (!c.hash.empty()) {
            // The new fingerprint ends up under the repository's own key, even when the comparison
            // used the shared one.
            EXPECT_EQ(owner->secure["main-assetOfflineBundleVersion"], c.hash);
        }
    }
}

TEST_F(RepoTest, TamperedBundleResourceIsNotKept) {
    owner->env->SetEnv("BundleDir", (tmp_ / "app").string());
    // Under hashed names: one resource intact, one changed after its descriptor was made.
    std::string index = R"({"url":"./","version":"7","resource_rules":{"fnkey":"k"},"resource_metadata":{
        "a.js":{"hash":")" +
                        hashSHA256("good") + R"(","size":4},
        "b.js":{"hash":")" +
                        hashSHA256("orig") + R"(","size":4}}})";
    // The descriptors carry no crc, and the rules set the key "k" but no extension, so the files
    // are named by hash with ".dat". The archive has to use these names or the resources would not
    // be matched.
    std::string a = hashRepoFilename("a.js", "k", "", ""), b = hashRepoFilename("b.js", "k", "", "");
    writeZip(tmp_ / "app/assets/repo_main.dat",
             {{"repo.dat", seal(index)}, {a, StrToByte("good")}, {b, StrToByte("evil")}});
    auto repo = NewRepo(entry(), owner);
    EXPECT_EQ(repo->GetString({"version"}), "7");
    EXPECT_TRUE(std::filesystem::exists(cache("repos/main/" + a)));
    EXPECT_FALSE(std::filesystem::exists(cache("repos/main/" + b)));
    EXPECT_EQ(repo->getRepoFilename("a.js", false), a);
}

TEST_F(RepoTest, FilesAndFoldersGetPlainModes) {
    ::umask(022);
    owner->env->SetEnv("BundleDir", (tmp_ / "app").string());
    writeZip(tmp_ / "app/assets/repo_main.dat",
             {{"repo.dat", seal(indexJson())}, {"css/app.css", StrToByte("body{}")}});
    NewRepo(entry(), owner);
    using std::filesystem::perms;
    // Masking with perms::all keeps the set-id and sticky bits, so a stray special bit would fail
    // the comparison too.
    auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions() & perms::all; };
    // With a umask of 022, folders end up as 0755 and files as 0644. The umask holds for the whole
    // process and is not put back after this test.
    EXPECT_EQ(mode(cache("repos/main/css")), perms(0755));
    EXPECT_EQ(mode(cache("repos/main/css/app.css")), perms(0644));
    EXPECT_EQ(mode(cache("metadata/main_repo.dat")), perms(0644));
}

TEST_F(RepoTest, NewBundleIsNotReplacedByThePackagedOne) {
    owner->env->SetEnv("BundleDir", (tmp_ / "app").string());
    writeZip(tmp_ / "staged/repo_main.dat", {{"repo.dat", seal(indexJson(R"(,"stamp":"staged")"))}});
    writeZip(owner->assets / "repo_main.dat", {{"repo.dat", seal(indexJson(R"(,"stamp":"packaged")"))}});
    // Names a folder with a newer bundle. Both archives have the same name and version and differ
    // just in the stamp, which tells afterwards which one was read.
    owner->secure["worker_newbundledir"] = (tmp_ / "staged").string();
    auto repo = NewRepo(entry(), owner);
    EXPECT_EQ(repo->GetString({"stamp"}), "staged");
    // The setting is used up by the load, so the next start does not look for the staged folder
    // again.
    EXPECT_EQ(owner->secure["worker_newbundledir"], "");
}

TEST_F(RepoTest, RulesAreReplacedOnEachApply) {
    std::filesystem::create_directories(owner->assets / "main");
    std::ofstream(owner->assets / "main/repo.dat", std::ios::binary) << ByteToStr(seal(indexJson()));
    auto repo = NewRepo(entry(), owner);
    repo->refresh();
    repo->refresh();
    // The index has one include pattern. It would be there three times if each refresh added to
    // the list.
    EXPECT_EQ(repo->proxy()->rules().cacheIncludes.size(), 1u);
    // One start from NewRepo and one from each refresh.
    EXPECT_EQ(owner->started, 3);
}

// A key pair for the index signature, as zev-pack's signer and the central entry would hold it.
struct SigningKey {
    // key must be null before EVP_PKEY_generate, which then allocates it. The object owns the key
    // and frees it in the destructor, so it must not be copied.
    explicit SigningKey(bool sm2) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, sm2 ? "SM2" : "RSA", nullptr);
        EVP_PKEY_keygen_init(ctx);
        if (!sm2) {
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048);
        }
        EVP_PKEY_generate(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        unsigned char* der = nullptr;
        // With a null pointer i2d_PUBKEY allocates the buffer itself, which is why it is freed
        // with OPENSSL_free. The result is the public key in SubjectPublicKeyInfo form, handed out
        // as base64.
        int n = i2d_PUBKEY(key, &der);
        spki = Base64StdEncode(std::string_view(reinterpret_cast<char*>(der), size_t(n)));
        OPENSSL_free(der);
        this->sm2 = sm2;
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    std::string sign(const std::string& text) {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_PKEY_CTX* pctx = nullptr;
        if (sm2) {
            pctx = EVP_PKEY_CTX_new(key, nullptr);
            // SM2 mixes a signer id into the digest, so the verifier has to use the same 16
            // characters. It is set before EVP_DigestSignInit, because the context has to carry it
            // when signing starts.
            EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
            EVP_MD_CTX_set_pkey_ctx(md, pctx);
        }
        EVP_DigestSignInit(md, nullptr, sm2 ? EVP_sm3() : EVP_sha256(), nullptr, key);
        size_t len = 0;
        // Without an output buffer the call returns the largest possible length. The second call
        // stores the real one, which can be shorter for SM2 because its signature is DER encoded,
        // so the string is cut to it.
        EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        std::string sig(len, '\0');
        EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size());
        sig.resize(len);
        EVP_MD_CTX_free(md);
        // A context attached with EVP_MD_CTX_set_pkey_ctx is not freed with the digest context, so
        // it is freed here. For RSA the pointer is still null and the call does nothing.
        EVP_PKEY_CTX_free(pctx);
        return Base64StdEncode(sig);
    }
    EVP_PKEY* key = nullptr;
    std::string spki;
    bool sm2 = false;
};

TEST_F(RepoTest, SignedIndexPassesAndAChangedOneFails) {
    EXPECT_EQ(CanonicalJson(R"({ "b": [1, {"d":"\u00e9","c":true}], "a": "x\"" })"),
              "{\"a\":\"x\\\"\",\"b\":[1,{\"c\":true,\"d\":\"é\"}]}");
    for (bool sm2 : {false, true}) {
        SigningKey signer(sm2);
        std::string body = indexJson();
        // The signature covers the index without its signature member, which is added afterwards
        // in place of the closing brace. Verification therefore has to leave that member out
        // again.
        std::string signature = signer.sign(CanonicalJson(body));
        std::string signedIndex = body.substr(0, body.size() - 1) + R"(,"signature":")" + signature + "\"}";
        std::string changed = signedIndex;
        // Changes the version from "7" to "8" after signing. The text stays valid JSON, so just
        // the signature can give the change away.
        changed.replace(changed.find("\"7\""), 3, "\"8\"");
        for (const auto& [text, valid] : {std::pair{signedIndex, true}, std::pair{changed, false}}) {
            // Each combination has its own owner, assets and cache, so a good index cached in one
            // round cannot stand in for a bad one in the next.
            auto fresh = std::make_shared<FakeOwner>();
            fresh->assets = tmp_ / (sm2 ? "sm2" : "rsa") / (valid ? "ok" : "bad");
            std::filesystem::create_directories(fresh->assets / "main");
            std::ofstream(fresh->assets / "main/repo.dat", std::ios::binary) << ByteToStr(seal(text));
            fresh->env->SetEnv("CacheDir", (fresh->assets / "cache").string());
            RepoEntry e = entry();
            e.salg = sm2 ? "sm2-sm3" : "rsa-sha256";
            e.skey = signer.spki;
            auto repo = NewRepo(e, fresh);
            EXPECT_EQ(repo->signatureValid(), valid) << e.salg;
            // With a failed signature the proxy object exists but has no address.
            EXPECT_EQ(repo->proxy()->Url().empty(), !valid) << e.salg;
            // The signature member is not part of the loaded index, even when it was valid.
            EXPECT_EQ(repo->GetString({"signature"}), "");
        }
    }
    // Once an algorithm and a key are configured, a missing signature is an error. With both empty
    // nothing is checked and the result is no error.
    EXPECT_TRUE(VerifyIndexSignature("sm2-sm3", SigningKey(true).spki, indexJson(), ""));
    EXPECT_TRUE(VerifyIndexSignature("", "", indexJson(), "").IsNil());
}

} // namespace
