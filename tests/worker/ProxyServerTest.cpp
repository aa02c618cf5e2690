// The repository proxies: router path cleaning and longest-pattern routing, the loopback server
// (status probe, token check, a taken port), the resource handler's cache / bundle / remote paths
// with decryption and page-script injection, its error pages, and the in-process resource API.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/support/worker/ProxyProbe.h"
#include "tests/worker/ProxyFixture.h"
#include "worker/base/Codec.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/logfile/localLogWriter.h"
#include "worker/proxy/ProxyServer.h"

namespace {

using worker::Bytes;
using workertest::ProxyTest;

// Gives a test the stored form of a text without registering it, for cases that place the bytes in
// the cache or the bundle themselves.
std::string encrypt(const std::string& plain) {
    return workertest::encryptResource(plain);
}

// A pattern ending in a slash matches everything below it, one without matches that path alone:
// "/Norbit/getServerStatus/x" therefore falls back to "/". A path that cleaning changes is
// redirected instead of handled, and "/__jsapi" is sent on to "/__jsapi/" because just the slash
// form is registered. A trailing slash survives cleaning, so "/a/" reaches the root handler.
TEST(ProxyRouterTest, CleansPathsAndRoutesByLongestPattern) {
    worker::ProxyRouter router;
    std::string hit;
    router.handle("/", [&](httplib::Request&, httplib::Response&) { hit = "root"; });
    router.handle("/__jsapi/", [&](httplib::Request&, httplib::Response&) { hit = "api"; });
    router.handle("/Norbit/getServerStatus", [&](httplib::Request&, httplib::Response&) { hit = "status"; });
    struct Case {
        std::string path;
        int status;
        std::string location;
        std::string hit;
    } cases[] = {
        {"/a/b.html", -1, "", "root"},
        {"/__jsapi/x", -1, "", "api"},
        {"/Norbit/getServerStatus", -1, "", "status"},
        {"/Norbit/getServerStatus/x", -1, "", "root"},
        {"/__jsapi", 301, "/__jsapi/", ""},
        {"//a//b", 301, "/a/b", ""},
        {"/a/./b/../c", 301, "/a/c", ""},
        {"/a/", -1, "", "root"},
    };
    for (const auto& c : cases) {
        // Cleared per case, so that an empty value after a redirect proves no handler ran as well.
        hit.clear();
        httplib::Request req;
        req.path = c.path;
        req.target = c.path;
        httplib::Response res;
        // The handlers here set no status, so -1 still standing after serve means the router added
        // no answer of its own.
        res.status = -1;
        router.serve(req, res);
        EXPECT_EQ(res.status, c.status) << c.path;
        EXPECT_EQ(res.get_header_value("Location"), c.location) << c.path;
        EXPECT_EQ(hit, c.hit) << c.path;
    }
}

TEST_F(ProxyTest, LoopbackServerProbesTokenAndMovesPastATakenPort) {
    httplib::Server blocker;
    // The port is held but nothing serves requests on it, so the server has to move on and a probe
    // of this port has to fail.
    int taken = blocker.bind_to_any_port("127.0.0.1");
    worker::ProxyServer server(router);
    int fresh = 0;
    // The chooser counts its calls and returns 0. The count staying 0 shows that the server got
    // past the taken port by trying higher ones, without asking for a fresh port.
    int bound = server.start(taken, [&] { return ++fresh, 0; });
    ASSERT_GT(bound, taken);
    EXPECT_EQ(fresh, 0);
    EXPECT_TRUE(workertest::ProbeUntilAlive("127.0.0.1:" + std::to_string(bound)));
    EXPECT_FALSE(worker::probeServer("127.0.0.1:" + std::to_string(taken)));

    httplib::Client client("127.0.0.1", bound);
    // Without the token header the answer is a bare 400. The favicon request below gets the same,
    // so the token check comes before any special path.
    auto res = client.Get("/pages/a.html");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "");
    auto fav = client.Get("/favicon.ico");
    ASSERT_TRUE(fav);
    EXPECT_EQ(fav->status, 400);

