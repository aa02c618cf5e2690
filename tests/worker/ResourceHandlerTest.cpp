// The resource handler's remote step (gzip, second read, host downloads, headers, dumps,
// statistics), the descriptor checks of downloads and hits, cache and asset names kept in their
// folders, the asset lookup, the change list rules of caching, the redirect, mapped-file and
// tracking-point steps, the repository's custom error pages, content sniffing and the in-process
// call's request forms and trace.
#include <gtest/gtest.h>

#include <filesystem>

#include <httplib.h>

#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/worker/GzipData.h"
#include "tests/worker/ProxyFixture.h"
#include "worker/base/Gzip.h"
#include "worker/crypto/Envelope.h"
#include "worker/http/Traffic.h"
#include "worker/proxy/Proxy.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/proxy/ProxySteps.h"

namespace {

using worker::Bytes;
using worker::ByteToStr;
using worker::StrToByte;

using workertest::gzip;

// Fixture for the requests below. It adds known error pages and zeroed traffic counters to the
// shared proxy fixture. Both live in the process rather than in a test object, so SetUp sets them
// again for each test, even after one that changed them.
class ResourceHandlerTest : public workertest::ProxyTest {
protected:
    void SetUp() override {
        ProxyTest::SetUp();
        worker::TrafficStatistics::Get().resetForTest();
        // Pages with the placeholder show which error text the handler filled in.
        worker::setErrorPages("<html>errorMessage</html>", "vell:errorMessage");
    }
    void TearDown() override {
        worker::TrafficStatistics::Get().resetForTest();
        ProxyTest::TearDown();
    }

    // A resource whose server answer is scripted by the test; its descriptor has the size of enc.
    void addScripted(const std::string& path, const std::string& enc, zevtest::Answer answer) {
        // The descriptor carries no hash here, so a scripted answer is held against the size
        // alone. The cache name is the path plus ".c", the name cacheFile reads back.
        repo->entries[path] = {path + ".c", static_cast<std::int64_t>(enc.size())};
        // Registered for "*" rather than one method, because some tests ask for the same path with
        // both POST and GET.
        remote.answer("*", "/repo/" + path, std::move(answer));
    }
    // Returns the bytes as they lie on disk, still encrypted, so tests compare them with the
    // encrypted text and not with the page's plain text.
    std::string cacheFile(const std::string& path) { return dir.read("cache/" + path + ".c"); }
    int64_t lanTraffic() { return worker::TrafficStatistics::Get().lan(worker::callPosition::resource_file); }
};

TEST(GzipTest, DecodesMembersAndRejectsBrokenData) {
    EXPECT_EQ(worker::Gunzip(gzip("hello")).value, "hello");
    // Gzip data may hold several members one after the other. Decoding must go on past the end of
    // the first one, so "ab" and "cd" come out as "abcd".
    EXPECT_EQ(worker::Gunzip(gzip("ab") + gzip("cd")).value, "abcd");
    // A run of one letter packs into very little input, so the output has to grow far beyond the
    // input's size to pass.
    std::string big(300000, 'z');
    EXPECT_EQ(worker::Gunzip(gzip(big)).value, big);
    std::string whole = gzip("hello");
    // Empty input counts as an error, not as an empty result. The copy cut by three bytes still
    // has its whole compressed data and lacks just part of gzip's eight-byte trailer, so a decoder
    // that stops before the trailer would wrongly accept it.
    for (const std::string& bad : {std::string(), std::string("not gzip at all"), whole.substr(0, whole.size() - 3),
                                   std::string("\x78\x9c\x01\x00\x00\xff\xff", 7)}) {
        EXPECT_FALSE(worker::Gunzip(bad).ok()) << bad.size();
    }
}

TEST_F(ResourceHandlerTest, GzipAnswersAreDecodedServedAndCached) {
    std::string plain = "<html><body><script>go()</script></body></html>";
    std::string enc = workertest::encryptResource(plain);
    // The descriptor has the size of enc while the server sends gzip(enc), so the size check has
    // to run on the decoded body. Run on the raw answer it would refuse this download.
    addScripted("pages/z.html", enc,
                zevtest::Answer{200, gzip(enc), "application/octet-stream", {{"Content-Encoding", "gzip"}}});
    auto res = get("/pages/z.html");
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find("<script>go()</script>"), std::string::npos);
    // The answer is no longer compressed when it reaches the page, so the server's "gzip" must not
    // be passed on, and the length has to be that of the final body.
    EXPECT_EQ(res.header("Content-Encoding"), "none");
    EXPECT_EQ(res.header("Content-Length"), std::to_string(res.body.size()));
    // The cache gets the bytes after gunzip but before decryption, the same form the descriptor's
    // size describes.
    EXPECT_EQ(cacheFile("pages/z.html"), enc);
    // The decoded length is what the statistics count (a GET sends nothing).
    EXPECT_EQ(lanTraffic(), static_cast<int64_t>(enc.size()));
}

