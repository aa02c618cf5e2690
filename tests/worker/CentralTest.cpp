// The central configuration: the conditional fetch and its cache files, validation, the backup
// URL, the UpdateError question and the fall-back order, the start-up URL choice, and the stage
// ids and chains resolved through it.
#include "worker/central/Central.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/worker/FakeCentralOwner.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/central/CentralEtag.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/Environ.h"
#include "worker/host/HostRegistry.h"
#include "worker/http/Clients.h"
#include "worker/http/Downloads.h"
#include "worker/json/JsonDocument.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

using zevtest::FakeCentralOwner;
using zevtest::LogCapture;

// Encrypts small JSON documents with the test key and hands them to a Central through an owner
// whose fetch is a lambda, through bytes passed to loadData, or over a loopback HTTP server. The
// fixture keeps the cache and the shipped copies in a temporary folder, so results are judged by
// reading back cache files, recorded requests, questions and log lines. The app_name that comes
// out tells which copy was loaded. Encrypting the same text twice must give the same bytes,
// because the cache is compared with freshly encrypted documents.
std::string sealed(const std::string& json) {
    return ByteToStr(Encrypter("aes256cfb", zevtest::centralKeyBytes(), StrToByte(json)));
}

// The name is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
// doc("one") has a string app_name, which is what validation asks for, and a startup chain with
// one stage.
std::string doc(const std::string& name) {
    return R"({"app_name":")" + name + R"(","chains":{"startup":["main.home"]}})";
}

// Pairs empty bytes with an error, the shape of a failed fetch. The text matters: it reappears
// inside the name of the UpdateError question.
Result<Bytes> fails(const std::string& text) {
    return {{}, Error::New(text)};
}

class CentralTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time comes from the fixture's clock, so a test can read UnixSeconds first and expect the
        // same second in a URL built afterwards.
        Runtime::ResetForTest(clock);
        // Pooled connections would keep the test servers' threads waiting for the next request.
        Clients::ResetForTest();
        Clients::Get().netClient1.transport()->disableKeepAlive();
        env = NewEnviron(nullptr);
        // This relies on str() ending with a path separator: cached() looks for the same folder as
        // "cache/metadata/" below tmp.
        env->SetEnv("CacheDir", tmp.str() + "cache");
        owner = std::make_shared<FakeCentralOwner>(env);
        // The owner's assets are looked up under this folder, so a test ships a copy by writing
        // app/assets/central.dat.
        owner->assetRoot = tmp / "app";
    }
    void TearDown() override {
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }

    std::string cached(const std::string& name = "central.dat") { return tmp.read("cache/metadata/" + name); }
    // The default address is a placeholder on the local machine. Tests that use it set
    // owner->fetch, pass bytes to loadData, or just parse ids, so no server has to listen there.
    std::shared_ptr<Central> make(const std::string& url = "http://127.0.0.1:1/c/central.dat") {
        return std::make_shared<Central>(url, owner);
    }

    zevtest::TempDir tmp;
    std::shared_ptr<zevtest::VirtualClock> clock = std::make_shared<zevtest::VirtualClock>();
    std::shared_ptr<Environ> env;
    std::shared_ptr<FakeCentralOwner> owner;
};

// A central server that answers with its ETag and honours If-None-Match.
struct CentralServer {
    CentralServer() {
        // The handler keeps a pointer to this object, so a CentralServer must stay where it was
        // built. The route is registered before the server starts.
        server.handle("GET", "/c/central.dat", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // A request without If-None-Match yields an empty header value. Without the empty
            // check, a server that has no tag yet would match it and answer 304 to a client that
            // holds nothing.
            if (!etag.empty() && req.get_header_value("If-None-Match") == etag) {
                res.status = 304;
                return;
            }
            res.set_header("ETag", etag);
            res.set_content(body, "application/octet-stream");
        });
        server.start();
    }
    void publish(std::string bytes, std::string tag) {
        // The handler runs on a server thread. Changing body and tag under one lock keeps a
        // response from pairing new bytes with the old tag.
        std::lock_guard lock(mutex);
        body = std::move(bytes);
        etag = std::move(tag);
    }
    std::string url() const { return server.url() + "/c/central.dat"; }

    zevtest::LoopbackServer server;
    std::mutex mutex;
    std::string body;
    std::string etag;
};

