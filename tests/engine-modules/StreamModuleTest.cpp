// The "stream" module on the real engine: requests built from a page's options, progress and answers
// through a scripted resource handler, failures of the loader, and a Vue page's fetch against a loopback
// server through the engine's own handler.
#include "core/facade/ZEVSingleClass.h"
#include "engine/modules/stream/VLStreamModule.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"
#include "tests/support/engine-modules/StreamResourceHandler.h"

#include <gtest/gtest.h>

namespace {

using emtest::StreamResourceHandler;
using platform::Value;

// Nothing has to listen here: the scripted handler looks its answers up by URL and no connection
// is made.
constexpr const char* kURL = "http://127.0.0.1:9/api/data";

// The value's JSON text; fragments (texts, numbers) too.
std::string json(const Value& value) {
    // A bare 42 is written as "[42]" and loses its brackets again. The fallback is bracketed so
    // that the same cut leaves "(not JSON)".
    const std::string wrapped = platform::Json::write(Value::array({value})).value_or("[(not JSON)]");
    return wrapped.substr(1, wrapped.size() - 2);
}

// What one fetch reported: its progress reports and final answers, in order.
struct Outcome {
    // Each keepAlive list runs parallel to its list of values: entry i is the flag that came with
    // value i.
    std::vector<Value> progress;
    std::vector<Value> finals;
    std::vector<bool> progressKeepAlive;
    std::vector<bool> finalKeepAlive;
};

class StreamModuleTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        handler_ = StreamResourceHandler::install();
        // The page's own script comes through the same handler, so it must be scripted before the
        // page opens. It also counts as the handler's first request.
        handler_->answer("http://127.0.0.1:9/page.js?v=1", {200, {}, {barePageScript()}, std::nullopt});
        openBarePage(platform::URL::make("http://127.0.0.1:9/page.js?v=1"));
        module_ = std::make_shared<VLStreamModule>();
        // Ties the module to the open page, whose URL, link rewriting and performance counters the
        // tests rely on.
        module_->setVellInstance(instance_);
    }

    std::shared_ptr<Outcome> fetch(const Value& options) {
        // Shared with both callbacks, so a report that arrives after this function has returned
        // still has somewhere to go.
        auto outcome = std::make_shared<Outcome>();
        module_->fetch(
            options,
            // Copied at the call, as the bridge copies what it hands to the script.
            [outcome](const Value& answer, bool keepAlive) {
                outcome->finals.push_back(answer.copy());
                outcome->finalKeepAlive.push_back(keepAlive);
            },
            [outcome](const Value& report, bool keepAlive) {
                outcome->progress.push_back(report.copy());
                outcome->progressKeepAlive.push_back(keepAlive);
            });
        EXPECT_TRUE(pumpUntil([&] { return !outcome->finals.empty(); }, 10)) << json(options) << " got no answer";
        // Keeps going after the first final answer, so that a second one or a late progress report
        // would be caught by the tests that count them.
        settle();
        return outcome;
    }

    // The final answer of a GET of the URL scripted with the answer.
    Value answerOf(StreamResourceHandler::Answer scripted, const Value& extra = Value::dictionary()) {
        handler_->answer(kURL, std::move(scripted));
        // The URL is added to a copy, which leaves the caller's options as they were.
        Value options = extra.mutableCopy();
        options.asDictionary()->setObject(Value(kURL), "url");
        auto outcome = fetch(options);
        // With no answer the failure is already recorded by fetch(), and a null Value is returned
        // so the caller can go on.
        return outcome->finals.empty() ? Value() : outcome->finals.front();
    }

    std::shared_ptr<VLResourceRequest> lastRequest() const {
        // Null when nothing was sent, so tests assert on the pointer before they read it.
        auto requests = handler_->requests();
        return requests.empty() ? nullptr : requests.back();
    }

    std::shared_ptr<StreamResourceHandler> handler_;
    std::shared_ptr<VLStreamModule> module_;
};