// An answer that claims gzip but does not decode is requested once more, then reported as a
// failure. The stage decides the form of the report: "web" gets a 404 with the HTML page, "vell" a
// 200 with the page-engine text.
TEST_F(ResourceHandlerTest, ABodyThatIsNotGzipIsReadTwiceThenAnsweredWithTheErrorPage) {
    std::string enc = workertest::encryptResource("x");
    addScripted("js/bad.js", enc,
                zevtest::Answer{200, "plain, not gzip", "text/plain", {{"Content-Encoding", "gzip"}}});
    struct Case {
        std::string stage;
        int status;
        std::string type;
        std::string prefix;
    } cases[] = {
        {"web", 404, "text/html; charset=utf-8", "<html>ERRORS: "},
        {"vell", 200, "application/octet-stream", "vell:ERRORS: "},
    };
    for (const auto& c : cases) {
        // Requests and counters start from zero for each stage, otherwise the second case would
        // see four requests and twelve bytes.
        remote.clearRequests();
        worker::TrafficStatistics::Get().resetForTest();
        worker::HttpRequest req;
        req.method = "POST";
        req.url = "http://127.0.0.1:1/js/bad.js";
        req.body = "abc";
        req.headers = {{"X-AuthToken-Local", token()}, {"stage-type", c.stage}};
        auto res = worker::serveInProcess(*router, req).value;
        EXPECT_EQ(remote.requestCount(), 2u) << c.stage;
        EXPECT_EQ(res.status, c.status) << c.stage;
        EXPECT_EQ(res.header("Content-Type"), c.type) << c.stage;
        // The search from position 0 is a starts-with test. The prefixes come from the pages of
        // SetUp with the placeholder replaced, so "<html>errorMessage</html>" becomes
        // "<html>ERRORS: ...".
        EXPECT_EQ(res.body.rfind(c.prefix, 0), 0u) << res.body;
        EXPECT_NE(res.body.find("gzip"), std::string::npos) << res.body;
        // Each failed read counts the request's length only.
        EXPECT_EQ(lanTraffic(), 6) << c.stage;
    }
    EXPECT_EQ(get("/js/bad.js", true, "vell").header("Accept-Ranges"), "bytes");
    EXPECT_TRUE(
        logs->hasPart(worker::LogLevel::Trace,
                      "PROXY Resource: Triggers reconnection mechanism that attempts to rerequest resources URL:"));
    // A failed read must leave no cache file, or a later request could take the bad bytes for a
    // hit.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache/js/bad.js.c"));
}

// When the runtime holds a resource object, downloads go through it and the HTTP client stays
// unused, for failures as well: a host error is not followed by a second try over the network.
TEST_F(ResourceHandlerTest, TheHostsResourceObjectDownloadsInsteadOfTheClient) {
    auto host = std::make_shared<zevtest::RecordingHost>();
    worker::Runtime::Get().setResource(host);
    std::string enc = workertest::encryptResource("body{}");
    // The server's own answer is marked with "X-Remote" and an unusable body. If either showed up
    // in the result, the download would have gone past the host object.
    addScripted("css/h.css", enc, zevtest::Answer{200, "unused", "text/plain", {{"X-Remote", "1"}}});
    // The host's answers are keyed by the full remote address, including the "/repo/" part, so
    // this also fixes the URL that the handler passes to it.
    host->setResourceAnswer(remote.url() + "/repo/css/h.css", worker::SSLResult(StrToByte(enc), 200, ""));
    auto res = get("/css/h.css");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "body{}");
    EXPECT_EQ(res.header("X-Remote"), "");
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(cacheFile("css/h.css"), enc);

    addScripted("css/down.css", enc, zevtest::Answer{});
    // The host's status 502 does not reach the page. It sees the usual 404 of a failed download in
    // the web stage, with the host's error text in the page and in the log.
    host->setResourceAnswer(remote.url() + "/repo/css/down.css", worker::SSLResult({}, 502, "host says no"));
    auto failed = get("/css/down.css", true, "web");
    EXPECT_EQ(failed.status, 404);
    EXPECT_NE(failed.body.find("host says no"), std::string::npos);
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Error, "PROXY ERROR: Cannot request specified URL: "
                                                       "http://127.0.0.1:1/css/down.css Error: host says no"));
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(remote.requestCount(), 0u);
}

TEST_F(ResourceHandlerTest, TheOutgoingRequestKeepsMethodBodyAndQueryAndNoPageHeader) {
    std::string enc = workertest::encryptResource("ok");
    addScripted("api/x.json", enc, zevtest::Answer{200, enc, "application/octet-stream", {}});
    worker::HttpRequest req;
    req.method = "POST";
    // The address is the page's local one. The handler keeps the path and query and puts them
    // below "/repo/", so "/api/x.json?v=2" is asked for as "/repo/api/x.json?v=2".
    req.url = "http://127.0.0.1:1/api/x.json?v=2";
    req.body = "a=1";
    req.headers = {{"X-AuthToken-Local", token()}, {"Cookie", "sid=page-cookie"}, {"X-Page", "1"}};
    auto res = worker::serveInProcess(*router, req).value;
    EXPECT_EQ(res.status, 200);
    // Asserted rather than expected, because the next line reads the first request and would throw
    // on an empty list.
    ASSERT_EQ(remote.requestCount(), 1u);
    auto seen = remote.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/repo/api/x.json?v=2");
    EXPECT_EQ(seen.body, "a=1");
    // The page's headers stay local, above all its cookies and the local token, which is meant for
    // this proxy and has no place in a request to the server.
    EXPECT_EQ(seen.header("Cookie"), "");
    EXPECT_EQ(seen.header("X-Page"), "");
    EXPECT_EQ(seen.header("X-AuthToken-Local"), "");
}