TEST_F(CentralTest, ConditionalFetchCachesTheEncryptedBytesAndAnswers304FromTheCache) {
    CentralServer remote;
    std::string v1 = sealed(doc("one"));
    // The quotes belong to the ETag, so they are stored and sent back with it; the handler
    // compares the header character for character.
    remote.publish(v1, "\"v1\"");
    auto c = make(remote.url());

    Result<bool> first = c->getChanges();
    ASSERT_TRUE(first.ok()) << first.err.Message();
    EXPECT_TRUE(first.value);
    EXPECT_EQ(cached(), v1); // still encrypted, byte for byte
    EXPECT_EQ(JsonDocument::parse(cached("etag.dat")).getString({"central"}), "\"v1\"");
    EXPECT_EQ(c->getString({"app_name"}), "one");

    // The write time is taken before the second fetch, so comparing it afterwards shows that a 304
    // leaves the cache file untouched, which equal contents alone would not show.
    auto before = std::filesystem::last_write_time(tmp / "cache/metadata/central.dat");
    Result<bool> second = c->getChanges();
    ASSERT_TRUE(second.ok());
    // An ok result with value false means the fetch worked but nothing changed; true means a new
    // document was taken.
    EXPECT_FALSE(second.value);
    EXPECT_EQ(remote.server.requests().back().header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(remote.server.requests().back().header("User-Agent"),
              "Mozilla/5.0 (Norbit) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/83.0.4103.116 Safari/537.36");
    EXPECT_EQ(std::filesystem::last_write_time(tmp / "cache/metadata/central.dat"), before);
    EXPECT_EQ(c->getString({"app_name"}), "one");

    std::string v2 = sealed(doc("two"));
    remote.publish(v2, "\"v2\"");
    // The client still sends "v1" while the server now holds "v2", so this is a full 200 answer
    // that replaces document, cache file and stored tag together.
    Result<bool> third = c->getChanges();
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(third.value);
    EXPECT_EQ(cached(), v2);
    EXPECT_EQ(c->getString({"app_name"}), "two");
    EXPECT_EQ(JsonDocument::parse(cached("etag.dat")).getString({"central"}), "\"v2\"");
}

TEST_F(CentralTest, EtagIsStoredOnlyForBytesThatLoaded) {
    CentralServer remote;
    std::string good = sealed(doc("good"));
    remote.publish(good, "\"a\"");
    auto c = make(remote.url());
    ASSERT_TRUE(c->getChanges().ok());

    // A rejected document's ETag is never stored, so no later 304 can stand for it.
    remote.publish(sealed(R"({"no_name":1})"), "\"bad\"");
    // The client sends "a" but the tag is now "bad", so the body arrives in full. It decrypts, yet
    // has no app_name, so the fetch fails and both the cached bytes and the loaded document stay
    // as they were.
    Result<bool> bad = c->getChanges();
    EXPECT_EQ(bad.err.Message(), "Failed to fetch central data. Will try aggin. ");
    // The earlier tag "a" is gone too, so the next request is unconditional and brings a whole
    // document.
    EXPECT_EQ(JsonDocument::parse(cached("etag.dat")).getString({"central"}), "");
    EXPECT_EQ(cached(), good);
    EXPECT_EQ(c->getString({"app_name"}), "good");

    // The same bytes under a new ETag: unchanged, and the new ETag is kept for the next request.
    remote.publish(good, "\"b\"");
    Result<bool> same = c->getChanges();
    ASSERT_TRUE(same.ok());
    // The server answered 200 here, so the false comes from the bytes being the same as before,
    // not from the status.
    EXPECT_FALSE(same.value);
    EXPECT_EQ(JsonDocument::parse(cached("etag.dat")).getString({"central"}), "\"b\"");
    // The result is ignored: this fetch is made to record which tag the client sends next.
    c->getChanges();
    EXPECT_EQ(remote.server.requests().back().header("If-None-Match"), "\"b\"");
}

TEST_F(CentralTest, ABrokenCacheBehindA304IsDownloadedAgain) {
    CentralServer remote;
    std::string good = sealed(doc("good"));
    remote.publish(good, "\"a\"");
    auto c = make(remote.url());
    ASSERT_TRUE(c->getChanges().ok());
    // The stored tag stays valid while the file it stands for is ruined, so the server will still
    // answer 304 to the next request.
    tmp.write("cache/metadata/central.dat", "damaged");

    EXPECT_FALSE(c->getChanges().ok()); // the 304 yields the damaged cache
    Result<bool> again = c->getChanges();
    ASSERT_TRUE(again.ok());
    // The failed load must drop the stored tag. If "a" were sent again, the server would answer
    // 304 and point to the same damaged file each time.
    EXPECT_EQ(remote.server.requests().back().header("If-None-Match"), "");
    EXPECT_TRUE(again.value);
    EXPECT_EQ(cached(), good);
}

TEST_F(CentralTest, FetchWithoutACacheFolderFails) {
    env->SetEnv("CacheDir", "");
    // The fetch itself delivers a valid document, so the error can come only from the missing
    // cache folder.
    owner->fetch = [](const std::string&) -> Result<Bytes> { return {StrToByte(sealed(doc("x"))), {}}; };
    LogCapture logs;
    Result<bool> got = make()->getChanges();
    EXPECT_EQ(got.err.Message(), "cannot get cache dir");
    EXPECT_TRUE(logs.has(LogLevel::Trace, "PREFETCH: Cannot get cache dir"));
}

TEST_F(CentralTest, OnlyACentralFileUrlIsConditional) {
    zevtest::LoopbackServer server;
    // This server answers 304 whatever it is asked. With a central tag and a cached document on
    // disk, a client that treated config.dat as conditional would be noticed by its header or by
    // the cached bytes it returned.
    server.answer("GET", "/c/config.dat", {304, ""});
    server.start();
    tmp.write("cache/metadata/etag.dat", R"({"central":"\"v1\"","other":"kept"})");
    tmp.write("cache/metadata/central.dat", sealed(doc("cached")));

    Result<Bytes> got = httpGet1(server.url() + "/c/config.dat");
    EXPECT_EQ(server.requests().back().header("If-None-Match"), "");
    // For a URL that is not the central file, a 304 is an error and the cached document is not put
    // in its place.
    EXPECT_EQ(got.err.Message(), "304 Not Modified");

    // The query is ignored and the last part of the path must be exactly central.dat, so neither a
    // longer ending nor a longer beginning matches.
    EXPECT_TRUE(isCentralFileUrl("https://h/a/central.dat?_=1"));
    EXPECT_FALSE(isCentralFileUrl("https://h/a/central.dat.bak"));
    EXPECT_FALSE(isCentralFileUrl("https://h/a/xcentral.dat"));
}