TEST_F(StreamModuleTest, ProgressRunsOpenedHeadersLoadingPerChunkThenOneFinalAnswer) {
    auto outcome = [&] {
        handler_->answer(kURL, {200, {{"Content-Type", "text/plain"}, {"X-Tag", "t1"}}, {"ab", "cde"}, std::nullopt});
        return fetch(Value::dictionary({{"url", kURL}, {"type", "text"}}));
    }();
    // One report for OPENED, one for the headers and one for each of the two chunks "ab" and
    // "cde".
    ASSERT_EQ(outcome->progress.size(), 4u);
    // The first report has only the state and the response type, since nothing has come from the
    // server yet.
    EXPECT_EQ(outcome->progress[0].count(), 2u);
    // The state is a dictionary that maps its name to its number, not a plain number.
    EXPECT_EQ(json(outcome->progress[0]["readyState"]), R"({"OPENED":1})");
    EXPECT_EQ(outcome->progress[0]["responseType"].stringValue(), "text");
    const Value& headers = outcome->progress[1];
    EXPECT_EQ(json(headers["readyState"]), R"({"HEADERS_RECEIVED":2})");
    EXPECT_EQ(headers["status"].integerValue(), 200);
    EXPECT_EQ(headers["statusText"].stringValue(), "OK");
    EXPECT_EQ(headers["headers"]["X-Tag"].stringValue(), "t1");
    // The headers are reported before any of the body, so the length is still zero.
    EXPECT_EQ(headers["length"].integerValue(), 0);
    // Every report carries what was gathered before it.
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(json(outcome->progress[i]["readyState"]), R"({"LOADING":3})");
        EXPECT_EQ(outcome->progress[i]["status"].integerValue(), 200);
        EXPECT_EQ(outcome->progress[i]["headers"]["X-Tag"].stringValue(), "t1");
    }
    // The length is the running total and not the size of the chunk: 2 after "ab", then 2 + 3 = 5
    // after "cde".
    EXPECT_EQ(outcome->progress[2]["length"].integerValue(), 2);
    EXPECT_EQ(outcome->progress[3]["length"].integerValue(), 5);
    // The flag has to be true on every progress report, because the script's callback is needed
    // again; the final answer carries false.
    for (bool keepAlive : outcome->progressKeepAlive) {
        EXPECT_TRUE(keepAlive);
    }

    ASSERT_EQ(outcome->finals.size(), 1u);
    EXPECT_FALSE(outcome->finalKeepAlive.front());
    const Value& answer = outcome->finals.front();
    EXPECT_EQ(answer["status"].integerValue(), 200);
    EXPECT_TRUE(answer["ok"].isBool() && answer["ok"].boolValue());
    EXPECT_EQ(answer["data"].stringValue(), "abcde");
    EXPECT_EQ(answer["statusText"].stringValue(), "OK");
    // These fields describe progress only. They are gathered along with the others but must be
    // taken out before the final answer goes to the page.
    for (const char* gone : {"readyState", "length", "responseType"}) {
        EXPECT_FALSE(answer[gone]) << gone << " is still in " << json(answer);
    }
}