TEST_F(ResourceHandlerTest, RemoteHeadersAreAddedInOrderWithoutTheRemoteFraming) {
    std::string enc = workertest::encryptResource("v");
    repo->entries["js/h.js"] = {"js/h.js.c", static_cast<std::int64_t>(enc.size())};
    // A handler is used in place of a scripted answer so that the same header can be set twice, in
    // a known order.
    remote.handle("GET", "/repo/js/h.js", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Multi", "one");
        res.set_header("X-Multi", "two");
        res.set_header("Cache-Control", "max-age=60");
        res.set_header("Connection", "close");
        res.set_content(enc, "application/octet-stream");
    });
    auto res = get("/js/h.js");
    std::vector<std::string> multi;
    // The whole list is walked because a lookup by name would show one "X-Multi" at most.
    // "Connection" describes the link to the remote server and must not be copied to the page's
    // answer.
    for (const auto& [k, v] : res.headers) {
        if (k == "X-Multi") {
            multi.push_back(v);
        }
        EXPECT_NE(k, "Connection");
    }
    EXPECT_EQ(multi, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(res.header("Cache-Control"), "max-age=60");
    // The server said "application/octet-stream", which fits the encrypted bytes. The page gets
    // the type of the script it asked for.
    EXPECT_EQ(res.header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(res.body, "v");
}

TEST_F(ResourceHandlerTest, ConsoleDumpsMaskCredentialsAndCookies) {
    worker::Runtime::Get().setOpenLog(true);
    settings.sessionToken = "session-secret-42";
    std::string enc = workertest::encryptResource("d");
    addScripted("js/d.js", enc,
                zevtest::Answer{200, enc, "application/octet-stream", {{"Set-Cookie", "id=cookie-secret-7"}}});
    get("/js/d.js", true, "", {{"Cookie", "page=cookie-secret-9"}});
    // These lines show that the dumps were written at all. Without them the search for secrets
    // further down would also pass on an empty log.
    for (const char* line :
         {"---- Resource Proxy HTTP Request Dump START ----", "---- Resource Proxy HTTP Request Dump END ----",
          "---- Resource Proxy HTTP Response Dump START ----", "Resource Name: js/d.js",
          "---- Resource Proxy HTTP Response Dump END ----"}) {
        EXPECT_TRUE(logs->has(worker::LogLevel::Trace, line)) << line;
    }
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Trace, "Authorization: ******"));
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Trace, "Set-Cookie: ******"));
    std::string all = logs->all();
    // "cookie-secret" is the common part of both cookie values, so one search covers the page's
    // cookie and the server's.
    for (const std::string& secret : {std::string("session-secret-42"), std::string("cookie-secret"), token()}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
    // The server still got the session token, and the page answer its cookie.
    EXPECT_EQ(remote.requests().at(0).header("Authorization"), "Bearer session-secret-42");
}

TEST_F(ResourceHandlerTest, DownloadsAreServedAndCachedOnlyWhenTheyMatchTheirDescriptor) {
    const std::string enc = workertest::encryptResource("checked");
    std::string corrupt = enc;
    // Flips some bits of the middle byte and leaves the size alone, so the hash is the one check
    // that can tell this body from the real one.
    corrupt[corrupt.size() / 2] ^= 0x55;
    const std::string portal = "<html>Please sign in to the hotel network</html>";
    const std::string hash = worker::hashSHA256(enc);
    struct Case {
        std::string served; // what the server answers
        std::string hash;   // of the descriptor
        bool good;
    };
    const Case cases[] = {
        {enc, hash, true},                            // the described bytes
        {enc.substr(0, enc.size() - 1), hash, false}, // truncated
        {corrupt, hash, false},                       // same size, other bytes
        {portal, hash, false},                        // a captive portal's page
        {corrupt, "", true},                          // an empty hash leaves the size to check
        {enc + "x", "", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own path, so a file cached by an earlier case cannot answer for it.
        const std::string path = "pages/p" + std::to_string(n++) + ".html";
        const std::string& where = path;
        remote.answer("GET", "/repo/" + path, zevtest::Answer{200, c.served, "application/octet-stream", {}});
        // The size is that of enc whatever the server sends. With the empty hash, enc plus "x" is
        // therefore refused for being one byte too long, while the corrupt body of the right size
        // passes.
        repo->entries[path] = {path + ".c", static_cast<std::int64_t>(enc.size()), c.hash};
        // The path is put on the change list so that its removal can be seen: a good download
        // takes it off, a refused one must leave it there.
        repo->changeList.insert(path);
        auto res = get("/" + path, true, "web");
        const bool cached = std::filesystem::exists(dir.path() / "cache" / (path + ".c"));
        if (c.good) {
            EXPECT_EQ(res.status, 200) << where;
            EXPECT_TRUE(cached) << where;
            EXPECT_EQ(repo->changeList.count(path), 0u) << where;
            continue;
        }
        // The page gets the failed download, the cache no file, and the path stays to be fetched.
        EXPECT_EQ(res.status, 404) << where;
        // The status alone would not tell this failure from a path the repository does not know,
        // which is a 404 too, so the reason is looked for in the page.
        EXPECT_NE(res.body.find("does not match its descriptor"), std::string::npos) << where << res.body;
        EXPECT_FALSE(cached) << where;
        EXPECT_EQ(repo->changeList.count(path), 1u) << where;
        // A page-engine page gets the page-engine error page.
        auto vell = get("/" + path, true, "vell");
        EXPECT_EQ(vell.status, 200) << where;
        EXPECT_EQ(vell.body.rfind("vell:", 0), 0u) << where << vell.body;

        // The next good answer is served and cached.
        remote.answer("GET", "/repo/" + path, zevtest::Answer{200, enc, "application/octet-stream", {}});
        auto again = get("/" + path, true, "web");
        EXPECT_EQ(again.status, 200) << where;
        EXPECT_EQ(cacheFile(path), enc) << where;
        EXPECT_EQ(repo->changeList.count(path), 0u) << where;
    }
}

TEST_F(ResourceHandlerTest, HitsAreCheckedAgainstTheHashAndAlteredCopiesFetchedAgain) {
    const std::string enc = workertest::encryptResource("the real thing");
    std::string altered = enc;
    // One changed bit keeps the size the same, so a check by size would still accept the altered
    // copy.
    altered[0] ^= 0x01;
    repo->entries["js/h.js"] = {"js/h.js.c", static_cast<std::int64_t>(enc.size()), worker::hashSHA256(enc)};
    remote.answer("GET", "/repo/js/h.js", zevtest::Answer{200, enc, "application/octet-stream", {}});

    // A copy cached by an older build that did not check its downloads.
    dir.write("cache/js/h.js.c", altered);
    // The altered copy is read, fails the hash and is replaced by a download. The second request
    // then finds a matching file, and the fetch count stays at 1.
    EXPECT_EQ(get("/js/h.js").body, "the real thing");
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(cacheFile("js/h.js"), enc);
    EXPECT_EQ(get("/js/h.js").body, "the real thing");
    EXPECT_EQ(fetches, 1);

    // The copy altered on disk after it was checked is a new file identity: checked again.
    dir.write("cache/js/h.js.c", altered);
    // A check result remembered by path alone would serve the altered bytes here. The count going
    // from 1 to 2 shows that the file was hashed again.
    EXPECT_EQ(get("/js/h.js").body, "the real thing");
    EXPECT_EQ(fetches, 2);
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Error, "Cached file does not match its descriptor"));

    // A shipped copy of other bytes is passed by for the server and stays as it was shipped.
    std::filesystem::remove(dir.path() / "cache/js/h.js.c");
    dir.write("bundle/assets/app/js/h.js.c", altered);
    EXPECT_EQ(get("/js/h.js").body, "the real thing");
    EXPECT_EQ(fetches, 3);
    // A mismatch in the cache may be overwritten, but the bundle is treated as read-only: the
    // fresh bytes go elsewhere and the shipped file keeps its content.
    EXPECT_EQ(dir.read("bundle/assets/app/js/h.js.c"), altered);
}