TEST_F(CentralTest, HostResourceDelegateServesTheCentralGet) {
    auto host = std::make_shared<zevtest::RecordingHost>();
    host->setResourceAnswer("https://cdn.test/central.dat", SSLResult(StrToByte("doc"), 200, ""));
    // With status 503 the body is not delivered as a document, and the host's own message becomes
    // the error.
    host->setResourceAnswer("https://cdn.test/down.dat", SSLResult(StrToByte("ignored"), 503, "host says no"));
    RegistryResource(host);
    EXPECT_EQ(ByteToStr(httpGet1("https://cdn.test/central.dat").value), "doc");
    EXPECT_EQ(httpGet1("https://cdn.test/down.dat").err.Message(), "host says no");
    EXPECT_EQ(host->resourceRequests().size(), 2u);
}

TEST_F(CentralTest, EtagFileKeepsOtherMembersAndAMissingFileIsLogged) {
    LogCapture logs;
    // A missing etag file counts as having no tag: the caller gets an empty string and the problem
    // goes to the log.
    EXPECT_EQ(getCentralEtag(env->GetEnv("CacheDir")), "");
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "GET ETAG:"));

    tmp.write("cache/metadata/etag.dat", R"({"other":"kept"})");
    HttpResponse ok;
    ok.status = 200;
    ok.body = "raw";
    ok.headers = {{"ETag", "\"x\""}};
    // The tag takes two calls: setCentralEtag receives the response, then commitCentralEtag is
    // given the body "raw" that came with it. Other members of the file must survive the update.
    ASSERT_TRUE(setCentralEtag(ok, env->GetEnv("CacheDir"), true).ok());
    ASSERT_TRUE(commitCentralEtag(env->GetEnv("CacheDir"), StrToByte("raw")));
    JsonDocument etags = JsonDocument::parse(cached("etag.dat"));
    EXPECT_EQ(etags.getString({"other"}), "kept");
    EXPECT_EQ(etags.getString({"central"}), "\"x\"");
    EXPECT_FALSE(commitCentralEtag(env->GetEnv("CacheDir"), StrToByte("raw"))); // once only
}