    addResource("pages/a.html", "<html><body><script>x()</script></body></html>");
    httplib::Headers h{{"X-AuthToken-Local", worker::Runtime::Get().localTokens()->Current()}};
    auto page = client.Get("/pages/a.html", h);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The context script lands directly before the page's first script tag, so it loads ahead of
    // the page's own code.
    EXPECT_EQ(page->body, "<html><body><script type=\"text/javascript\" src=\"/__jsassets/context.js\"></script>"
                          "<script>x()</script></body></html>");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    server.stop();
}

// A start port of 65536 lies outside the 16-bit range, so no bind on it or above it can succeed
// and the chooser's port has to be the one returned.
TEST_F(ProxyTest, PortRetriesAreBoundedThenAFreshPortIsTaken) {
    int fresh = worker::GetFreePort();
    worker::ProxyServer server(router);
    // 65535 is the last port: a taken one there goes straight to the chooser.
    int bound = server.start(65536, [&] { return fresh; });
    EXPECT_EQ(bound, fresh);
    server.stop();
}

TEST_F(ProxyTest, TakenPortsAreTriedOnlyAsOftenAsAllowed) {
    // Three taken ports in a row, held by plain sockets; two tries move on once, then the chooser.
    std::vector<httplib::Server> holders(3);
    int first = 0;
    // Three neighbouring free ports can't be asked for directly, so a free port is taken as the
    // start of a run and the next two are tried. Twenty attempts bound the search, and first stays
    // 0 if none works out.
    for (int attempt = 0; attempt < 20 && first == 0; ++attempt) {
        int p = worker::GetFreePort();
        // The run needs p, p + 1 and p + 2, so the highest usable start is 65533.
        bool all = p > 0 && p + 2 <= 65535;
        // The loop ends at the first port that can't be bound, since all is part of its condition.
        for (int i = 0; all && i < 3; ++i) {
            all = holders[i].bind_to_port("127.0.0.1", p + i);
        }
        if (all) {
            first = p;
        } else {
            // A run that broke off is given up, and the next attempt begins with three unbound
            // servers.
            holders = std::vector<httplib::Server>(3);
        }
    }
    ASSERT_NE(first, 0);
    int fresh = worker::GetFreePort();
    std::vector<int> moved;
    worker::ProxyServer server(router);
    // listenAndServe blocks until stop is called, so it runs on its own thread while the test
    // probes it.
    std::thread serving([&] {
        server.listenAndServe(
            first, 2, [&] { return fresh; }, [&](int p) { moved.push_back(p); });
    });
    // Waiting for the probe makes sure the server has reached its final port before stop is
    // called.
    EXPECT_TRUE(workertest::ProbeUntilAlive("127.0.0.1:" + std::to_string(fresh)));
    server.stop();
    // The join has to come before moved is read: the serving thread fills that vector without a
    // lock.
    serving.join();
    // The start port itself isn't reported, just the ports moved to. With two tries allowed, first
    // and first + 1 are used up and the chooser follows; a third try would have put first + 2 in
    // this list.
    EXPECT_EQ(moved, (std::vector<int>{first + 1, fresh}));
}

// addResource returns the encrypted bytes, which are also what the cache file holds. The fetches
// counter tells where an answer came from: unchanged means that the remote wasn't asked.
TEST_F(ProxyTest, CacheMissThenHitAndAShortCacheFileIsFetchedAgain) {
    std::string enc = addResource("js/app.js", "console.log(1)");
    auto first = get("/js/app.js");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "console.log(1)");
    EXPECT_EQ(first.header("Content-Encoding"), "none");
    EXPECT_EQ(fetches, 1);
    auto cached = dir.path() / "cache" / "js/app.js.c";
    ASSERT_TRUE(std::filesystem::exists(cached));

    auto second = get("/js/app.js");
    EXPECT_EQ(second.body, "console.log(1)");
    EXPECT_EQ(fetches, 1);

    // One byte short no longer fits the size in the repository entry, so the file is replaced by a
    // new fetch instead of being decrypted.
    dir.write("cache/js/app.js.c", enc.substr(0, enc.size() - 1));
    auto third = get("/js/app.js");
    EXPECT_EQ(third.body, "console.log(1)");
    EXPECT_EQ(fetches, 2);
    // The refetch also has to repair the file on disk, otherwise later requests would go to the
    // remote again.
    EXPECT_EQ(std::filesystem::file_size(cached), enc.size());
}

