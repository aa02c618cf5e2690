// Host-initiated requests: forwarding, multipart forms, the process-wide time-out text, in-process
// serving of 127.0.0.1 URLs, and the ApiResponse the host reads.
#include "worker/http/Request.h"

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Task.h"
#include "worker/http/Clients.h"
#include "worker/http/Delegation.h"
#include "worker/http/HostMap.h"
#include "worker/http/RepoPorts.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

// Runs a real ServiceWorker over an in-memory secure store and a fake central configuration that
// holds the repository "main". The cache lies in the test's temporary folder, so uploads can be
// inspected on disk, and /form answers with the form parts it received.
class HostRequestTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        Runtime::ResetForTest();
        Clients::ResetForTest();
        resetHostMapForTest();
        WorkerParts parts;
        // Both factories hand out the fixture's own objects, which lets a test change the
        // configuration after the worker exists, as the local-URL test does with a second
        // repository.
        parts.newSecureStore = [this](ServiceWorker&) { return secure_; };
        parts.newCentral = [this](ServiceWorker&) { return central_; };
        Runtime::Get().setParts(parts);
        central_->addRepo("main", 1);
        // Parts and CacheDir are in place before the worker is created; uploads then land in the
        // "upload" folder below that cache.
        auto env = NewEnviron(nullptr);
        env->SetEnv("CacheDir", tmp_.str() + "cache");
        sw_ = NewServiceWorker(env);
        server_.handle("*", "/form", [this](const httplib::Request& req, httplib::Response& res) {
            std::string seen;
            // The library keeps the parts in a multimap, so the echoed text is in order of name,
            // not in the order sent. A plain field has no file name and shows as "kind=:photo".
            for (const auto& [name, file] : req.files) {
                seen += name + "=" + file.filename + ":" + file.content + ";";
            }
            res.set_content(seen, "text/plain");
            // A value other than the "no-store" that answers get by default, so that a test can
            // tell whether the server's own header survived.
            res.set_header("Cache-Control", "max-age=60");
            res.set_header("Connection", "close");
            (void)this;
        });
        server_.start();
    }
    void TearDown() override {
        // The in-process handler goes first, as it may hold references to locals of a test that
        // has ended. Background tasks are then awaited before the clients and the runtime they
        // could use are reset.
        setLocalServe(nullptr);
        WaitForTasks();
        Clients::ResetForTest();
        resetHostMapForTest();
        Runtime::ResetForTest();
    }

    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
    std::shared_ptr<workertest::FakeCentral> central_ = std::make_shared<workertest::FakeCentral>();
    std::shared_ptr<ServiceWorker> sw_;
    zevtest::LoopbackServer server_;
};