TEST_F(CentralTest, DocumentsWithoutAStringAppNameAreRejected) {
    struct Case {
        std::string plain;
        bool valid;
    };
    // The member must be present and be a JSON string, but it may be empty. A number, an object, a
    // top-level array that merely contains the word, and text that is not JSON all fail.
    for (const Case& k : std::vector<Case>{{R"({"app_name":""})", true},
                                           {R"({"app_name":"x","repos":{}})", true},
                                           {R"({"repos":{}})", false},
                                           {R"({"app_name":7})", false},
                                           {R"({"app_name":{"a":"b"}})", false},
                                           {R"(["app_name"])", false},
                                           {"not json", false}}) {
        // Each row needs a new Central, or HasDocument would still be true from an earlier valid
        // row.
        auto c = make();
        LogCapture logs;
        EXPECT_EQ(c->loadData(StrToByte(sealed(k.plain)), false), k.valid) << k.plain;
        EXPECT_EQ(c->HasDocument(), k.valid) << k.plain;
        EXPECT_EQ(logs.has(LogLevel::Error, "CENTRAL: Failed to load data. Invalid data."), !k.valid) << k.plain;
    }
    // Bytes that are not an envelope of the key do not decrypt.
    auto c = make();
    LogCapture logs;
    EXPECT_FALSE(c->loadData(StrToByte("short"), false));
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "CENTRAL loadData: Failed to decrypt data:"));
    // A cipher name the worker does not know reads the bytes as plain JSON.
    owner->alg = "plain";
    EXPECT_TRUE(make()->loadData(StrToByte(doc("open")), false));
}

TEST_F(CentralTest, BackupUrlFirstThenTheQuestionThenTheFallbacks) {
    env->SetEnv("central_backup", "http://127.0.0.1:1/backup/central.dat");
    owner->fetch = [](const std::string&) { return fails("connection refused"); };
    tmp.write("app/assets/central.dat", sealed(doc("asset")));
    tmp.write("app/assets/central_version.dat", "version-bytes");
    auto c = make();
    LogCapture logs;

    // One call walks the whole path: the main URL fails, the backup is tried without asking, its
    // failure raises the single question, and with an empty cache the asset copy is loaded. The
    // result is ok although both fetches failed.
    Result<Bytes> got = c->getData();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(c->getString({"app_name"}), "asset");
    std::vector<std::string> urls = owner->fetchedUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], "http://127.0.0.1:1/c/central.dat");
    EXPECT_EQ(urls[1], "http://127.0.0.1:1/backup/central.dat");
    EXPECT_EQ(c->url(), "http://127.0.0.1:1/backup/central.dat");
    EXPECT_TRUE(logs.has(LogLevel::Info, "change central url to http://127.0.0.1:1/backup/central.dat"));

    std::vector<Event> asked = owner->questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Command, "UpdateError");
    EXPECT_EQ(asked[0].ID, "central");
    EXPECT_EQ(asked[0].Module, "UpdateError");
    // The question's name is a fixed text followed by the message of the failed fetch.
    EXPECT_EQ(asked[0].Name, "中心服务器更新发生错误:connection refused");
    // The asset copy was used and written to the cache, with its version file.
    EXPECT_EQ(cached(), sealed(doc("asset")));
    EXPECT_EQ(cached("central_version.dat"), "version-bytes");
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Using central file in assets."));
    EXPECT_EQ(c->retry(), 2);
}