TEST_F(ProxyTest, OpenedCacheFilesAreKeptOnlyWhileTheyStayTheSame) {
    std::string enc = addResource("js/app.js", "console.log(1)");
    EXPECT_EQ(get("/js/app.js").body, "console.log(1)");
    EXPECT_EQ(get("/js/app.js").body, "console.log(1)");
    // The same length, other bytes: the file is opened again, not answered from memory.
    std::string other = encrypt("console.log(2)");
    // Equal sizes matter here: with a different length the size check alone would reject the file,
    // and the test would say nothing about noticing changed bytes.
    ASSERT_EQ(other.size(), enc.size());
    dir.write("cache/js/app.js.c", other);
    EXPECT_EQ(get("/js/app.js").body, "console.log(2)");
    // The kept bytes go out on the socket as they are, framed by their own length.
    worker::ProxyServer server(router);
    int port = server.start(worker::GetFreePort(), nullptr);
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    // Asked twice, so that a repeated answer is checked for the same framing as the first. The
    // length of 14 is that of the decrypted "console.log(2)", not of the encrypted file.
    for (int i = 0; i < 2; ++i) {
        auto res = client.Get("/js/app.js", httplib::Headers{{"X-AuthToken-Local", token()}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "console.log(2)");
        EXPECT_EQ(res->get_header_value("Content-Length"), "14");
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    }
    server.stop();
    // A new descriptor that the unchanged file does not match: fetched again, not taken from memory.
    repo->entries["js/app.js"].hash = std::string(64, '0');
    get("/js/app.js");
    // One fetch filled the cache at the start and one followed the hash mismatch. The swapped file
    // in between was served without a fetch, because its entry had no hash to compare with.
    EXPECT_EQ(fetches, 2);
    // The hash is cleared again so that the next fetch can be put down to the removed file and not
    // to another mismatch.
    repo->entries["js/app.js"].hash.clear();
    // A file that is gone is fetched again.
    std::filesystem::remove(dir.path() / "cache" / "js/app.js.c");
    // The remote still holds the first version, so the body goes back from 2 to 1.
    EXPECT_EQ(get("/js/app.js").body, "console.log(1)");
    EXPECT_EQ(fetches, 3);
}

// Being allowed and being trusted are separate: an allowed host may be fetched from, but the
// session token is sent just to a trusted one.
TEST_F(ProxyTest, SessionTokenGoesOnlyToTrustedHosts) {
    settings.sessionToken = "sess";
    addResource("js/a.js", "a");
    get("/js/a.js");
    using H = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(lastHeaders, (H{{"Authorization", "Bearer sess"}}));
    // The same remote named by a host outside the trusted table gets nothing.
    settings.targetUrl = "http://localhost:" + std::to_string(remote.port()) + "/repo/";
    // Without this entry the fetch could be refused outright, and empty headers would then prove
    // nothing about the token.
    settings.allowedHosts = {"localhost"};
    // A second resource is needed because js/a.js is cached by now and would cause no request to
    // the remote.
    addResource("js/b.js", "b");
    get("/js/b.js");
    EXPECT_TRUE(lastHeaders.empty());
}

TEST_F(ProxyTest, BundleHitWithoutCacheFile) {
    std::string enc = encrypt("body{}");
    // The entry's size counts the encrypted bytes, as they lie in the bundle, not the six
    // characters of the style sheet.
    repo->entries["css/a.css"] = {"css/a.css.c", static_cast<std::int64_t>(enc.size())};
    dir.write("bundle/assets/app/css/a.css.c", enc);
    auto res = get("/css/a.css");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "body{}");
    EXPECT_EQ(res.header("Content-Type"), "text/css; charset=utf-8");
    // No fetch took place, so the bundle was enough even though the cache holds no copy.
    EXPECT_EQ(fetches, 0);
}