TEST_F(ResourceHandlerTest, NamesThatLeaveTheCacheFolderAreAnsweredAsMissing) {
    // A sentinel beside the cache folder, of the size the descriptor names, so reading it would be
    // a hit; the server would answer too.
    const std::string enc = workertest::encryptResource("outside");
    dir.write("sentinel.js", enc);
    dir.write("bundle/sentinel.js", enc);
    struct Case {
        std::string path;
        std::string name;
    } cases[] = {
        {"js/a.js", "js/a.js_../../../sentinel.js"},
        {"js/b.js", "../sentinel.js"},
        {"js/c.js", "/" + (dir.path() / "sentinel.js").string()},
        {"pages/d.html", "../../bundle/sentinel.js"},
    };
    for (const auto& c : cases) {
        // The request path is an ordinary one, and it is the cache name from the repository's
        // descriptor that points elsewhere. So the check has to be made on the name, not on the
        // URL.
        repo->entries[c.path] = {c.name, static_cast<std::int64_t>(enc.size())};
        remote.answer("GET", "/repo/" + c.path, zevtest::Answer{200, enc, "application/octet-stream", {}});
        // Both ways to the file are tried. An unchanged path would first read the named file,
        // while one on the change list would go to the server and then write to that name.
        for (bool changed : {false, true}) {
            if (changed) {
                repo->changeList.insert(c.path);
            }
            auto res = get("/" + c.path);
            EXPECT_EQ(res.status, 404) << c.name;
            // "outside" is the decrypted text of the sentinel, so finding it in the answer would
            // mean that the file, or the server's equal copy, had been served.
            EXPECT_EQ(res.body.find("outside"), std::string::npos) << c.name;
        }
    }
    // The name is refused before any download starts. The unchanged sentinels then show that
    // nothing was written through it either.
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(dir.read("sentinel.js"), enc);
    EXPECT_EQ(dir.read("bundle/sentinel.js"), enc);
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Error, "PROXY: refusing cache name"));
}

TEST_F(ResourceHandlerTest, ShippedFilesComeThroughTheApplicationAssetLookup) {
    const std::string enc = workertest::encryptResource("shipped");
    repo->entries["css/s.css"] = {"css/s.css.c", static_cast<std::int64_t>(enc.size()), worker::hashSHA256(enc)};
    remote.answer("GET", "/repo/css/s.css", zevtest::Answer{200, enc, "application/octet-stream", {}});
    // A relative "BundleDir" is found below the lookup's "assets" folder.
    settings.bundleDir = "app-bundle/";
    // The full place is made of the lookup's "assets" folder, the relative bundle folder,
    // "assets/app/" and the cache name from the descriptor.
    dir.write("cwd/assets/app-bundle/assets/app/css/s.css.c", enc);
    auto res = get("/css/s.css");
    EXPECT_EQ(res.body, "shipped");
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(logs->has(worker::LogLevel::Trace, "PROXY: Bundle hit for css/s.css->css/s.css.c"));

    // A shipped file that does not decrypt is fetched from the server like a missing one.
    settings.rules.alg = "sm4";
    // Sixteen bytes, because SM4 takes a 128-bit key.
    settings.rules.key = Bytes(16, 1);
    const std::string good = ByteToStr(worker::Encrypter("sm4", settings.rules.key, StrToByte("abcdefghijklmnop")));
    const std::string junk(good.size(), 'x'); // whole blocks, bad padding
    // The descriptor has no hash and the junk has the right size, so it passes that check and
    // fails at decryption. That is the step under test; with a hash the file would be turned away
    // earlier.
    repo->entries["js/u.js"] = {"js/u.js.c", static_cast<std::int64_t>(good.size())};
    dir.write("cwd/assets/app-bundle/assets/app/js/u.js.c", junk);
    remote.answer("GET", "/repo/js/u.js", zevtest::Answer{200, good, "application/octet-stream", {}});
    auto fetched = get("/js/u.js");
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "abcdefghijklmnop");
    EXPECT_EQ(fetches, 1);
}