TEST_F(CentralTest, AnswerRetryFetchesAgain) {
    std::atomic<int> calls{0};
    owner->fetch = [&](const std::string&) -> Result<Bytes> {
        // Calls 1 and 2 fail and call 3 succeeds, which gives two questions and two "will retry"
        // lines.
        if (++calls < 3) {
            return fails("down");
        }
        return {StrToByte(sealed(doc("remote"))), {}};
    };
    owner->answer = [](const Event&) { return UpdateRetry; };
    auto c = make();
    LogCapture logs;
    ASSERT_TRUE(c->getData().ok());
    EXPECT_EQ(c->getString({"app_name"}), "remote");
    EXPECT_EQ(owner->questions().size(), 2u); // no backup URL: every failure asks
    // The whole list of Info messages is compared, so one more Info line during a retry would fail
    // the test.
    EXPECT_EQ(logs.messages(LogLevel::Info), (std::vector<std::string>{"will retry", "will retry"}));
}

TEST_F(CentralTest, FallbackOrder) {
    // Each row lists the files present and the one copy that must win. cacheWritten is true when
    // the winner came from somewhere other than the cache, since it is then copied there.
    struct Case {
        const char* title;
        std::vector<std::pair<std::string, std::string>> files; // relative to tmp
        bool newBundle;
        bool ignoreBundle;
        std::string expect; // app_name loaded, empty for none
        bool cacheWritten;
    };
    // These bytes decrypt properly but lack app_name, so a copy is passed over by validation, not
    // merely because it cannot be read.
    std::string bad = sealed(R"({"x":1})");
    std::vector<Case> cases = {
        {"cache first, not rewritten",
         {{"cache/metadata/central.dat", sealed(doc("cache"))}, {"app/assets/central.dat", sealed(doc("asset"))}},
         false,
         false,
         "cache",
         false},
        {"invalid cache, new bundle next",
         {{"cache/metadata/central.dat", bad},
          {"nb/central.dat", sealed(doc("new"))},
          {"nb/central_version.dat", "nv"},
          {"app/assets/central.dat", sealed(doc("asset"))}},
         true,
         false,
         "new",
         true},
        {"bundle folder after the assets",
         {{"app/assets/central.dat", bad}, {"bundle/assets/central.dat", sealed(doc("bundle"))}},
         false,
         false,
         "bundle",
         true},
        {"framework folder last",
         {{"bundle/assets/central.dat", bad}, {"fw/assets/central.dat", sealed(doc("framework"))}},
         false,
         false,
         "framework",
         true},
        {"an ignored bundle skips the shipped copies",
         {{"app/assets/central.dat", sealed(doc("asset"))}, {"bundle/assets/central.dat", sealed(doc("bundle"))}},
         false,
         true,
         "",
         false},
        {"nothing anywhere", {}, false, false, "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        // A folder, environment and owner for each row keep a cache file written by one row from
        // winning in the next.
        zevtest::TempDir dir;
        auto e = NewEnviron(nullptr);
        e->SetEnv("CacheDir", dir.str() + "cache");
        e->SetEnv("BundleDir", dir.str() + "bundle");
        e->SetEnv("FrameworkDir", dir.str() + "fw");
        if (k.ignoreBundle) {
            e->SetEnv("__IgnoreBundle", "yes");
        }
        auto o = std::make_shared<FakeCentralOwner>(e);
        o->assetRoot = dir / "app";
        o->fetch = [](const std::string&) { return fails("offline"); };
        if (k.newBundle) {
            o->secure["worker_newbundledir"] = (dir / "nb").string();
        }
        for (const auto& [path, bytes] : k.files) {
            dir.write(path, bytes);
        }
        std::string before = dir.read("cache/metadata/central.dat");
        LogCapture logs;
        Central c("http://127.0.0.1:1/central.dat", o);
        Result<Bytes> got = c.getData();
        // Finding no copy at all is still an ok result: the value is empty and the log holds the
        // error, so callers cannot rely on ok() to know that a document exists.
        EXPECT_TRUE(got.ok());
        EXPECT_EQ(c.getString({"app_name"}), k.expect);
        std::string after = dir.read("cache/metadata/central.dat");
        EXPECT_EQ(after != before, k.cacheWritten);
        if (k.expect.empty()) {
            EXPECT_TRUE(logs.has(LogLevel::Error, "No central file found."));
            EXPECT_TRUE(got.value.empty());
        }
        if (k.newBundle) {
            EXPECT_EQ(dir.read("cache/metadata/central_version.dat"), "nv");
        }
    }
}

TEST_F(CentralTest, NothingFoundAsksAgainOnTheNextRead) {
    owner->fetch = [](const std::string&) { return fails("offline"); };
    auto c = make();
    // Reading a member loads the document when there is none. A load that finds nothing is not
    // remembered, so the second read fetches and asks again: two reads, two questions.
    EXPECT_EQ(c->getString({"app_name"}), "");
    EXPECT_EQ(c->getString({"app_name"}), "");
    EXPECT_EQ(owner->questions().size(), 2u);
    EXPECT_FALSE(c->HasDocument());
}

TEST_F(CentralTest, ConcurrentReadersShareOneLoadAndOneQuestion) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    owner->fetch = [](const std::string&) { return fails("offline"); };
    tmp.write("app/assets/central.dat", sealed(doc("asset")));
    // The answer blocks until the test releases it, holding the first reader inside its load while
    // the others may arrive. The predicate keeps an early wake-up from ending the wait.
    owner->answer = [&](const Event&) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        return UpdateContinue;
    };
    auto c = make();
    std::vector<std::thread> readers;
    std::vector<std::string> names(4);
    for (size_t i = 0; i < names.size(); ++i) {
        // names has its full size before the threads start and each thread writes its own element,
        // so no lock is needed. The index is captured by value because the loop goes on changing
        // it.
        readers.emplace_back([&, i] { names[i] = c->getString({"app_name"}); });
    }
    // Wait until the first reader asks, then answer.
    while (owner->questions().empty()) {
        std::this_thread::yield();
    }
    {
        // The flag is set under the mutex that the waiting answer checks it with, so the wake-up
        // cannot fall between its check and its sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(owner->questions().size(), 1u);
    EXPECT_EQ(names, std::vector<std::string>(4, "asset"));
}