TEST_F(ProxyTest, ErrorAnswers) {
    repo->entries["pages/gone.html"] = {"pages/gone.html.c", 10};
    // When the remote does answer, its status and headers are passed on, unlike the send failure
    // further down, which gets a page made here.
    remote.answer("GET", "/repo/pages/gone.html", zevtest::Answer{404, "nope", "text/plain", {{"X-Remote", "1"}}});
    auto gone = get("/pages/gone.html");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.header("X-Remote"), "1");

    // None of these paths has a repository entry, so the path alone decides the form of the
    // answer: a page gets the HTML error page, a plain script an empty body, and a ".vell.js"-like
    // path such as "/dist/vell.js" a status of 200 with its own error page.
    struct Case {
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"/pages/x.html", 404, worker::errorHtmlPage()},
        {"/js/x.js", 404, ""},
        {"/dist/vell.js", 200, worker::errorVellPage()},
        {"/a/favicon.ico", 404, "No favicon"},
    };
    for (const auto& c : cases) {
        auto res = get(c.path);
        EXPECT_EQ(res.status, c.status) << c.path;
        EXPECT_EQ(res.body, c.body) << c.path;
    }
    // Without a token the answer is 400 with an empty body, not the 404 page the same path gave
    // above, so the token is checked before the lookup.
    EXPECT_EQ(get("/pages/x.html", false).status, 400);
    EXPECT_EQ(get("/pages/x.html", false).body, "");

    // A send failure answers with the error page of the stage type.
    repo->entries["pages/down.html"] = {"pages/down.html.c", 10};
    repo->entries["dist/down.vell.js"] = {"dist/down.vell.js.c", 10};
    remote.stop();
    auto web = get("/pages/down.html", true, "web");
    EXPECT_EQ(web.status, 404);
    EXPECT_EQ(web.body, worker::errorHtmlPage());
    auto vell = get("/dist/down.vell.js", true, "vell");
    // The vell error page goes out with status 200, so callers can't tell the failure from the
    // status and have to look at the body.
    EXPECT_EQ(vell.status, 200);
    EXPECT_EQ(vell.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(vell.body, worker::errorVellPage());

    // Having no repository at all is a state the handler must survive: it answers with the HTML
    // error page.
    repo = nullptr;
    auto removed = get("/pages/a.html");
    EXPECT_EQ(removed.status, 404);
    EXPECT_EQ(removed.body, worker::errorHtmlPage());
}

TEST_F(ProxyTest, UndecryptableBytesAreNeverServed) {
    settings.rules.alg = "sm4";
    settings.rules.key = Bytes(16, 1);
    // 32 bytes make two SM4 blocks, so the length passes and the fault shows up in the padding
    // check.
    std::string junk(32, 'x'); // whole blocks, bad padding
    repo->entries["js/bad.js"] = {"js/bad.js.c", 32};
    remote.answer("GET", "/repo/js/bad.js", zevtest::Answer{200, junk, "application/octet-stream", {}});
    auto res = get("/js/bad.js");
    EXPECT_NE(res.body, junk);
    // Looking for a short run as well catches raw bytes that are cut or wrapped in another page.
    EXPECT_EQ(res.body.find("xxxx"), std::string::npos);
}

// Two kinds of decryption failure are told apart. Bad file contents are cured by fetching again,
// while a bad key would fail on new bytes too, so the cached file stays and the remote is left
// alone.
TEST_F(ProxyTest, CacheFileIsKeptOnAKeyErrorAndDroppedOnAFileFault) {
    settings.rules.alg = "sm4";
    settings.rules.key = Bytes(16, 1);
    std::string good =
        worker::ByteToStr(worker::Encrypter("sm4", settings.rules.key, worker::StrToByte("abcdefghijklmnop")));
    // The same size as the good file, so the size check passes and decryption is what finds the
    // fault.
    std::string bad(good.size(), 'x'); // whole blocks, bad padding
    repo->entries["js/c.js"] = {"js/c.js.c", static_cast<std::int64_t>(good.size())};
    remote.answer("GET", "/repo/js/c.js", zevtest::Answer{200, good, "application/octet-stream", {}});
    dir.write("cache/js/c.js.c", bad);
    EXPECT_EQ(get("/js/c.js").body, "abcdefghijklmnop");
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(dir.read("cache/js/c.js.c"), good);

    // SM4 takes a 16-byte key, so five bytes fail whatever the file contains.
    settings.rules.key = Bytes(5, 1); // a configuration fault
    auto res = get("/js/c.js");
    EXPECT_NE(res.status, 200);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(dir.read("cache/js/c.js.c"), good);
}