TEST_F(StreamModuleTest, TheRequestIsBuiltFromThePagesOptions) {
    // Each case gives only the options it is about; the URL is added in the loop, and check reads
    // the request that reached the handler.
    struct Case {
        const char* name;
        Value options;
        std::function<void(const VLResourceRequest&)> check;
    };
    const std::vector<Case> cases = {
        {"a timeout in milliseconds becomes seconds", Value::dictionary({{"timeout", 1500}}),
         [](const VLResourceRequest& r) { EXPECT_DOUBLE_EQ(r.timeoutInterval(), 1.5); }},
        {"a blank method sends GET", Value::dictionary({{"method", ""}}),
         [](const VLResourceRequest& r) { EXPECT_EQ(r.httpMethod(), "GET"); }},
        {"a text body goes as its UTF-8 bytes", Value::dictionary({{"method", "POST"}, {"body", "a=1&b=é"}}),
         [](const VLResourceRequest& r) {
             EXPECT_EQ(r.httpMethod(), "POST");
             // The "é" must arrive as its two UTF-8 bytes, so the body is compared byte for byte
             // through a string.
             EXPECT_EQ(std::string(r.httpBody().begin(), r.httpBody().end()), "a=1&b=é");
         }},
        {"a dictionary body goes as JSON",
         Value::dictionary({{"method", "POST"}, {"body", Value::dictionary({{"k", 7}})}}),
         [](const VLResourceRequest& r) {
             // Parsed and written again before comparing, so spacing in the sent JSON does not
             // matter.
             EXPECT_EQ(json(platform::Json::parse(std::string(r.httpBody().begin(), r.httpBody().end()))),
                       R"({"k":7})");
         }},
        {"headers pass as given, with the engine's user agent and type",
         Value::dictionary({{"headers", Value::dictionary({{"X-One", "1"}, {"X-Num", 2}})}}),
         [](const VLResourceRequest& r) {
             EXPECT_EQ(r.valueForHTTPHeaderField("X-One").value_or(""), "1");
             // A number given as a header value is sent as its text.
             EXPECT_EQ(r.valueForHTTPHeaderField("X-Num").value_or(""), "2");
             EXPECT_EQ(r.userAgent().value_or(""), VLUtility::userAgent());
             // This is the type on the request itself. The link rewriter is asked with 5, as a
             // later test shows.
             EXPECT_EQ(r.type(), 6u);
             // Without the "referer" option no referrer is sent; a page has to ask for it.
             EXPECT_FALSE(r.referrer());
         }},
        {"a referrer is the page's URL up to its query", Value::dictionary({{"referer", true}}),
         [](const VLResourceRequest& r) { EXPECT_EQ(r.referrer().value_or(""), "http://127.0.0.1:9/page.js"); }},
        {"a false referer sends none", Value::dictionary({{"referer", false}}),
         [](const VLResourceRequest& r) { EXPECT_FALSE(r.referrer()); }},
    };
    // One scripted answer serves all the cases, since only the request is examined.
    handler_->answer(kURL, {200, {}, {"x"}, std::nullopt});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value options = c.options.mutableCopy();
        options.asDictionary()->setObject(Value(kURL), "url");
        fetch(options);
        // Stops the test when nothing was sent, because the next line reads through the pointer.
        ASSERT_TRUE(lastRequest());
        c.check(*lastRequest());
    }
}