TEST_F(CentralTest, TimeStampSuffix) {
    struct Case {
        std::string setting, url, expect;
    };
    std::string secs = std::to_string(clock->UnixSeconds());
    // Only the exact setting "true" adds the suffix; "yes" does not. The joining sign depends on
    // the URL: "?" when it has no query, "&" after "?v=1".
    for (const Case& k : std::vector<Case>{{"true", "https://h/central.dat", "https://h/central.dat?_=" + secs},
                                           {"true", "https://h/central.dat?v=1", "https://h/central.dat?v=1&_=" + secs},
                                           {"yes", "https://h/central.dat", "https://h/central.dat"},
                                           {"", "https://h/central.dat", "https://h/central.dat"}}) {
        owner->registry["TimeStamp"] = k.setting;
        EXPECT_EQ(make(k.url)->getUrl(), k.expect);
    }
}

TEST_F(CentralTest, NewCentralUrlFromSecureAndANewBundleWipeTheCache) {
    // The cached copy comes first in the fall-back order, so loading "new-bundle" below is
    // possible only if this file was wiped.
    tmp.write("cache/metadata/central.dat", sealed(doc("old-cache")));
    tmp.write("cache/repos/main/x.js", "old");
    tmp.write("app/assets/central.dat", sealed(doc("asset")));
    tmp.write("nb/central.dat", sealed(doc("new-bundle")));
    owner->secure["worker_newcentral"] = "http://127.0.0.1:1/gray/central.dat";
    owner->secure["worker_newbundledir"] = (tmp / "nb").string();
    owner->fetch = [](const std::string&) { return fails("offline"); };
    LogCapture logs;

    // The fetch happens inside NewCentral, before it returns, which is why the list of fetched
    // URLs can be read straight away.
    auto c = NewCentral("http://127.0.0.1:1/c/central.dat", owner);
    EXPECT_EQ(owner->fetchedUrls().front(), "http://127.0.0.1:1/gray/central.dat");
    EXPECT_FALSE(std::filesystem::exists(tmp / "cache/repos"));
    EXPECT_EQ(env->GetEnv("__IgnoreBundle"), "yes");
    // The __IgnoreBundle setting keeps the shipped asset out, but a new bundle folder is still
    // accepted.
    EXPECT_EQ(c->getString({"app_name"}), "new-bundle");
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Found new version from secure.Clear cache."));
}