// Insertion depends on the name and the content: the path must end in .html or .htm and the text
// must contain an html tag. The script goes before the first script tag; without one it goes
// before every closing body tag, which is why the .htm case shows it twice.
TEST(ResourceInjectionTest, Table) {
    const std::string ctx = "<script type=\"text/javascript\" src=\"/__jsassets/context.js\"></script>";
    struct Case {
        std::string path;
        std::string in;
        std::string out;
    } cases[] = {
        {"a.html", "<html><script>1</script><script>2</script>",
         "<html>" + ctx + "<script>1</script><script>2</script>"},
        {"a.htm", "<html><body></body></body>", "<html><body>" + ctx + "</body>" + ctx + "</body>"},
        {"a.html", "<body></body>", "<body></body>"},
        {"a", "<html><script>", "<html><script>"},
        {"a.js", "<html><script>", "<html><script>"},
    };
    for (const auto& c : cases) {
        Bytes out = worker::injection(c.path, Bytes(c.in.begin(), c.in.end()), true);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.path << " " << c.in;
    }
    std::string page = "<html><script>";
    // With false as the last argument more is inserted than the context script. The order counts:
    // the xhook library comes first, then the code that mentions PostBody, then context.js.
    Bytes off = worker::injection("a.html", Bytes(page.begin(), page.end()), false);
    std::string text(off.begin(), off.end());
    EXPECT_LT(text.find("xhook.min.js"), text.find("PostBody"));
    EXPECT_LT(text.find("PostBody"), text.find("context.js"));
}