TEST_F(ResourceHandlerTest, AChangedResourceIsFetchedAndLeavesTheListOnlyOnceWritten) {
    std::string old = workertest::encryptResource("old");
    std::string fresh = workertest::encryptResource("new");
    // The descriptor holds the size of the new text. If the old one had another length, the cached
    // copy would fail the size check and be fetched, and the first request below could not show an
    // ordinary hit.
    ASSERT_EQ(old.size(), fresh.size());
    addScripted("js/c.js", fresh, zevtest::Answer{200, fresh, "application/octet-stream", {}});
    dir.write("cache/js/c.js.c", old);
    EXPECT_EQ(get("/js/c.js").body, "old");
    EXPECT_EQ(fetches, 0);

    // The old copy still matches its descriptor, so the change list entry is the one thing that
    // sends this request to the server.
    repo->changeList.insert("js/c.js");
    EXPECT_EQ(get("/js/c.js").body, "new");
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(cacheFile("js/c.js"), fresh);
    EXPECT_EQ(repo->changeList.count("js/c.js"), 0u);

    // A write that fails keeps the entry, so the next request goes to the server again.
    addScripted("js/w.js", fresh, zevtest::Answer{200, fresh, "application/octet-stream", {}});
    // A folder with something in it stands where the cache file should go, so the file can be
    // neither opened for writing nor put in its place.
    std::filesystem::create_directories(dir.path() / "cache/js/w.js.c/blocked");
    repo->changeList.insert("js/w.js");
    // The page gets the new text even though it could not be stored. Dropping the entry at this
    // point would let a stale copy be served later.
    EXPECT_EQ(get("/js/w.js").body, "new");
    EXPECT_EQ(repo->changeList.count("js/w.js"), 1u);

    // So does a resource that is not cached at all.
    settings.rules.cacheExcludes = {"nocache/"};
    addScripted("nocache/n.js", fresh, zevtest::Answer{200, fresh, "application/octet-stream", {}});
    repo->changeList.insert("nocache/n.js");
    EXPECT_EQ(get("/nocache/n.js").body, "new");
    EXPECT_EQ(repo->changeList.count("nocache/n.js"), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache/nocache/n.js.c"));
}

TEST_F(ResourceHandlerTest, RedirectRulesMatchTheUrlText) {
    // Keys are looked for anywhere in the URL text, so "old/page" also matches "/old/page.html".
    // Targets without a host are resolved against the request's path: "../top/" from
    // "/a/up/z.html" gives "/a/top/".
    std::map<std::string, std::string> table{
        {"old/page", "https://new.example/page"},
        {"rel/x.html", "y.html?k=1"},
        {"up/", "../top/"},
        {"q=legacy", "/moved"},
        {"127.0.0.1:1/whole", "/inprocess"},
    };
    steps.redirects = [&](httplib::Request& req, httplib::Response& res) {
        return worker::processRedirectHosts(table, req, res);
    };
    // The router is built after the step has been set. The table is captured by reference and must
    // outlive the requests.
    build();
    struct Case {
        std::string path;
        int status;
        std::string location;
    } cases[] = {
        {"/old/page.html", 301, "https://new.example/page"},
        {"/a/rel/x.html", 301, "/a/rel/y.html?k=1"},
        {"/a/up/z.html", 301, "/a/top/"},
        {"/p.html?q=legacy", 301, "/moved"},
        {"/whole.html", 301, "/inprocess"},
        {"/elsewhere.html", 404, ""},
        {"/old/page/favicon.ico", 404, ""},
    };
    for (const auto& c : cases) {
        auto res = get(c.path);
        EXPECT_EQ(res.status, c.status) << c.path;
        EXPECT_EQ(res.header("Location"), c.location) << c.path;
    }
    EXPECT_EQ(get("/old/page/favicon.ico").body, "No favicon");
    // With the second argument false, a URL that would match a rule is answered 400 instead of
    // 301, so a refused request does not learn the redirect target.
    EXPECT_EQ(get("/old/page", false).status, 400);
    EXPECT_EQ(fetches, 0);

    // A socket request's URL text is its path and query: the in-process whole-URL key stays out.
    worker::ProxyServer server(router);
    int port = server.start(worker::GetFreePort(), nullptr);
    ASSERT_GT(port, 0);
    httplib::Client c("127.0.0.1", port);
    httplib::Headers h{{"X-AuthToken-Local", token()}};
    auto moved = c.Get("/a/rel/x.html", h);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 301);
    EXPECT_EQ(moved->get_header_value("Location"), "/a/rel/y.html?k=1");
    auto whole = c.Get("/whole.html", h);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 404);
    server.stop();
}