TEST_F(CentralTest, NewBundleWipeRefusesAnUnsetCacheFolder) {
    env->SetEnv("CacheDir", "");
    owner->secure["worker_newcentral"] = "http://127.0.0.1:1/gray/central.dat";
    owner->secure["worker_newbundledir"] = (tmp / "nb").string();
    owner->fetch = [](const std::string&) { return fails("offline"); };
    LogCapture logs;
    NewCentral("http://127.0.0.1:1/c/central.dat", owner);
    EXPECT_TRUE(std::filesystem::exists("/tmp")); // the root was not touched
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "CacheDir"));
    // The setting is made even though the wipe was refused, so the shipped copies are skipped in
    // this case too.
    EXPECT_EQ(env->GetEnv("__IgnoreBundle"), "yes");
}

// Stage ids and chains.

class FakeRepo : public RepoLink {
public:
    explicit FakeRepo(std::string id) : id_(std::move(id)) {}
    Result<Event> GetStage(const std::string& stageId) override {
        // The id is kept exactly as received, so a test can tell whether the query was still on
        // it. The Tag set below names the repository that answered.
        asked.push_back(stageId);
        Event e;
        e.ID = stageId;
        e.Tag = id_;
        return {e, {}};
    }
    std::shared_ptr<Proxy> proxy() override { return nullptr; }
    void Prefetch(bool force) override { prefetched.push_back(force); }
    std::vector<std::string> asked;
    std::vector<bool> prefetched;

private:
    std::string id_;
};

class ChainTest : public CentralTest {
protected:
    std::shared_ptr<Central> withRepos(const std::string& chains) {
        // The chains text is captured by value because the lambda runs after this call has
        // returned. It is pasted in as raw JSON, so callers pass a complete object such as "{}".
        owner->fetch = [chains](const std::string&) -> Result<Bytes> {
            return {StrToByte(sealed(R"({"app_name":"a","chains":)" + chains + "}")), {}};
        };
        auto c = make();
        CentralTables t;
        t.repos["main"] = mainRepo;
        t.repos["other"] = otherRepo;
        // The tables are installed directly, so stages resolve to these two fakes and any other
        // repository id is unknown.
        c->installTables(t);
        return c;
    }
    std::shared_ptr<FakeRepo> mainRepo = std::make_shared<FakeRepo>("main");
    std::shared_ptr<FakeRepo> otherRepo = std::make_shared<FakeRepo>("other");
};

TEST_F(ChainTest, ParseStageIdTable) {
    // A table row gives the id, the default repository before, an optional fallback, and what must
    // come out. An id of exactly two parts names its repository; otherwise the fallback is used,
    // then the default. "a.b.c" has three parts, so it gives stage "c" in the default. A dot after
    // "?" does not count, so "home?a.b=c" is just "home".
    struct Case {
        std::string id, defaultBefore;
        std::optional<std::string> fallback;
        std::string stage, repo, defaultAfter;
    };
    auto c = make();
    for (const Case& k : std::vector<Case>{
             {"main.home?x=1", "other", std::nullopt, "home", "main", "main"},
             {"home", "main", std::nullopt, "home", "main", "main"},
             {"a.b.c", "main", std::nullopt, "c", "main", "main"},
             {"home", "", std::nullopt, "home", "", ""},
             {"", "main", std::nullopt, "", "main", "main"},
             {"home?a.b=c", "main", std::string("other"), "home", "other", "other"},
             {"x.y", "main", std::string("other"), "y", "x", "x"},
         }) {
        // Parsing changes the default, so it is set again for each row. In each row the default
        // afterwards equals the repository returned, even when that is empty.
        c->setDefaultRepoid(k.defaultBefore);
        auto [stage, repo] = c->parseStageID(k.id, k.fallback);
        EXPECT_EQ(stage, k.stage) << k.id;
        EXPECT_EQ(repo, k.repo) << k.id;
        EXPECT_EQ(c->defaultRepoid(), k.defaultAfter) << k.id;
    }
}