TEST_F(HostRequestTest, FormsGoOutAsMultipartAndTheirFilesAreRemoved) {
    // "localhost" reaches the loopback server without the in-process path that 127.0.0.1 takes.
    auto req = NewRequest(sw_, "http://localhost:" + std::to_string(server_.port()) + "/form", "POST");
    req->WriteField("kind", "photo");
    // An empty field name is replaced by a numbered one, so the first two files become file1 and
    // file2, while the third keeps "named".
    ASSERT_TRUE(req->WriteFormFile("", "../../a.jpg", StrToByte("AAA")).IsNil());
    ASSERT_TRUE(req->WriteFormFile("", "b.jpg", StrToByte("BBB")).IsNil());
    ASSERT_TRUE(req->WriteFormFile("named", "c.txt", StrToByte("CCC")).IsNil());
    // The base name only: the file stays inside the upload folder.
    EXPECT_TRUE(fs::exists(tmp_ / "cache" / "upload" / "a.jpg"));
    // The app user's alone, and nothing but the finished files in the folder.
    EXPECT_EQ(fs::status(tmp_ / "cache" / "upload" / "a.jpg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "cache" / "upload"), fs::directory_iterator()), 3);
    // Once form parts were written, the form is the body and the argument is ignored; the recorded
    // request is searched for it below.
    ApiResponse r = req->Send(StrToByte("ignored body"));
    EXPECT_EQ(r.GetCode(), "200");
    // The answer's own Cache-Control stays.
    EXPECT_EQ(r.HeaderGet("cache-control"), "max-age=60");
    // The part still carries the file name as the caller gave it, "../../a.jpg", although the copy
    // on disk is just a.jpg.
    EXPECT_EQ(r.String(), "file1=../../a.jpg:AAA;file2=b.jpg:BBB;kind=:photo;named=c.txt:CCC;");
    // Reading the body does not use it up: a second call returns the same bytes.
    EXPECT_EQ(r.GetBody(), r.GetBody());
    // Sending removes the stored files but leaves the folder itself, which is_empty needs to
    // exist.
    EXPECT_TRUE(fs::is_empty(tmp_ / "cache" / "upload"));
    auto recorded = server_.requests().back();
    EXPECT_EQ(recorded.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(recorded.header("User-Agent"), retry::kDefaultUserAgent);
    EXPECT_EQ(recorded.body.find("ignored body"), std::string::npos);
    // ".." leaves no usable base name, so the call reports an error instead of writing a file.
    EXPECT_FALSE(req->WriteFormFile("", "..", StrToByte("x")).IsNil());
}

TEST_F(HostRequestTest, FailedForwardingIsA500WithTheErrorText) {
    auto req = NewRequest(sw_, "http://localhost:1/x", "GET"); // refused on loopback
    ApiResponse r = req->Send({});
    EXPECT_EQ(r.GetCode(), "500");
    // The text names the method and the quoted URL before the cause; only this prefix is compared,
    // because the cause depends on the system.
    EXPECT_EQ(r.String().rfind("Get \"http://localhost:1/x\": ", 0), 0u) << r.String();
    // The "no-store" default belongs to real answers and is not added to a failure.
    EXPECT_EQ(r.HeaderGet("Cache-Control"), "");
    r.SetHeader("X-A", "1"); // nothing without an answer
    EXPECT_EQ(r.GetHeader(), "");
    // Without an answer to wrap, the body is a fixed text.
    EXPECT_EQ(Marshal(std::nullopt).String(), "Norbit: Error!");
    HttpResponse plain;
    plain.status = 204;
    plain.headers = {{"x-b", "2"}, {"X-A", "1"}};
    ApiResponse wrapped = Marshal(plain);
    // Names are brought to canonical case and sorted, each value sits in a list, the missing
    // Cache-Control is filled in, and a line break ends the text.
    EXPECT_EQ(wrapped.GetHeader(), "{\"Cache-Control\":[\"no-store\"],\"X-A\":[\"1\"],\"X-B\":[\"2\"]}\n");
    // Setting a header replaces the old value whatever the case of the name: "x-a" overwrites the
    // "1" stored as X-A.
    wrapped.SetHeader("x-a", "3");
    EXPECT_EQ(wrapped.HeaderGet("X-A"), "3");
}

// The header text is the JSON library's compact text of the fields grouped by canonical name, whatever
// the bytes of names and values.
TEST(ApiResponseTest, HeaderTextsAreTheJSONLibrarysTextOfTheGroupedFields) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The rows cover repeated names in mixed case, quotes and backslashes, text beyond ASCII,
    // bytes that are no UTF-8, and control characters. The length 8 in the last row takes in the
    // zero byte that ends the seven-character literal, so a NUL is tested too.
    const Fields cases[] = {
        {{"Cache-Control", "no-store"}},
        {{"x-b", "2"}, {"X-A", "1"}, {"x-a", "0"}, {"Set-Cookie", "a=1; Path=/"}, {"set-cookie", "b=2"}},
        {{"X-Quote", "say \"hi\" \\ bye ~"}, {"X-Empty", ""}},
        {{"X-Text", "中文 é"}},
        {{"X-Bad", "ok \xFF\xC3 end"}},
        {{"X-Ctl", std::string("a\tb\x01\x7F\r\n", 8)}},
    };
    for (const Fields& fields : cases) {
        HttpResponse answer;
        answer.status = 200;
        answer.headers = fields;
        ApiResponse response = Marshal(answer);
        std::map<std::string, std::vector<std::string>> byName;
        // The fields are read back from the response, not from the row, so a Cache-Control that
        // Marshal added is part of the expected text as well.
        for (const auto& [name, value] : response.res->headers) {
            byName[canonicalHeaderKey(name)].push_back(value);
        }
        nlohmann::json expected = nlohmann::json::object();
        for (const auto& [name, values] : byName) {
            expected[name] = values;
        }
        // An indent of -1 gives the compact form, false leaves non-ASCII text unescaped, and the
        // replace handler turns invalid UTF-8 into the replacement character where dump would
        // otherwise throw.
        EXPECT_EQ(response.GetHeader(), expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")
            << fields.front().first;
    }
}

TEST_F(HostRequestTest, LocalUrlsAreServedInProcessByTheirRepository) {
    zevtest::LogCapture logs;
    std::vector<std::pair<std::string, HttpRequest>> served;
    // Stands in for the proxy and records which repository was chosen and the request as it
    // arrived, including the headers added on the way.
    setLocalServe([&](const std::shared_ptr<Proxy>& proxy, const HttpRequest& req) {
        served.emplace_back(proxy->repoid, req);
        HttpResponse r;
        r.status = 200;
        r.body = "local";
        return Result<HttpResponse>{r, {}};
    });
    central_->addRepo("other", 2);
    // Knowing the repository is not enough: the port table is what leads from port 2 in the URL to
    // "other".
    repoPort().set("2", "other");

    auto timed = NewRequest(sw_, "http://127.0.0.1:2/page.js", "GET");
    // This request is never sent. Its time-out shows up on the next one, because the text is
    // shared by the whole process.
    timed->SetTimeout("10");
    auto req = NewRequest(sw_, "http://127.0.0.1:2/page.js", "GET");
    ApiResponse r = req->Send({});
    EXPECT_EQ(r.String(), "local");
    EXPECT_EQ(r.HeaderGet("Cache-Control"), "no-store");
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].first, "other");
    // Compares names exactly, so the spelling of the names asked for below is checked as well.
    auto header = [](const HttpRequest& q, const std::string& name) {
        for (const auto& [k, v] : q.headers) {
            if (k == name) {
                return v;
            }
        }
        return std::string();
    };
    EXPECT_EQ(header(served[0].second, "Norbit-Set-Timeout"), "10");
    EXPECT_EQ(header(served[0].second, "X-Authtoken-Local"), Runtime::Get().localTokens()->Current());

    // A port the table does not hold: the default repository, logged.
    timed->SetTimeout("");
    // The time-out text was just emptied, so this request must carry no time-out header.
    ApiResponse fallback = NewRequest(sw_, "http://127.0.0.1:9999/x", "GET")->Send({});
    EXPECT_EQ(fallback.String(), "local");
    EXPECT_EQ(served.back().first, "main");
    EXPECT_EQ(header(served.back().second, "Norbit-Set-Timeout"), "");
    EXPECT_TRUE(logs.has(LogLevel::Error, "Can not find the repo, using the default:  main"));

    // A repository the central configuration does not hold.
    repoPort().set("3", "gone");
    ApiResponse panic = NewRequest(sw_, "http://127.0.0.1:3/x", "GET")->Send({});
    EXPECT_EQ(panic.GetCode(), "500");
    EXPECT_EQ(panic.String(), "Norbit:panic error!");
}

} // namespace
} // namespace worker