TEST_F(ResourceHandlerTest, MappedFilesAreServedAndAnUnreadableOneFallsThrough) {
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    auto file = dir.write("device/photo.png", png);
    // The key is the path segment a page asks for and the value the full path of the file on the
    // device. The second entry names a file that does not exist.
    std::map<std::string, std::string> table{{"abc123", file.string()},
                                             {"gone456", (dir.path() / "device/gone.png").string()}};
    steps.mappedFiles = [&](httplib::Request& req, httplib::Response& res) {
        return worker::processMappedFiles(table, req, res);
    };
    build();
    // The trailing slash is on purpose: the key is found with it and, in the second request below,
    // without it.
    auto hit = get("/abc123/");
    EXPECT_EQ(hit.status, 200);
    EXPECT_EQ(hit.body, png);
    EXPECT_EQ(hit.header("Content-Type"), "image/png");
    EXPECT_TRUE(logs->has(worker::LogLevel::Trace, "FILEMAP: Mapping abc123 to " + file.string()));

    auto gone = get("/gone456");
    EXPECT_EQ(gone.status, 404);
    // The two log entries show the path of the request: the mapping step fails to read the file
    // and gives up its claim, then the repository lookup runs and produces the 404.
    EXPECT_TRUE(logs->has(worker::LogLevel::Error,
                          "FILEMAP ERROR: Cannot read file " + (dir.path() / "device/gone.png").string()));
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Error, "No such file in repo"));
}

TEST_F(ResourceHandlerTest, AForwardedRequestsTrackingPointGoesToPointData) {
    bool forward = true;
    // Stands in for the forwarding step. Returning true means the request is answered and the
    // point is filled; returning false passes the request on to the following steps.
    steps.mappedHosts = [&](httplib::Request&, httplib::Response& res, worker::PointRecord& point) {
        if (!forward) {
            return false;
        }
        // Just four of the point's values are set. The ones left out must arrive as empty strings,
        // which the checks on reqBody, respBody and reqTime show.
        point = {{"Host", "api.example"}, {"Url", "https://api.example/x"}, {"code", "200"}, {"respTime", "9"}};
        res.status = 200;
        res.body = "forwarded";
        return true;
    };
    steps.point = worker::sendPoint;
    build();
    EXPECT_EQ(get("/api/x").body, "forwarded"); // no PointData yet: answered all the same

    auto host = std::make_shared<zevtest::RecordingHost>();
    worker::Runtime::Get().setPointData(host);
    EXPECT_EQ(get("/api/x").body, "forwarded");
    // One point after two requests: the one made before the host was set is dropped, not kept for
    // later delivery.
    ASSERT_EQ(host->points().size(), 1u);
    auto p = host->points().at(0);
    EXPECT_EQ(p.host, "api.example");
    EXPECT_EQ(p.url, "https://api.example/x");
    EXPECT_EQ(p.reqBody, "");
    EXPECT_EQ(p.respBody, "");
    EXPECT_EQ(p.code, "200");
    EXPECT_EQ(p.reqTime, "");
    EXPECT_EQ(p.respTime, "9");

    forward = false;
    get("/api/x");
    // The request now passes through the forwarding step unanswered, and the point step must not
    // report a record for it.
    EXPECT_EQ(host->points().size(), 1u);
}

TEST(CustomErrorPagesTest, TakenFromTheCacheThenTheAssetsAndOtherwiseKept) {
    zevtest::TempDir dir;
    zevtest::LogCapture logs;
    worker::ProxyRules rules;
    rules.alg = "aes256cfb";
    rules.key = workertest::kProxyKey;
    std::map<std::string, std::string> assets;
    worker::ErrorPageSource source;
    source.repoid = "app";
    source.cacheFolder = (dir.path() / "cache").string();
    // An empty name stands for a path the repository does not know. For the others the cache name
    // is the path plus ".c".
    source.cacheName = [](const std::string& path) { return path == "missing/page" ? "" : path + ".c"; };
    // Missing assets are reported as empty bytes. The map is captured by reference, so the entries
    // added further down are found.
    source.asset = [&](const std::string& name) {
        auto it = assets.find(name);
        return it == assets.end() ? Bytes() : StrToByte(it->second);
    };
    // The comma operator runs the reset before the page is read. Earlier tests in the same process
    // may have set their own pages, which would otherwise be taken for the built-in ones here and
    // on the next line.
    const std::string builtInHtml = (worker::resetErrorPagesForTest(), worker::errorHtmlPage());
    const std::string builtInVell = worker::errorVellPage();

    // The third case needs the path tidied before the asset lookup, as the map knows
    // "app/err/asset.html.c" and not the form with "..". The texts for the html and the vell
    // default differ by a space after the comma, so a change to either must be made here too.
    struct Case {
        std::string web, vell;
        std::string wantHtml, wantVell;
        std::string info;
    } cases[] = {
        {"err/web.html", "", "cached web", builtInVell, "Using customize html errorPage"},
        {"", "err/vell.js", builtInHtml, "asset vell", "Using customize vell errorPage"},
        {"err/../err/asset.html", "", "asset web", builtInVell, "Using customize html errorPage"},
        {"err/broken.html", "", builtInHtml, builtInVell, "Can not find file, using default html errorPage"},
        {"missing/page", "missing/page", builtInHtml, builtInVell, "Can not find file,using default vell errorPage"},
        {"err/none.html", "", builtInHtml, builtInVell, "Can not find file, using default html errorPage"},
    };
    dir.write("cache/err/web.html.c", workertest::encryptResource("cached web"));
    dir.write("cache/err/broken.html.c", "x"); // shorter than the cipher's header
    assets["app/err/vell.js.c"] = workertest::encryptResource("asset vell");
    assets["app/err/asset.html.c"] = workertest::encryptResource("asset web");
    for (const auto& c : cases) {
        // Loading leaves a page alone when its file is not found. Without this reset, "cached web"
        // from the first case would still be set in the second, which expects the built-in HTML.
        worker::resetErrorPagesForTest();
        logs.clear();
        rules.webErrPath = c.web;
        rules.vellErrPath = c.vell;
        worker::loadErrorPages(rules, source);
        EXPECT_EQ(worker::errorHtmlPage(), c.wantHtml) << c.web << c.vell;
        EXPECT_EQ(worker::errorVellPage(), c.wantVell) << c.web << c.vell;
        EXPECT_TRUE(logs.has(worker::LogLevel::Info, c.info)) << c.web << c.vell;
        EXPECT_TRUE(logs.has(worker::LogLevel::Info, "ErrorPage Path, web: " + c.web + "  vell: " + c.vell));
    }
    // The page-engine page read from the assets says why the cache copy was not used.
    worker::resetErrorPagesForTest();
    logs.clear();
    rules.webErrPath.clear();
    rules.vellErrPath = "err/vell.js";
    worker::loadErrorPages(rules, source);
    EXPECT_TRUE(logs.hasPart(worker::LogLevel::Error, "Can not find file:open "));
    // Later tests in this process should find the built-in pages again.
    worker::resetErrorPagesForTest();
}