TEST_F(ChainTest, GetStagePassesTheWholeIdOrFails) {
    auto c = withRepos("{}");
    LogCapture logs;
    Result<Event> ok = c->GetStage("main.home?x=1");
    ASSERT_TRUE(ok.ok());
    // The repository gets the id with its prefix and query, although parsing strips both to find
    // the repository.
    EXPECT_EQ(mainRepo->asked, std::vector<std::string>{"main.home?x=1"});
    EXPECT_EQ(c->defaultRepoid(), "main");

    EXPECT_EQ(c->GetStage("nope.home").err.Message(), "ERROR: No such repo found: nope");
    // Parsing leaves a default behind, so it must be cleared to reach the case where a bare id has
    // no repository to go to.
    c->setDefaultRepoid("");
    EXPECT_EQ(c->GetStage("home").err.Message(), "ERROR: No such repo or stage found: home");
    EXPECT_TRUE(logs.has(LogLevel::Error, "ERROR: No such repo or stage found: home"));
}

class ChainRules : public RuleContext {
public:
    // Only the key "user" has a value. It is empty until a test sets it, so the vip rule starts
    // out false.
    std::string sessionValue(const std::string& key) override { return key == "user" ? user : ""; }
    std::string user;
};

TEST_F(ChainTest, ChainsTakeStringIdsAndRuleOverrides) {
    ChainRules rules;
    // The owner is given a pointer, so later changes to rules.user are seen. rules is declared
    // before c and therefore outlives it.
    owner->rules = &rules;
    auto c = withRepos(R"({"startup":["main.home",7,"other.about",{"x":1},"gone.x","main.about"],
        "rule_vip":{"rule":"sessionString(\"user\") == \"vip\"","startup":["other.vip"]}})");
    // The number 7 and the object are dropped, but "gone.x" stays: this call checks that an entry
    // is a string, not that its repository exists.
    EXPECT_EQ(c->getChainStageIDs("startup"),
              (std::vector<std::string>{"main.home", "other.about", "gone.x", "main.about"}));
    EXPECT_TRUE(c->getChainStageIDs("missing").empty());

    LogCapture logs;
    std::vector<Event> events = c->GetChain("startup");
    // An unknown repository costs one stage and a log line; the remaining stages follow in the
    // chain's order.
    ASSERT_EQ(events.size(), 3u); // "gone" is not a repository
    EXPECT_EQ(events[0].ID, "main.home");
    EXPECT_EQ(events[1].ID, "other.about");
    EXPECT_EQ(events[2].ID, "main.about");
    EXPECT_TRUE(logs.has(LogLevel::Error, "ERROR: No such repo found: gone"));

    rules.user = "vip";
    // The rule is evaluated again on this call, without a new fetch. Once it holds, its list
    // replaces the normal chain instead of adding to it.
    EXPECT_EQ(c->getChainStageIDs("startup"), std::vector<std::string>{"other.vip"});
}

TEST_F(ChainTest, UnreadableChainsAreLoggedAndEmpty) {
    // This document passes validation because it has an app_name, so the failure comes from the
    // absent chains member and not from loading.
    owner->fetch = [](const std::string&) -> Result<Bytes> { return {StrToByte(sealed(R"({"app_name":"a"})")), {}}; };
    auto c = make();
    LogCapture logs;
    EXPECT_TRUE(c->GetChain("startup").empty());
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "CENTRAL: Get chain failed: "));
}

} // namespace
} // namespace worker