TEST_F(StreamModuleTest, AnswersDecodeTheBodyByTypeAndCharset) {
    // "你好" in GBK.
    const std::string gbk = "\xC4\xE3\xBA\xC3";
    // The expected status text and ok flag stand beside the data because they depend on the status
    // code alone: a body that cannot be decoded still reports "OK" and true.
    struct Case {
        const char* name;
        StreamResourceHandler::Answer scripted;
        const char* type;
        const char* expected; // the answer's "data" as JSON, or null when it must be left out
        const char* statusText;
        bool ok;
    };
    // The byte cases turn on how UTF-8 is built. C3 and A9 mean "é" only when joined across the
    // chunks, and F0 9F 98 80 is U+1F600. ED A0 80 would be the surrogate U+D800, E0 80 AF spells
    // "/" in three bytes where one is due, and F4 90 80 80 would be U+110000, just past the last
    // valid code point.
    const std::vector<Case> cases = {
        {"JSON in capitals parses", {200, {}, {R"({"a":[1,2]})"}, {}}, "JSON", R"({"a":[1,2]})", "OK", true},
        {"JSONP keeps what lies between the brackets",
         {200, {}, {R"(cb({"a":1});)"}, {}},
         "jsonp",
         R"({"a":1})",
         "OK",
         true},
        {"JSONP without brackets is parsed whole", {200, {}, {R"({"b":2})"}, {}}, "jsonp", R"({"b":2})", "OK", true},
        {"a JSON fragment parses", {200, {}, {"42"}, {}}, "json", "42", "OK", true},
        {"invalid JSON leaves data out", {200, {}, {"{oops"}, {}}, "json", nullptr, "OK", true},
        {"a GBK body named gbk is decoded",
         {200, {{"Content-Type", "text/plain; charset=gbk"}}, {gbk}, {}},
         "text",
         "\"你好\"",
         "OK",
         true},
        {"a character split between chunks", {200, {}, {"caf\xC3", "\xA9"}, {}}, "text", "\"café\"", "OK", true},
        {"bytes that are no UTF-8 leave data out", {200, {}, {"ok\xFF\xFE"}, {}}, "text", nullptr, "OK", true},
        {"a four-byte character over three chunks after ASCII words",
         {200, {}, {"0123456789abcdef\xF0", "\x9F\x98", "\x80 ok"}, {}},
         "text",
         "\"0123456789abcdef\U0001F600 ok\"",
         "OK",
         true},
        {"a bad byte in a later chunk leaves data out",
         {200, {}, {"caf\xC3\xA9 0123456789", "abcdefgh\xC3(", "tail"}, {}},
         "text",
         nullptr,
         "OK",
         true},
        {"a body ending inside a character leaves data out",
         {200, {}, {"caf", "\xC3"}, {}},
         "text",
         nullptr,
         "OK",
         true},
        {"a surrogate leaves data out", {200, {}, {"a\xED\xA0", "\x80"}, {}}, "text", nullptr, "OK", true},
        {"an overlong form leaves data out", {200, {}, {"\xE0\x80\xAF"}, {}}, "text", nullptr, "OK", true},
        {"a value past U+10FFFF leaves data out", {200, {}, {"\xF4\x90\x80\x80"}, {}}, "text", nullptr, "OK", true},
        {"an unknown charset leaves data out",
         {200, {{"Content-Type", "text/plain; charset=x-nonesuch"}}, {"hi"}, {}},
         "text",
         nullptr,
         "OK",
         true},
        {"404 is no failure: its body is the data",
         {404, {}, {"missing"}, {}},
         "text",
         "\"missing\"",
         "Not Found",
         false},
        {"205 keeps the leading blank", {205, {}, {}, {}}, "text", "\"\"", " Reset Content", true},
        {"418", {418, {}, {"tea"}, {}}, "text", "\"tea\"", "I'm a teapot", false},
        {"a code outside the table", {999, {}, {}, {}}, "text", "\"\"", "Unknown", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value answer = answerOf(c.scripted, Value::dictionary({{"type", c.type}}));
        // Checked for undecodable bodies as well: losing the data must not change the status the
        // server gave.
        EXPECT_EQ(answer["status"].integerValue(), c.scripted.status);
        EXPECT_EQ(answer["statusText"].stringValue(), c.statusText);
        EXPECT_EQ(answer["ok"].boolValue(), c.ok);
        if (c.expected) {
            EXPECT_EQ(json(answer["data"]), c.expected);
        } else {
            // The key must be absent, which is how a page tells an undecodable body from an empty
            // one; the 205 case answers an empty text instead.
            EXPECT_FALSE(answer["data"]) << json(answer);
        }
    }
    // Looked for after all the cases have run, so it tells that the message was logged but not by
    // which case.
    EXPECT_TRUE(logged("not supported encode"));
}

// The answer's text is the body's own bytes (or their decoding), however the body was cut into chunks: a
// chunk's end may fall inside any character.
TEST_F(StreamModuleTest, AnswerTextsAreTheBodysBytesWhereverTheChunksEnd) {
    // Every UTF-8 length, a NUL and other control bytes.
    const std::string utf8 = std::string("a\x00\x01\x7F ", 5) + "é€😀\r\n";
    // "你好" in GBK, then ASCII.
    const std::string gbk = "\xC4\xE3\xBA\xC3ok";
    // Unlike the previous test, which picks single splits, this one runs each body through all its
    // two-part splits.
    struct Case {
        const char* name;
        std::string body;
        const char* charset;             // none: UTF-8 by default
        std::optional<std::string> data; // the answer's expected text; none: no "data"
    };
    const std::vector<Case> cases = {
        {"UTF-8 text with control bytes", utf8, nullptr, utf8},
        {"GBK decoded", gbk, "gbk", "你好ok"},
        {"bytes that are no UTF-8", std::string("ab\xC3\x28\xFF", 5), nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // Whole, cut once at every place, and one byte per chunk.
        std::vector<std::vector<std::string>> cuts = {{c.body}};
        // Starts at 1 and stops before the end so that neither part is empty.
        for (size_t at = 1; at < c.body.size(); ++at) {
            cuts.push_back({c.body.substr(0, at), c.body.substr(at)});
        }
        std::vector<std::string> bytes;
        for (char b : c.body) {
            bytes.emplace_back(1, b);
        }
        cuts.push_back(bytes);
        for (const auto& chunks : cuts) {
            // Names the body and the first chunk's size, which is enough to find the cut that
            // failed.
            SCOPED_TRACE(std::string(c.name) + ", first chunk of " + std::to_string(chunks.front().size()));
            StreamResourceHandler::Answer scripted{200, {}, chunks, std::nullopt};
            // Without a charset no Content-Type header is sent at all, which is how the default
            // decoding is reached.
            if (c.charset) {
                scripted.headers.emplace_back("Content-Type", std::string("text/plain; charset=") + c.charset);
            }
            const Value answer = answerOf(scripted, Value::dictionary({{"type", "text"}}));
            if (c.data) {
                // Checks the type first and stops there, so a missing text is reported as the
                // whole answer and not as a comparison with nothing.
                ASSERT_TRUE(answer["data"].isString()) << json(answer);
                EXPECT_EQ(answer["data"].string(), *c.data);
            } else {
                EXPECT_FALSE(answer["data"]) << json(answer);
            }
        }
    }

    // A large body of mixed characters in 16 KB chunks, which cut characters of every length.
    std::string large;
    // Runs until the text reaches 300 * 1024 = 307200 bytes. A line grows with its number, 18
    // bytes for 0 and 19 for 10, so chunk ends fall at differing places within the lines.
    for (int i = 0; large.size() < 300 * 1024; ++i) {
        large += "line " + std::to_string(i) + ": é€😀\n";
    }
    std::vector<std::string> chunks;
    // substr stops at the end of the text, so the last chunk is simply shorter.
    for (size_t at = 0; at < large.size(); at += 16 * 1024) {
        chunks.push_back(large.substr(at, 16 * 1024));
    }
    // No type is given here, which also shows that an answer without one comes back as text.
    const Value answer = answerOf({200, {{"Content-Length", std::to_string(large.size())}}, chunks, std::nullopt});
    // Compared inside EXPECT_TRUE so that a failure prints one short message and not two texts of
    // 300 KB.
    EXPECT_TRUE(answer["data"].string() == large) << "the large body's text differs";

    // A file's bytes, read whole rather than in chunks.
    const std::filesystem::path utf8File = home_->write("allowed/utf8.txt", utf8);
    const std::filesystem::path badFile = home_->write("allowed/bad.txt", "ab\xFF");
    // File URLs are read only below a registered folder, so it has to be added before the fetches.
    VLResourceLoader::addAllowedFileRoot((home_->path() / "allowed").string());
    auto read = [&](const std::filesystem::path& file) {
        auto outcome = fetch(Value::dictionary({{"url", platform::URL::fileURL(file.string()).absoluteString()}}));
        return outcome->finals.empty() ? Value() : outcome->finals.front();
    };
    EXPECT_EQ(read(utf8File)["data"].string(), utf8);
    // The rule for chunked bodies holds here as well: one bad byte leaves the whole text out, not
    // just its end.
    EXPECT_FALSE(read(badFile)["data"]);
}

TEST_F(StreamModuleTest, LoadingFailuresAnswerMinusOneWithTheErrorText) {
    struct Case {
        int64_t code;
        const char* statusText;
    };
    // Three of the codes share one status text and the other two give an empty one, so a page can
    // count on the text only for the first group.
    for (const Case& c : std::vector<Case>{{-1003, "ERR_INVALID_REQUEST"},
                                           {-1002, "ERR_INVALID_REQUEST"},
                                           {-1000, "ERR_INVALID_REQUEST"},
                                           {-1001, ""},
                                           {-1009, ""}}) {
        SCOPED_TRACE(c.code);
        // The scripted status is 200, but the error decides: the answer must show -1 all the same.
        const Value answer =
            answerOf({200, {}, {}, platform::Error::withDescription("NSURLErrorDomain", c.code, "It broke.")},
                     Value::dictionary({{"type", "json"}}));
        EXPECT_EQ(answer["status"].integerValue(), -1);
        EXPECT_EQ(answer["statusText"].stringValue(), c.statusText);
        // The description is followed by the code in brackets, as in "It broke.(-1003)".
        EXPECT_EQ(answer["data"].stringValue(), "It broke.(" + std::to_string(c.code) + ")");
        for (const char* gone : {"readyState", "length", "responseType"}) {
            EXPECT_FALSE(answer[gone]) << gone;
        }
    }
}

TEST_F(StreamModuleTest, RequestsThatCannotBeBuiltAnswerAtOnceWithoutProgress) {
    // The URL is missing, blank or not a text, or the body is a number or an array, where only a
    // text or a dictionary is accepted.
    const std::vector<Value> refused = {
        Value::dictionary({}),
        Value::dictionary({{"url", "   "}}),
        Value::dictionary({{"url", 12}}),
        Value::dictionary({{"url", kURL}, {"body", 5}}),
        Value::dictionary({{"url", kURL}, {"body", Value::array({1})}}),
    };
    for (const Value& options : refused) {
        SCOPED_TRACE(json(options));
        // Counted before each fetch because the page's own script has already gone through this
        // handler.
        const size_t before = handler_->requests().size();
        auto outcome = fetch(options);
        EXPECT_TRUE(outcome->progress.empty());
        ASSERT_EQ(outcome->finals.size(), 1u);
        const Value& answer = outcome->finals.front();
        // The refusal holds "status" and "ok" and nothing else; there is no error text to read.
        EXPECT_EQ(answer.count(), 2u) << json(answer);
        EXPECT_EQ(answer["status"].integerValue(), -1);
        EXPECT_TRUE(answer["ok"].isBool() && !answer["ok"].boolValue());
        // The refusal comes from building the request, so the loader is never reached.
        EXPECT_EQ(handler_->requests().size(), before);
    }
    // A type read before the body was refused stays in the refusal.
    auto typed = fetch(Value::dictionary({{"url", kURL}, {"type", "JSON"}, {"body", 5}}));
    ASSERT_EQ(typed->finals.size(), 1u);
    // The type is put in lower case as it is read, "JSON" becoming "json". It is kept because it
    // was read before the body was looked at, so this refusal has more than the two fields above.
    EXPECT_EQ(typed->finals.front()["responseType"].stringValue(), "json");
}

TEST_F(StreamModuleTest, ArrayBufferBytesGoUnchanged) {
    // Holds a zero byte, bytes that are not valid UTF-8 and both line-end characters, which a
    // detour through text could cut short or alter.
    const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x10, 0x80, 0x0A, 0x0D};
    handler_->answer(kURL, {200, {}, {"ok"}, std::nullopt});
    auto outcome = std::make_shared<Outcome>();
    // The bytes come as a dictionary with their base64 text, the form in which binary data is
    // passed from a script. The empty last argument also shows that the fetch works without a
    // progress callback.
    module_->fetchWithArrayBuffer(
        Value::dictionary({{"@type", "binary"}, {"base64", platform::base64Encode(bytes)}}),
        Value::dictionary({{"url", kURL}, {"method", "PUT"}}),
        [outcome](const Value& answer, bool) { outcome->finals.push_back(answer.copy()); }, VLModuleCallback());
    ASSERT_TRUE(pumpUntil([&] { return !outcome->finals.empty(); }, 10));
    ASSERT_TRUE(lastRequest());
    EXPECT_EQ(lastRequest()->httpMethod(), "PUT");
    EXPECT_EQ(lastRequest()->httpBody(), bytes);
    EXPECT_EQ(outcome->finals.front()["data"].stringValue(), "ok");
}

TEST_F(StreamModuleTest, FileURLsAreReadOnlyInsideTheAllowedFolders) {
    const std::filesystem::path inside = home_->write("allowed/greeting.txt", "hello");
    VLResourceLoader::addAllowedFileRoot((home_->path() / "allowed").string());
    // Written beside the allowed folder and not in it, so the file exists and only its place can
    // be the reason for the refusal.
    const std::filesystem::path outside = home_->write("secret.txt", "not for pages");

    auto read = fetch(Value::dictionary({{"url", platform::URL::fileURL(inside.string()).absoluteString()}}));
    ASSERT_EQ(read->finals.size(), 1u);
    EXPECT_EQ(read->progress.size(), 1u) << "only OPENED";
    EXPECT_TRUE(read->finals.front()["ok"].boolValue());
    EXPECT_EQ(read->finals.front()["data"].stringValue(), "hello");
    // A file has no HTTP status, so the field is absent even though ok is true. Code that reads
    // the status alone would take this for a failure.
    EXPECT_FALSE(read->finals.front()["status"]);

    auto refused = fetch(Value::dictionary({{"url", platform::URL::fileURL(outside.string()).absoluteString()}}));
    ASSERT_EQ(refused->finals.size(), 1u);
    EXPECT_EQ(refused->finals.front()["status"].integerValue(), -1);
    // The loader's error code is looked for inside the text, because the refusal is reported in
    // the same way as a loading failure.
    EXPECT_NE(refused->finals.front()["data"].stringValue().find("(-2299)"), std::string::npos);
    // The refusal must not carry any of the file's contents.
    EXPECT_EQ(refused->finals.front()["data"].stringValue().find("not for pages"), std::string::npos);
}

TEST_F(StreamModuleTest, WithoutAResourceHandlerTheFetchFails) {
    // Done after SetUp, since opening the page needed the handler for its script.
    VLHandlerFactory::handlerConfigs()->removeObjectForKey(VLResourceRequestHandler::kProtocolName);
    auto outcome = fetch(Value::dictionary({{"url", kURL}}));
    ASSERT_EQ(outcome->finals.size(), 1u);
    EXPECT_EQ(outcome->finals.front()["status"].integerValue(), -1);
    // The request could be built, so this ends as a loading failure with a text and a code, unlike
    // the refusals that have two fields only.
    EXPECT_NE(outcome->finals.front()["data"].stringValue().find("(-2201)"), std::string::npos);
}

TEST_F(StreamModuleTest, AModuleThatIsGoneAnswersNothing) {
    handler_->answer(kURL, {200, {}, {"late"}, std::nullopt});
    bool answered = false;
    int progress = 0;
    // Calls the module directly, because the fixture's fetch() would wait for an answer that must
    // not come.
    module_->fetch(
        Value::dictionary({{"url", kURL}}), [&](const Value&, bool) { answered = true; },
        [&](const Value&, bool) { ++progress; });
    // Checked before the loop has turned, so the report has to be made inside the fetch call
    // itself.
    EXPECT_EQ(progress, 1) << "OPENED comes at once";
    // Lets go of the module while its request is still under way. The loader's callbacks must then
    // find it gone and do nothing.
    module_.reset();
    settle();
    // Moves the clock on as well, so an answer held back by a timer would also show up.
    advanceBy(1);
    EXPECT_FALSE(answered);
    EXPECT_EQ(progress, 1);
    // Shows that the request really went out, so the silence comes from the missing module and not
    // from a fetch that never started.
    EXPECT_EQ(handler_->requests().size(), 2u) << "the page bundle and the fetch";
}

TEST_F(StreamModuleTest, RewritesLinksAndCountsFirstScreenRequests) {
    class Rewrite : public VLURLRewriteProtocol {
    public:
        std::optional<std::string> rewriteURL(const std::string& url, unsigned type,
                                              const std::shared_ptr<VLSDKInstance>&) override {
            // Each call is noted so that the test can tell both the type passed and how often the
            // rewriter was asked.
            types.push_back(type);
            return url + "?rewritten=1";
        }
        std::vector<unsigned> types;
    };
    auto rewrite = std::make_shared<Rewrite>();
    VLHandlerFactory::registerHandler<VLURLRewriteProtocol>(rewrite);
    // Only the rewritten URL is scripted with "r", so getting that text back proves the new
    // address was used.
    handler_->answer(std::string(kURL) + "?rewritten=1", {200, {}, {"r"}, std::nullopt});
    // Taken after the page has loaded, so that only the fetch below is counted.
    const double before = instance_->performance()->fsReqNetNum();
    auto outcome = fetch(Value::dictionary({{"url", kURL}}));
    EXPECT_EQ(outcome->finals.front()["data"].stringValue(), "r");
    // A single entry: the link is rewritten once per fetch.
    EXPECT_EQ(rewrite->types, std::vector<unsigned>{5});
    // The bare page never finished creating, so the request counts for its first screen.
    EXPECT_EQ(instance_->performance()->fsReqNetNum(), before + 1);
}

TEST_F(StreamModuleTest, SendHttpAnswersTheTextWhateverTheStatus) {
    // Only the text, or nil, reaches the callback, so a page using this call cannot tell a 404
    // from a 200.
    struct Case {
        const char* name;
        StreamResourceHandler::Answer scripted;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"200", {200, {}, {"fine"}, {}}, Value("fine")},
        {"404 still answers its body", {404, {}, {"gone"}, {}}, Value("gone")},
        {"bytes that are no UTF-8 answer nil", {200, {}, {"\xFF\xFE"}, {}}, Value()},
        {"a failure answers nil",
         {200, {}, {}, platform::Error::withDescription("NSURLErrorDomain", -1001, "t")},
         Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler_->answer(kURL, c.scripted);
        // An optional around the Value, because nil is a valid answer here and has to be told
        // apart from no answer yet.
        std::optional<Value> answer;
        // This method takes its headers under "header", where fetch reads "headers".
        module_->sendHttp(Value::dictionary({{"url", kURL},
                                             {"method", "POST"},
                                             {"header", Value::dictionary({{"X-H", "v"}})},
                                             {"body", "payload"}}),
                          [&](const Value& text, bool keepAlive) {
                              EXPECT_FALSE(keepAlive);
                              answer = text;
                          });
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }, 10));
        EXPECT_EQ(*answer, c.expected);
        auto request = lastRequest();
        EXPECT_EQ(request->httpMethod(), "POST");
        // The options name no timeout, so this is the default of 60 seconds.
        EXPECT_DOUBLE_EQ(request->timeoutInterval(), 60);
        EXPECT_EQ(request->valueForHTTPHeaderField("X-H").value_or(""), "v");
        EXPECT_EQ(std::string(request->httpBody().begin(), request->httpBody().end()), "payload");
    }
}