// The results are 1 for loopback or a trusted entry, 2 for a host let through by the allowed list
// or by that list being empty, and 0 for a refusal. A trusted match wins even if the allowed list
// names other hosts.
TEST(HostAllowedTest, DecidedOnTheParsedUrl) {
    // A bare host covers its subdomains at a dot, so "nottrusted.example" doesn't match. An entry
    // with a scheme also fixes the scheme, port and path, and the path matches by whole segments:
    // "/v1" covers "/v1/users" but not "/v10/users".
    std::vector<std::string> trusted{"trusted.example", "https://api.example:8443/v1"};
    struct Case {
        std::string url;
        std::vector<std::string> allowed;
        int want;
    } cases[] = {
        {"http://127.0.0.1:9/x", {"a.example"}, 1},
        {"https://evil.example/?x=//127.0.0.1:1", {}, 2},
        {"https://evil.example/?x=//127.0.0.1:1", {"a.example"}, 0},
        {"https://trusted.example/x", {}, 1},
        {"https://cdn.trusted.example/x", {}, 1},
        {"https://nottrusted.example/x", {}, 2},
        {"https://trusted.example.evil.com/x", {"a.example"}, 0},
        {"https://api.example:8443/v1/users", {}, 1},
        {"https://api.example:8443/v1", {}, 1},
        {"https://api.example:8443/v10/users", {}, 2},
        {"https://api.example:8443/v2", {}, 2},
        {"http://api.example:8443/v1", {}, 2},
        {"https://a.example/x", {"a.example"}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(worker::isHostAllowed(c.url, trusted, c.allowed), c.want) << c.url;
    }
}

// An empty include list admits every path, otherwise one include must match, and an exclude wins
// over an include. A rule that isn't a valid expression, like "(", refuses the path and logs an
// error.
TEST(CacheRulesTest, IncludesExcludesAndBrokenRules) {
    // The capture is set up before the first rule runs, so the error from the broken one is
    // recorded.
    zevtest::LogCapture logs;
    struct Case {
        std::vector<std::string> inc, exc;
        std::string path;
        bool want;
    } cases[] = {
        {{}, {}, "a/b.css", true},
        {{"\\.js$"}, {}, "a/b.js", true},
        {{"\\.js$"}, {}, "a/b.css", false},
        {{"\\.js$"}, {"vendor/"}, "vendor/b.js", false},
        {{}, {"vendor/"}, "vendor/b.css", false},
        {{"("}, {}, "a.js", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(worker::ruleAllows(c.path, c.inc, c.exc, "Cache"), c.want) << c.path;
    }
    bool logged = false;
    for (const auto& m : logs.messages(worker::LogLevel::Error)) {
        logged = logged || m.find("ERROR: Cache include rule failed: (") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST_F(ProxyTest, ResourceApiServesTheInProcessForms) {
    addResource("x.html", "<html><body>x</body></html>");
    std::string token = worker::Runtime::Get().localTokens()->Current();
    std::string hdr = "{\"X-AuthToken-Local\":\"" + token + "\"}";
    std::string askedPort;
    // Stands in for the lookup from port to router and notes the port that ResourceApi took out of
    // the URL.
    auto routerFor = [&](const std::string& port) {
        askedPort = port;
        return router;
    };
    auto page = worker::ResourceApi(routerFor, "unsafe:zevhttps://127.0.0.1:5123/x.html", "", "", hdr, false);
    EXPECT_EQ(askedPort, "5123");
    EXPECT_EQ(page.GetCode(), "200");
    EXPECT_NE(page.GetBody().size(), 0u);
    EXPECT_EQ(page.HeaderGet("Cache-Control"), "no-store");

    std::string method, body;
    // Starts as true so that false at the end proves both that the handler ran and that the header
    // was gone.
    bool sawPostBody = true;
    router->handle("/post", [&](httplib::Request& req, httplib::Response& res) {
        method = req.method;
        body = req.body;
        sawPostBody = req.has_header("PostBody");
        res.set_content("ok", "text/plain");
    });
    // The PostBody header carries a percent-encoded body: "a%3D1%26b%3D2" arrives as "a=1&b=2".
    // Its presence turns the request into a POST, although GET is passed in, and it is removed
    // before the handler sees the request.
    std::string postHdr = "{\"PostBody\":\"a%3D1%26b%3D2\",\"Set-Connection\":\"close\"}";
    auto post = worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5123/post", "GET", "", postHdr, false);
    EXPECT_EQ(post.GetCode(), "200");
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(body, "a=1&b=2");
    EXPECT_FALSE(sawPostBody);

    // A URL that ends after the port has an empty path, which the router cleans with a redirect.
    EXPECT_EQ(worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5123", "", "", hdr, false).GetCode(), "301");
    // An empty header text counts as no headers, so the request gets as far as the token check and
    // ends in 400. Text that isn't valid JSON ends in 500 below.
    auto noToken = worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5123/x.html", "", "", "", false);
    EXPECT_EQ(noToken.GetCode(), "400");
    auto badJson = worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5123/x.html", "", "", "{nope", false);
    EXPECT_EQ(badJson.GetCode(), "500");
    EXPECT_NE(badJson.GetBody().size(), 0u);
    auto badEscape =
        worker::ResourceApi(routerFor, "zevhttp://127.0.0.1:5123/post", "", "", "{\"PostBody\":\"%zz\"}", false);
    EXPECT_EQ(badEscape.GetCode(), "500");
    // A null router means that no repository serves the port; the caller then gets a fixed text as
    // the body.
    auto noRepo =
        worker::ResourceApi([](const std::string&) { return nullptr; }, "zevhttp://127.0.0.1:1/x", "", "", hdr, false);
    EXPECT_EQ(worker::ByteToStr(noRepo.GetBody()), "Norbit:panic error!");
}

// Hands every record to the log file and keeps it, in the order they came.
class KeptRecords : public worker::LogSink {
public:
    explicit KeptRecords(std::shared_ptr<worker::localLogWriter> file) : file_(std::move(file)) {}
    void Write(worker::LogLevel level, std::string_view record) override {
        // The lock covers both the append and the file write. If it were released in between, two
        // threads could reach the file in another order than records_, and the exact comparison in
        // the test below would fail.
        std::lock_guard lock(mutex_);
        records_.emplace_back(record);
        file_->Write(level, record);
    }
    // Returns a copy made under the lock, so a test can walk through it while requests are still
    // logging.
    std::vector<std::string> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::shared_ptr<worker::localLogWriter> file_;
    std::mutex mutex_;
    std::vector<std::string> records_;
};

// The line of a record as each was once written on its own: its envelope's hex and a newline.
std::string ownLine(const std::string& record) {
    // Comparing with the file works because the same key and record give the same envelope bytes
    // on every call.
    return worker::HexEncode(worker::encrypterAESCFB(worker::WorkerDefaultKey(), worker::StrToByte(record)).value) +
           "\n";
}

// Each line keeps its newline, and a tail without one is dropped: "a\nb\nc" gives "a\n" and "b\n".
// A torn last line would thus show up as a line too few.
std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(bytes.substr(start, end + 1 - start));
    }
    return lines;
}

TEST_F(ProxyTest, ServedRequestsLogTheLinesTheirRecordsHaveAlone) {
    const std::filesystem::path file = dir.path() / "20240501.dat";
    auto kept = std::make_shared<KeptRecords>(std::make_shared<worker::localLogWriter>(file.string()));
    // Installed before the server starts, so that its records reach the file and the kept list
    // alike.
    worker::Runtime::Get().loggers().SetAllOutputs(kept);
    addResource("js/app.js", "console.log(1)");
    addResource("index.html", "<html><head><script src=a.js></script></head><body></body></html>");
    worker::ProxyServer server(router);
    int port = server.start(worker::GetFreePort(), nullptr);
    ASSERT_GT(port, 0);
    // The this-> is needed because the new variable hides the fixture's token() from its own
    // initializer on.
    const httplib::Headers token{{"X-AuthToken-Local", this->token()}};

    // One request after the other: the file holds exactly the records' own lines, in order.
    httplib::Client client("127.0.0.1", port);
    // The steps mix first and repeated answers, an unknown path, a request without a token and a
    // redirect, so that different log paths are covered. The client doesn't follow redirects by
    // default, so the 301 is what it returns.
    struct Step {
        const char* path;
        bool token;
        int status;
    } script[] = {
        {"/js/app.js", true, 200},   {"/js/app.js", true, 200},      {"/index.html", true, 200},
        {"/js/app.js", true, 200},   {"/missing.js", true, 404},     {"/js/app.js", false, 400},
        {"/favicon.ico", true, 404}, {"/a/../js/app.js", true, 301}, {"/index.html", true, 200},
    };
    for (const Step& step : script) {
        auto res = client.Get(step.path, step.token ? token : httplib::Headers{});
        ASSERT_TRUE(res) << step.path;
        EXPECT_EQ(res->status, step.status) << step.path;
    }
    std::vector<std::string> records = kept->records();
    // There must be more records than requests, which guards against comparing an empty file with
    // an empty list.
    ASSERT_GT(records.size(), std::size(script));
    std::string expected;
    for (const auto& record : records) {
        expected += ownLine(record);
    }
    EXPECT_EQ(dir.read("20240501.dat"), expected);

    // Pages asking at once: the same lines, each whole, in whatever order the requests ran.
    std::vector<std::thread> pages;
    for (int p = 0; p < 8; ++p) {
        pages.emplace_back([&] {
            // Every thread has its own client and so its own connection, which lets the server
            // work on requests in parallel. Together they send 8 * 25 = 200 requests, a fifth of
            // them for the page.
            httplib::Client page("127.0.0.1", port);
            for (int i = 0; i < 25; ++i) {
                auto res = page.Get(i % 5 == 0 ? "/index.html" : "/js/app.js", token);
                EXPECT_TRUE(res && res->status == 200);
            }
        });
    }
    for (auto& t : pages) {
        t.join();
    }
    // Stopped before the records and the file are read, so that neither grows between the two
    // reads.
    server.stop();
    std::vector<std::string> want;
    for (const auto& record : kept->records()) {
        want.push_back(ownLine(record));
    }
    std::vector<std::string> got = linesOf(dir.read("20240501.dat"));
    // Both lists hold the records since the start of the test. Sorting removes the order but keeps
    // duplicates, so a lost, doubled or mixed-up line still makes them differ.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

} // namespace