TEST(ContentSniffingTest, StandardSignatures) {
    // Bodies with zero bytes are built with an explicit length, since a plain literal would end at
    // the first zero. For the WebP case that is 4 + 4 + 8 = 16 bytes. Leading blanks and line
    // breaks are skipped before markup is looked for.
    struct Case {
        std::string body;
        std::string type;
    } cases[] = {
        {"  <!DOCTYPE html><html>", "text/html; charset=utf-8"},
        {"<p>x</p>", "text/html; charset=utf-8"},
        {"<pre>x</pre>", "text/plain; charset=utf-8"},
        {"\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
        {"%PDF-1.4", "application/pdf"},
        {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
        {"GIF89a..", "image/gif"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        {std::string("\x1F\x8B\x08\0", 4), "application/x-gzip"},
        {"PK\x03\x04rest", "application/zip"},
        {"console.log(1)", "text/plain; charset=utf-8"},
        {std::string("\0\1\2", 3), "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(worker::sniffContentType(c.body), c.type) << c.body;
    }
}

TEST_F(ResourceHandlerTest, AnswersWithoutTypeAreSniffedOnTheSocketAndInProcess) {
    // Replaces the placeholder pages of SetUp with the built-in ones, so the type is sniffed from
    // the page a real request would get.
    worker::resetErrorPagesForTest();
    auto inProcess = get("/pages/none.html");
    EXPECT_EQ(inProcess.status, 404);
    EXPECT_EQ(inProcess.header("Content-Type"), "text/html; charset=utf-8");

    worker::ProxyServer server(router);
    int port = server.start(worker::GetFreePort(), nullptr);
    ASSERT_GT(port, 0);
    httplib::Client c("127.0.0.1", port);
    // The client must not unpack anything itself, or a body compressed on the way would look the
    // same as an untouched one.
    c.set_decompress(false);
    httplib::Headers h{{"X-AuthToken-Local", token()}};
    auto socket = c.Get("/pages/none.html", h);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->status, 404);
    EXPECT_EQ(socket->get_header_value("Content-Type"), "text/html; charset=utf-8");

    // A page that accepts gzip gets the answer exactly as the handler made it, framed once.
    std::string text(4000, 'a');
    addResource("js/big.js", text);
    httplib::Headers gz{{"X-AuthToken-Local", token()}, {"Accept-Encoding", "gzip, deflate, br"}};
    auto big = c.Get("/js/big.js", gz);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body, text);
    // Counted as well as read, because reading a header returns one value and would hide a second
    // copy added by the socket layer.
    EXPECT_EQ(big->get_header_value_count("Content-Length"), 1u);
    EXPECT_EQ(big->get_header_value("Content-Length"), std::to_string(text.size()));
    EXPECT_EQ(big->get_header_value_count("Content-Encoding"), 1u);
    EXPECT_EQ(big->get_header_value("Content-Encoding"), "none");
    server.stop();
}

TEST_F(ResourceHandlerTest, InProcessCallsSetConnectionDefaultsAndFaults) {
    httplib::Headers seen;
    router->handle("/echo", [&](httplib::Request& req, httplib::Response& res) {
        seen = req.headers;
        res.set_content("ok", "text/plain");
    });
    router->handle("/fault", [](httplib::Request&, httplib::Response&) { throw std::runtime_error("boom"); });
    // Leaves the origin out of account and hands back the fixture's router, so the host and port
    // in the URLs below need no listening server.
    auto routerFor = [&](const std::string&) { return router; };
    auto value = [&](const char* name) {
        auto it = seen.find(name);
        return it == seen.end() ? std::string("<none>") : it->second;
    };

    // "Set-Connection" is how a caller asks for the Connection header. The value "Close" is taken
    // in any case, arrives as "close", and the helper header is removed. Empty method, body and
    // remaining headers leave room for the defaults.
    worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5/echo", "", "", R"({"Set-Connection":"Close"})", false);
    EXPECT_EQ(value("Connection"), "close");
    EXPECT_EQ(value("Set-Connection"), "<none>");
    EXPECT_EQ(value("Accept"), "*/*");
    EXPECT_EQ(value("User-Agent"),
              "Mozilla/5.0 (Norbit) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/83.0.4103.116 Safari/537.36");
    EXPECT_EQ(value("Host"), "127.0.0.1:5");
    EXPECT_EQ(value("Content-Length"), "<none>");

    worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5/echo", "PUT", "q=1", "", false);
    EXPECT_EQ(value("Content-Length"), "3");

    // "keep" is not a value that is turned into Connection, so the header passes through as it is.
    // Values given by the caller win over the defaults, whatever the case of their names.
    worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5/echo", "GET", "",
                        R"({"Set-Connection":"keep","accept":"text/html","user-agent":"UA/1"})", false);
    EXPECT_EQ(value("Set-Connection"), "keep");
    EXPECT_EQ(value("Connection"), "<none>");
    EXPECT_EQ(value("Accept"), "text/html");
    EXPECT_EQ(value("User-Agent"), "UA/1");

    // An exception from a handler must not reach the caller. It becomes a 500 with a fixed text,
    // and the message "boom" stays out of the body.
    auto fault = worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5/fault", "", "", "", false);
    EXPECT_EQ(ByteToStr(fault.GetBody()), "Norbit:panic error!");
    EXPECT_EQ(fault.GetCode(), "500");
}

TEST_F(ResourceHandlerTest, TheInProcessTraceHoldsNoTokenSecureValueOrBody) {
    worker::Runtime::Get().setOpenLog(true);
    auto routerFor = [&](const std::string&) { return router; };
    // The token appears twice, in its own header and inside the User-Agent text, and
    // "authorization" is in lower case. Masking by exact header name alone would let some of these
    // values through.
    std::string hdr = R"({"X-AuthToken-Local":")" + token() + R"(","authorization":"Bearer sekrit-1","User-Agent":)" +
                      R"("web X-AuthToken-Local/)" + token() + R"( stage-type/web","X-Other":"plain"})";
    worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5/x.html", "GET", "b=1", hdr, false);
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Trace, "Receive :url:zevhttp://127.0.0.1:5/x.html,method:GET,body:3 "
                                                       "bytes,header:{\"X-AuthToken-Local\":\"******\""));
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Trace, "\"X-Other\":\"plain\""));

    // A secure value set through the script API: the trace names the query items, not their values.
    worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5/__jsapi/secureSetString?key=pin&value=value-7731", "GET", "",
                        hdr, false);
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Trace,
                              "Receive :url:zevhttp://127.0.0.1:5/__jsapi/secureSetString?key&value,"));

    // A page's POST, with its body in "PostBody" as the injected hook sends it, forwarded to the server.
    const std::string enc = workertest::encryptResource("posted");
    addScripted("api/submit", enc, zevtest::Answer{200, enc, "application/octet-stream", {}});
    repo->changeList.insert("api/submit");
    // The body is sent percent-encoded inside a header of a GET call. The server must receive it
    // decoded as "card=body-5521", whose 5 + 9 = 14 characters are the 14 bytes named in the
    // trace.
    std::string post = R"({"X-AuthToken-Local":")" + token() + R"(","PostBody":"card%3Dbody-5521"})";
    worker::ApiResponse answer =
        worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5/api/submit", "GET", "", post, false);
    EXPECT_EQ(worker::ByteToStr(answer.GetBody()), "posted");
    // One request in all: the two earlier calls were answered without going to the server.
    ASSERT_EQ(remote.requests().size(), 1u);
    EXPECT_EQ(remote.requests().at(0).body, "card=body-5521");
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Trace, "Request-body: 14 bytes"));
    EXPECT_TRUE(logs->hasPart(worker::LogLevel::Trace, "[body: 14 bytes]"));

    std::string all = logs->all();
    // The search runs over the log of the whole test, so it covers the three calls and the dumps
    // of the forwarded request together.
    for (const std::string& secret :
         {token(), std::string("sekrit-1"), std::string("value-7731"), std::string("body-5521")}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

TEST(ServeWaitTest, WhatIsThereIsTakenWithoutATick) {
    auto clock = std::make_shared<zevtest::VirtualClock>();
    // The runtime is given the virtual clock before anything waits, so the times measured here do
    // not depend on the machine's speed.
    worker::Runtime::ResetForTest(clock);
    const auto start = clock->Now();
    EXPECT_TRUE(worker::pollFor([] { return true; }, std::chrono::seconds(1)));
    worker::Proxy proxy("app", "http://127.0.0.1:9/", {});
    // A router is enough for waitRouter. The second argument, null here, does not hold it up.
    proxy.setServing(std::make_shared<worker::ProxyRouter>(), nullptr);
    EXPECT_NE(proxy.waitRouter(), nullptr);
    // The clock has not moved, so neither the poll nor the router wait slept before taking its
    // first look.
    EXPECT_EQ(clock->Now(), start);

    // What never comes is given up after the bound, on the runtime clock.
    clock->SetAutoAdvance(true);
    worker::Proxy idle("app", "http://127.0.0.1:9/", {});
    EXPECT_EQ(idle.waitRouter(), nullptr);
    EXPECT_GE(clock->Now() - start, worker::kServeWait);
    int looks = 0;
    // The condition is false on the first two looks and true on the third, so polling has to
    // repeat after a wait and stop as soon as it succeeds.
    EXPECT_TRUE(worker::pollFor([&] { return ++looks == 3; }, std::chrono::seconds(1)));
    // Takes the virtual clock out of the runtime again, so that later tests do not run on it.
    worker::Runtime::ResetForTest();
}

} // namespace