// ---- A Vue page against a loopback server, through the engine's own handler ----

class StreamPageTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        // The body holds a recognisable word that the log test searches for, and the answer is set
        // before the server starts.
        server_.answer("GET", "/api/items", {200, R"({"items":[1,2],"secret":"s3cr3t"})", "application/json", {}});
        server_.start();
        openPage("h('div', { style: { width: 750, height: 100 } })");
    }
    void TearDown() override {
        // The log switch sits in a process-wide object and would otherwise stay on for the next
        // test.
        ZEVSingleClass::resetForTesting();
        EngineModulesPageTest::TearDown();
        // The server stops last, after the page that may still hold a connection to it has been
        // torn down.
        server_.stop();
    }

    zevtest::LoopbackServer server_;
};

TEST_F(StreamPageTest, APageFetchesJSONAndTheStreamLogKeepsNoQueryOrBody) {
    ZEVSingleClass::getInstance()->setIsStreamLog(true);
    // The query carries a second recognisable text, which has to reach the server but not the log.
    const std::string url = server_.url() + "/api/items?token=abc";
    // The last two arguments name the notes under which the page records what its callbacks were
    // given.
    callModule("stream", "fetch",
               {Value::dictionary({{"url", url}, {"type", "json"}, {"headers", Value::dictionary({{"X-Page", "1"}})}})},
               "answer", "progress");
    // The answer comes over a real socket: wait in real time with the clock held.
    ASSERT_TRUE(time_.pumpUntil([&] { return !notesNamed("answer").empty(); }, 30));
    // The page notes its answer as JSON text, so it is parsed before the fields are read.
    const Value answer = platform::Json::parse(notesNamed("answer").front());
    EXPECT_EQ(answer["status"].integerValue(), 200);
    EXPECT_TRUE(answer["ok"].boolValue());
    EXPECT_EQ(json(answer["data"]["items"]), "[1,2]");
    // At least OPENED, HEADERS_RECEIVED and one LOADING. The exact number is left open because a
    // socket may deliver the body in several pieces.
    EXPECT_GE(notesNamed("progress").size(), 3u);
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests().front().header("X-Page"), "1");

    // Set once a matching line is seen. Without it the loop would pass when no line was logged at
    // all.
    bool found = false;
    for (const std::string& line : logLines()) {
        if (line.find("Finished-options:") == std::string::npos) {
            continue;
        }
        found = true;
        // The method and the address up to the query are kept, which is enough to recognise the
        // request.
        EXPECT_NE(line.find("GET " + server_.url() + "/api/items"), std::string::npos) << line;
        EXPECT_NE(line.find("status 200"), std::string::npos) << line;
        // The query, the response body and the page's own header names must each be missing from
        // the line.
        EXPECT_EQ(line.find("token=abc"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
        EXPECT_EQ(line.find("X-Page"), std::string::npos) << line;
    }
    EXPECT_TRUE(found) << "no stream log line";
}

TEST_F(StreamPageTest, WithoutTheStreamLogNothingIsLogged) {
    callModule("stream", "fetch", {Value::dictionary({{"url", server_.url() + "/api/items"}})}, "answer");
    // Waits for the answer first, so the fetch has come to its end when the log is searched.
    ASSERT_TRUE(time_.pumpUntil([&] { return !notesNamed("answer").empty(); }, 30));
    EXPECT_FALSE(logged("Finished-options:"));
}

} // namespace
