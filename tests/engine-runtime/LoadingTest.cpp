// Resource loading: the loader's roads (file, handler, none), the engine's and the container's request
// handlers against loopback servers and the scripted worker, URL rewriting and completion, and what is
// fetched through them (scripts, services, icon fonts, add-on scripts).

#include "engine/core/skiel/RequestHandler.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/bridge/VLCoreBundleDownload.h"
#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLJSFrameworkLoadDefaultImpl.h"
#include "engine/runtime/loading/VLNetworkProtocol.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/loading/VLResourceRequestHandlerDefaultImpl.h"
#include "engine/runtime/loading/VLResourceRequestHandlerMyImpl.h"
#include "engine/runtime/loading/VLURLRewriteDefaultImpl.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "platform/network/URLProtocol.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/FakeContainerFacade.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <strings.h>

namespace {

using platform::URL;

// What a loader reported, in order.
struct Outcome {
    // Each callback set by watch() and isDone() take this lock, so a reader on another thread
    // cannot see a half-written result. It is mutable because isDone() is const.
    mutable std::mutex mutex;
    // One entry per report: "response <status>", "data <chunk size>", "finished" or "failed
    // <code>". Comparing the whole list checks order and number of reports at once.
    std::vector<std::string> events;
    // Written only when the load finishes: the response's status, or 0 if it finished without a
    // response. After a failure it is still -1.
    int status = -1;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body; // none: finished with no data
    platform::Error error;
    // Set last, under the lock, by the finish and failure callbacks. A response or a chunk alone
    // does not end the wait.
    bool done = false;

    // Once this has returned true, a test may read the other fields without the lock: the closing
    // callback wrote them before done, under the same mutex.
    bool isDone() const {
        std::lock_guard lock(mutex);
        return done;
    }
};

// How an owner takes the finished body: as shared bytes, or as text given away.
enum class BodyForm { Bytes, Text };

// Must be called before the loader starts, since some loads report from within start(). The
// callbacks share ownership of the Outcome, so it can be returned and read after the loader is
// gone.
std::shared_ptr<Outcome> watch(const std::shared_ptr<VLResourceLoader>& loader, BodyForm form = BodyForm::Bytes) {
    auto outcome = std::make_shared<Outcome>();
    loader->setOnResponseReceived([outcome](const VLResourceLoader::Response& response) {
        std::lock_guard lock(outcome->mutex);
        outcome->events.push_back("response " + std::to_string(response ? response->statusCode() : 0));
    });
    loader->setOnDataReceived([outcome](const std::vector<uint8_t>& chunk) {
        std::lock_guard lock(outcome->mutex);
        outcome->events.push_back("data " + std::to_string(chunk.size()));
    });
    loader->setOnFinished([outcome](const VLResourceLoader::Response& response, const VLResourceLoader::Data& data) {
        std::lock_guard lock(outcome->mutex);
        outcome->events.push_back("finished");
        outcome->status = response ? response->statusCode() : 0;
        if (response) {
            for (const auto& field : response->allHeaderFields()) {
                outcome->headers.emplace_back(field.first, field.second);
            }
        }
        // Null data leaves body unset, which keeps "finished with no data" apart from an empty
        // body.
        if (data) {
            outcome->body = std::string(data->begin(), data->end());
        }
        outcome->done = true;
    });
    // The text form adds its callback beside the bytes one set above. Both push "finished", so the
    // tests that expect a single "finished" in text form also check that the loader calls one of
    // the two and not both.
    if (form == BodyForm::Text) {
        loader->setOnFinishedWithText(
            [outcome](const VLResourceLoader::Response& response, std::optional<std::string> body) {
                std::lock_guard lock(outcome->mutex);
                outcome->events.push_back("finished");
                outcome->status = response ? response->statusCode() : 0;
                if (response) {
                    for (const auto& field : response->allHeaderFields()) {
                        outcome->headers.emplace_back(field.first, field.second);
                    }
                }
                // The text arrives by value and is moved on, where the bytes form has to copy out
                // of a shared vector.
                outcome->body = std::move(body);
                outcome->done = true;
            });
    }
    loader->setOnFailed([outcome](const platform::Error& error) {
        std::lock_guard lock(outcome->mutex);
        outcome->events.push_back("failed " + std::to_string(error.code()));
        outcome->error = error;
        outcome->done = true;
    });
    return outcome;
}

// Notes which URLs were sent to it and never calls the delegate, so a load through it does not
// end. It suits tests that ask where a request was routed. It overrides nothing for cancelling,
// which the cancel test relies on.
class RecordingHandler : public VLResourceRequestHandler {
public:
    void sendRequest(const std::shared_ptr<VLResourceRequest>& request,
                     const std::shared_ptr<VLResourceRequestDelegate>&) override {
        std::lock_guard lock(mutex_);
        urls_.push_back(request->url().absoluteString());
    }
    // Returns a copy made under the lock, so the caller can compare it while requests may still
    // arrive.
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
};

// Answers requests for one host in process, so no name is ever resolved; records the headers it saw.
struct InProcessSite {
    static constexpr const char* kHost = "127.0.0.1.example.net";
    // Static, like the list it guards, because the loaders are made by the registered class and
    // the test has no object of its own to ask.
    static std::mutex mutex;
    // One entry per started request, holding that request's header fields.
    static std::vector<std::vector<platform::HTTPHeaderFields::Field>> seen;

    class Loader : public platform::URLProtocol {
    public:
        Loader(std::shared_ptr<platform::URLRequest> request, std::shared_ptr<Client> client)
            : request_(std::move(request)), client_(std::move(client)) {}
        // Plays a whole exchange in one call: a 200 response without headers, the four bytes
        // "site", then the finish. The inner block releases the mutex before the client is called,
        // so a client that leads back to code taking the same lock cannot deadlock.
        void startLoading() override {
            {
                std::lock_guard lock(mutex);
                seen.push_back(request_->allHTTPHeaderFields());
            }
            client_->didReceiveResponse(platform::HTTPURLResponse(request_->url(), 200, "HTTP/1.1", {}));
            client_->didLoadData({'s', 'i', 't', 'e'});
            client_->didFinishLoading();
        }
        // Nothing is left to stop, as startLoading() has delivered everything by the time it
        // returns.
        void stopLoading() override {}

    private:
        std::shared_ptr<platform::URLRequest> request_;
        std::shared_ptr<Client> client_;
    };

    // Registers the class under a name and then lists that name in the app configuration; the two
    // strings must match. The list of seen requests is emptied because it is static and would
    // carry over from an earlier use in the same process.
    static void install() {
        platform::ClassRegistry<platform::URLProtocol::Class>::shared().registerClass("InProcessSite", [] {
            auto made = std::make_shared<platform::URLProtocol::Class>();
            // Claims requests for this one host, compared whole, so requests to the loopback
            // server still go over the real network road.
            made->canInit = [](const platform::URLRequest& request) { return request.url().host() == kHost; };
            made->make = [](std::shared_ptr<platform::URLRequest> request, std::shared_ptr<Client> client) {
                return std::make_unique<Loader>(std::move(request), std::move(client));
            };
            return made;
        });
        VLAppConfiguration::setCustomizeProtocolClasses({"InProcessSite"});
        std::lock_guard lock(mutex);
        seen.clear();
    }
    using Client = platform::URLProtocol::Client;
};
std::mutex InProcessSite::mutex;
std::vector<std::vector<platform::HTTPHeaderFields::Field>> InProcessSite::seen;

// Compares names without regard to case, as HTTP header names require, and returns the first
// match. No value means the header is absent, which differs from a header with an empty value.
std::optional<std::string> headerIn(const std::vector<platform::HTTPHeaderFields::Field>& fields,
                                    const std::string& name) {
    for (const auto& field : fields) {
        if (strcasecmp(field.first.c_str(), name.c_str()) == 0) {
            return field.second;
        }
    }
    return std::nullopt;
}

// Starts each test from a reset runtime, with a temporary home folder, its App.app as the main
// bundle and a fake container facade. No request handler is registered here, so a test that needs
// one registers it, and a test without one exercises that very case.
class LoadingTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        // Runs before the rest of the setup so that it clears what an earlier test left and not
        // what this one puts in place.
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        platform::Directories::setHome(home_.path().string());
        platform::Bundle::setMainPath((home_ / "App.app").string());
        std::filesystem::create_directories(home_ / "App.app");
        facade_ = std::make_shared<vltest::FakeContainerFacade>();
        VLContainerFacadeInterface::setShared(facade_);
    }
    void TearDown() override {
        // Lets work that is still under way come to an end while the log capture and the runtime's
        // settings are in place; only then are they taken down.
        settle();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    // Runs one load to its end: makes the request and loader, attaches the watcher, starts, and
    // pumps the main loop until the outcome is done. The URL must parse, as it is dereferenced
    // unchecked. If the load does not end in time the expectation fails with the URL, but the
    // unfinished Outcome is still returned and the test goes on.
    std::shared_ptr<Outcome> load(const std::string& url, unsigned type = 0, BodyForm form = BodyForm::Bytes) {
        auto request = VLResourceRequest::requestWithURL(*URL::make(url), type, "");
        auto loader = VLResourceLoader::make(request);
        auto outcome = watch(loader, form);
        loader->start();
        EXPECT_TRUE(time_.pumpUntil([&] { return outcome->isDone(); })) << url;
        return outcome;
    }

    zevtest::TempDir home_{"vlload"};
    // Members, so that the handlers (and their sessions' kept-alive connections) are gone before the server
    // stops.
    zevtest::LoopbackServer server_;
    // Held by pointer so that it can be created after the reset in SetUp() and ended before the
    // one in TearDown().
    std::unique_ptr<vltest::LogCapture> log_;
    // The same object that is set as the shared facade, kept under its fake type so tests can
    // script its answers and read what it was asked.
    std::shared_ptr<vltest::FakeContainerFacade> facade_;
};

// ---------------------------------------------------------------------------------------------------------
// The loader.

TEST_F(LoadingTest, FileURLsAreReadOnlyInsideTheAllowedFoldersAndNeverReachTheHandler) {
    // Registered only to be left alone: the last line of the test checks that no file URL, allowed
    // or refused, was passed to it.
    auto handler = std::make_shared<RecordingHandler>();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(handler);
    zevtest::TempDir pages{"vlpages"};
    zevtest::TempDir outside{"vlout"};
    pages.write("a.js", "page");
    outside.write("secret", "keychain");
    // Lies in the home folder but not in App.app, so its refusal shows that the bundle is allowed
    // and the home around it is not.
    home_.write("Documents/store", "private");
    // The link's own path is inside the allowed folder while its target is outside, so the answer
    // must come from the resolved path.
    std::filesystem::create_symlink(outside / "secret", pages / "link");
    // Only the pages folder is added by hand. The bundled file is expected to load without such a
    // call, because the main bundle is allowed by itself.
    VLResourceLoader::addAllowedFileRoot(pages.path().string());
    home_.write("App.app/bundled.js", "bundled");

    struct Case {
        std::string path;
        std::vector<std::string> events;
        std::optional<std::string> body;
    };
    // The last case begins with the text of the allowed folder, then steps up with ".." and down
    // into the other temporary folder, so comparing text prefixes alone would let it through.
    const Case cases[] = {
        {(pages / "a.js").string(), {"finished"}, "page"},
        {(home_ / "App.app/bundled.js").string(), {"finished"}, "bundled"},
        // Missing inside an allowed folder: finished with no data, as the loader always did.
        {(pages / "missing.js").string(), {"finished"}, std::nullopt},
        {(outside / "secret").string(), {"failed -2299"}, std::nullopt},
        {(home_ / "Documents/store").string(), {"failed -2299"}, std::nullopt},
        {(pages / "link").string(), {"failed -2299"}, std::nullopt},
        {(pages / "../" / outside.path().filename() / "secret").string(), {"failed -2299"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto outcome = load(URL::fileURL(c.path).absoluteString());
        EXPECT_EQ(outcome->events, c.events) << c.path;
        EXPECT_EQ(outcome->body, c.body) << c.path;
        if (c.events[0] == "finished") {
            // A file load reports 200 even when the file is missing; only the unset body tells the
            // two apart.
            EXPECT_EQ(outcome->status, 200) << c.path;
        } else {
            EXPECT_EQ(outcome->error.domain(), "VLErrorDomain");
            EXPECT_EQ(outcome->error.localizedDescription(), "File URL outside the allowed folders");
        }
    }
    EXPECT_TRUE(handler->urls().empty());
}

// Whether a path lies in an allowed folder is decided on real forms, links resolved; a plain path in a plain
// root's text is known to be inside without resolving the root. Every pair here answers as the real forms
// alone answer: links to folders and files inside and out, "." and "..", missing files and folders,
// doubled and trailing slashes.
TEST_F(LoadingTest, AllowedFoldersAnswerAsTheirRealFormsAnswer) {
    // Builds two branches, real and other, that point into each other. viaLink leads to real,
    // real/pages/out leads to other, real/pages/c.js leads to other/c.js, and other/in leads back
    // to real/pages. A path can thus look inside and be outside, or the reverse.
    zevtest::TempDir tree{"vlroots"};
    tree.write("real/pages/a.js", "a");
    tree.write("real/pages/deep/b.js", "b");
    tree.write("other/c.js", "c");
    tree.write("other/pages/d.js", "d");
    std::filesystem::create_directories(tree / "real/empty");
    std::filesystem::create_directory_symlink(tree / "real", tree / "viaLink");
    std::filesystem::create_directory_symlink(tree / "other", tree / "real/pages/out");
    std::filesystem::create_symlink(tree / "other/c.js", tree / "real/pages/c.js");
    std::filesystem::create_directory_symlink(tree / "real/pages", tree / "other/in");
    const std::string t = tree.path().string();
    // The same folder is spelled in several ways, beside a root that is itself a link, a missing
    // one and a relative one. Take other/in/../pages: read as text it is other/pages, which exists
    // and holds d.js, but other/in resolves to real/pages first, so ".." gives real and the root
    // is real/pages.
    const std::string roots[] = {
        t + "/real/pages",     t + "/real/pages/",         t + "//real//pages", t + "/viaLink/pages",
        t + "/real/./pages",   t + "/other/../real/pages", t + "/other/in",     t + "/other/in/../pages",
        t + "/real/pages/out", t + "/real/missing",        "real/pages",        t + "/real",
    };
    const std::string paths[] = {
        t + "/real/pages/a.js",
        t + "/real/pages/deep/b.js",
        t + "/real/pages/missing.js",
        t + "/real/pages/nowhere/x.js",
        t + "/viaLink/pages/a.js",
        t + "/real/pages/c.js",
        t + "/real/pages/out/c.js",
        t + "/real/pages/../pages/a.js",
        t + "/real/pages/./a.js",
        t + "/real/pages/deep/../a.js",
        t + "/other/in/a.js",
        t + "/other/c.js",
        t + "/real/empty",
        t + "/real/pages",
        t + "/real/pagesx/a.js",
        t + "/real/missing/../pages/a.js",
        t + "//real//pages//a.js",
        t + "/real/pages/nowhere/../a.js",
        t + "/real/pages/nowhere/../out/c.js",
        t + "/other/pages/d.js",
    };
    // The reference answer. weakly_canonical resolves links in the part of the path that exists
    // and joins the missing rest as text, so real/pages/missing.js still gets a form to compare.
    // An error gives an empty string, which counts as outside.
    auto realForm = [](const std::string& path) {
        std::error_code error;
        auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
        return error ? std::string() : resolved.lexically_normal().string();
    };
    // The separator is part of the comparison, so the root /a/pages takes in /a/pages and
    // /a/pages/x but not /a/pagesx. A root that already ends in a slash, such as "/", gets no
    // second one.
    auto inside = [](const std::string& path, const std::string& root) {
        if (root.empty() || path.empty()) {
            return false;
        }
        return path == root || path.starts_with(root.back() == '/' ? root : root + "/");
    };
    size_t allowed = 0;
    for (const auto& path : paths) {
        // With no root added, each path must be refused. This shows that a later yes comes from
        // the root under test and not from the main bundle or a leftover root.
        VLResourceLoader::resetAllowedFileRootsForTesting();
        ASSERT_FALSE(VLResourceLoader::isAllowedFilePath(path)) << path;
        for (const auto& root : roots) {
            // Roots add up, so they are cleared before each pair; otherwise a root from an earlier
            // round could answer for this one.
            VLResourceLoader::resetAllowedFileRootsForTesting();
            VLResourceLoader::addAllowedFileRoot(root);
            const std::string real = realForm(path);
            const bool expected = !real.empty() && inside(real, realForm(root));
            EXPECT_EQ(VLResourceLoader::isAllowedFilePath(path), expected) << path << " in " << root;
            // Adds 1 for each pair expected to be inside and 0 for the others.
            allowed += expected;
        }
    }
    // Both answers are well represented.
    EXPECT_GT(allowed, 40u);
    // There are 12 roots and 20 paths, so 240 pairs. The two bounds make sure the table still
    // mixes both answers if it is edited: with nearly all pairs alike, a check that gives one
    // fixed answer would almost pass.
    EXPECT_LT(allowed, 150u);
    // The roots outlive the loader objects, so they are cleared to keep them from reaching later
    // code.
    VLResourceLoader::resetAllowedFileRootsForTesting();
}

// Plays the request's delegate calls straight into a loader that was never started, so neither a
// handler nor the network is involved. In the second case "ab" belongs to the first response and
// is dropped when the next one arrives, leaving "cd" and not "abcd".
TEST_F(LoadingTest, EveryResponseStartsANewBody) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string body;
    };
    const Case cases[] = {
        {"one response", {"response", "ab", "cd", "finish"}, "abcd"},
        {"second response", {"response", "ab", "response", "cd", "finish"}, "cd"},
    };
    for (const auto& c : cases) {
        auto request = VLResourceRequest::requestWithURL(*URL::make("http://127.0.0.1/x"), 0, "");
        auto loader = VLResourceLoader::make(request);
        auto outcome = watch(loader);
        for (const auto& step : c.steps) {
            if (step == "response") {
                loader->requestDidReceiveResponse(
                    request, std::make_shared<platform::HTTPURLResponse>(
                                 request->url(), 200, "HTTP/1.1", std::vector<platform::HTTPHeaderFields::Field>{}));
            } else if (step == "finish") {
                loader->requestDidFinishLoading(request);
            } else {
                loader->requestDidReceiveData(request, std::vector<uint8_t>(step.begin(), step.end()));
            }
        }
        EXPECT_EQ(outcome->body, c.body) << c.name;
        // After finishing, the loader no longer holds the body; the owner has it from the
        // callback.
        EXPECT_EQ(loader->data(), nullptr) << c.name;
    }
}

// Two separate error roads. An http load with no handler of either kind ends in the failure
// callback with -2201, while cancelling through a handler that cannot cancel fills the caller's
// error with -2204.
TEST_F(LoadingTest, WithoutAHandlerTheOwnerHearsAFailureAndCancelNeedsAHandlerThatCancels) {
    auto outcome = load("http://127.0.0.1:1/none.js");
    EXPECT_EQ(outcome->events, std::vector<std::string>{"failed -2201"});
    EXPECT_EQ(outcome->error.localizedDescription(), "No resource request handler found!");
    EXPECT_TRUE(log_->contains("No resource request handler found!"));

    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(std::make_shared<RecordingHandler>());
    auto loader = VLResourceLoader::make(VLResourceRequest::requestWithURL(*URL::make("http://127.0.0.1/x"), 0, ""));
    platform::Error error;
    // The loader was not started: the error depends on what the registered handler can do, not on
    // a request being under way.
    loader->cancel(&error);
    EXPECT_EQ(error.code(), -2204);
    EXPECT_EQ(error.domain(), "VLErrorDomain");
    // Only the end of the message is compared, as what stands before it is not fixed by this test.
    EXPECT_TRUE(error.localizedDescription().ends_with(" not respond to cancelRequest"))
        << error.localizedDescription();
}

// An old-style network handler answering at once, or failing.
class OldNetworkHandler : public VLNetworkProtocol {
public:
    // Answers entirely inside sendRequest(), so the loader's owner hears everything before start()
    // returns.
    explicit OldNetworkHandler(bool fail) : fail_(fail) {}
    void sendRequest(const std::shared_ptr<VLResourceRequest>& request, SendingData, ResponseBlock response,
                     ReceiveData receiveData, Completion completion) override {
        // Status 201 differs from the 200 that file loads report, so the test can tell that the
        // handler's own response was passed on.
        response(std::make_shared<platform::HTTPURLResponse>(request->url(), 201, "HTTP/1.1",
                                                             std::vector<platform::HTTPHeaderFields::Field>{}));
        // The same three bytes come again as the complete body at completion. The test expects
        // "old" and not "oldold", so the loader must not add the two together.
        receiveData({'o', 'l', 'd'});
        if (fail_) {
            completion(nullptr, platform::Error::withDescription("Old", 7, "old failure"));
        } else {
            completion(std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'o', 'l', 'd'}), {});
        }
    }

private:
    bool fail_;
};

// Covers the choice between the two handler types. The old one is used, with a logged warning,
// when it is alone; once a resource handler is registered beside it, the request goes there.
TEST_F(LoadingTest, TheOldNetworkHandlerIsUsedOnlyWithoutAResourceHandlerAndWithAWarning) {
    for (bool fail : {false, true}) {
        // Leaves the old handler as the only one registered and drops the one from the previous
        // round.
        VLHandlerFactory::resetForTesting();
        VLHandlerFactory::registerHandler<VLNetworkProtocol>(std::make_shared<OldNetworkHandler>(fail));
        log_->clear();
        auto outcome = load("http://127.0.0.1:1/old.js");
        if (fail) {
            EXPECT_EQ(outcome->events, (std::vector<std::string>{"response 201", "data 3", "failed 7"}));
        } else {
            EXPECT_EQ(outcome->events, (std::vector<std::string>{"response 201", "data 3", "finished"}));
            EXPECT_EQ(outcome->status, 201);
            EXPECT_EQ(outcome->body, "old");
        }
        EXPECT_TRUE(log_->contains("VLNetworkProtocol is deprecated, use VLResourceRequestHandler instead!"));
    }
    // The old handler from the last round is still registered, so this shows which of the two
    // wins.
    auto recording = std::make_shared<RecordingHandler>();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(recording);
    auto request = VLResourceRequest::requestWithURL(*URL::make("http://127.0.0.1:1/new.js"), 0, "");
    // Started directly and not through load(), because the recording handler never answers and the
    // wait would run out. The URL is expected to be recorded by the time start() returns.
    VLResourceLoader::make(request)->start();
    EXPECT_EQ(recording->urls(), std::vector<std::string>{"http://127.0.0.1:1/new.js"});
}

// Plays the same steps into two loaders, one watched as bytes and one as text, and compares
// events, body, status and the data held after each step. This guards the two ways of keeping a
// body against drifting apart.
TEST_F(LoadingTest, BodiesTakenAsTextHoldTheBytesTheSharedBodyHolds) {
    // The length is given because the first byte is zero, which would end an ordinary C string at
    // once. The 8 counts the seven bytes written here and the literal's own closing zero.
    const std::string binary("\x00\xFF\x80 \r\n\xC3", 8);
    struct Case {
        const char* name;
        // "response", "response 3" (announcing a length of 3), "finish", "fail", or a chunk of the body.
        std::vector<std::string> steps;
    };
    // The announced length must not act as a limit: with "response 3" followed by "abcd" and "ef",
    // the body is longer than promised, and both forms must treat it alike.
    const Case cases[] = {
        {"chunks of one response", {"response", "ab", "cd", "finish"}},
        {"a second response starts again", {"response", "ab", "response", "cd", "finish"}},
        {"bytes of any value", {"response 8", binary, "finish"}},
        {"no data at all", {"response", "finish"}},
        {"an announced length and no data", {"response 3", "finish"}},
        {"an announced length shorter than the body", {"response 3", "abcd", "ef", "finish"}},
        {"a failure", {"response", "ab", "fail"}},
    };
    for (const auto& c : cases) {
        std::map<BodyForm, std::shared_ptr<Outcome>> outcomes;
        std::map<BodyForm, std::vector<std::optional<std::string>>> sofar;
        for (BodyForm form : {BodyForm::Bytes, BodyForm::Text}) {
            auto request = VLResourceRequest::requestWithURL(*URL::make("http://127.0.0.1/x"), 0, "");
            auto loader = VLResourceLoader::make(request);
            outcomes[form] = watch(loader, form);
            for (const auto& step : c.steps) {
                // Steps are told apart by their text, so a body chunk must not begin with
                // "response" or be exactly "finish" or "fail".
                if (step.starts_with("response")) {
                    std::vector<platform::HTTPHeaderFields::Field> fields;
                    // "response" has 8 characters, so a length above 9 means something follows the
                    // space. For "response 3" substr(9) is "3", which becomes the Content-Length.
                    if (step.size() > 9) {
                        fields.emplace_back("Content-Length", step.substr(9));
                    }
                    loader->requestDidReceiveResponse(
                        request, std::make_shared<platform::HTTPURLResponse>(request->url(), 200, "HTTP/1.1", fields));
                } else if (step == "finish") {
                    loader->requestDidFinishLoading(request);
                } else if (step == "fail") {
                    loader->requestDidFailWithError(request, platform::Error::withDescription("T", 1, "t"));
                } else {
                    loader->requestDidReceiveData(request, std::vector<uint8_t>(step.begin(), step.end()));
                }
                // Asked after every step, the finish and the failure included, so the loader must
                // show the same partial body in both forms and give it up at the same moment.
                VLResourceLoader::Data data = loader->data();
                sofar[form].push_back(data ? std::optional<std::string>(std::string(data->begin(), data->end()))
                                           : std::nullopt);
            }
        }
        EXPECT_EQ(outcomes[BodyForm::Text]->events, outcomes[BodyForm::Bytes]->events) << c.name;
        EXPECT_EQ(outcomes[BodyForm::Text]->body, outcomes[BodyForm::Bytes]->body) << c.name;
        EXPECT_EQ(outcomes[BodyForm::Text]->status, outcomes[BodyForm::Bytes]->status) << c.name;
        EXPECT_EQ(sofar[BodyForm::Text], sofar[BodyForm::Bytes]) << c.name;
    }

    // The file road and the old network road hand the same bodies either way.
    zevtest::TempDir pages{"vltext"};
    pages.write("bytes.bin", binary);
    VLResourceLoader::addAllowedFileRoot(pages.path().string());
    // The only handler registered in this test, so the http URL below takes the old network road.
    // The two file URLs need no handler.
    VLHandlerFactory::registerHandler<VLNetworkProtocol>(std::make_shared<OldNetworkHandler>(false));
    for (const std::string& url :
         {URL::fileURL((pages / "bytes.bin").string()).absoluteString(),
          URL::fileURL((pages / "missing.bin").string()).absoluteString(), std::string("http://127.0.0.1:1/old.js")}) {
        auto bytes = load(url, 0, BodyForm::Bytes);
        auto text = load(url, 0, BodyForm::Text);
        EXPECT_EQ(text->events, bytes->events) << url;
        EXPECT_EQ(text->body, bytes->body) << url;
        EXPECT_EQ(text->status, bytes->status) << url;
    }
    // The comparisons above would also hold if both forms were wrong in the same way, so one body
    // is checked against the known bytes.
    EXPECT_EQ(load(URL::fileURL((pages / "bytes.bin").string()).absoluteString(), 0, BodyForm::Text)->body, binary);
}

// ---------------------------------------------------------------------------------------------------------
// The request handlers.

TEST_F(LoadingTest, TheEngineHandlerFetchesThroughItsSessionAndCancels) {
    // Serves both halves of the test: fetched whole first, then cancelled right after the start.
    server_.answer("GET", "/big", {200, std::string(300000, 'x'), "text/plain"});
    server_.start();
    auto handler = std::make_shared<VLResourceRequestHandlerDefaultImpl>();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(handler);

    auto outcome = load(server_.url() + "/big");
    EXPECT_EQ(outcome->status, 200);
    ASSERT_TRUE(outcome->body);
    EXPECT_EQ(outcome->body->size(), 300000u);
    // Only the first event is fixed, because how many chunks the body arrives in depends on the
    // transport.
    EXPECT_EQ(outcome->events.front(), "response 200");

    auto request = VLResourceRequest::requestWithURL(*URL::make(server_.url() + "/big"), 0, "");
    auto loader = VLResourceLoader::make(request);
    auto cancelled = watch(loader);
    loader->start();
    // The handler notes its task on the request during start(). A nil identifier here would mean
    // there is no task for the cancel below to find.
    EXPECT_FALSE(request->taskIdentifier().isNil());
    platform::Error error;
    loader->cancel(&error);
    // The error stays empty, in contrast to the -2204 given for a handler that cannot cancel.
    EXPECT_FALSE(error);
    // Gives a late report the time to arrive; without it the next check would pass simply because
    // nothing had run yet.
    settle();
    EXPECT_FALSE(cancelled->isDone()); // a cancelled request reports nothing more
}

TEST_F(LoadingTest, WithThePortServiceOffTheWorkerAnswersRequestsFor127001) {
    server_.start(); // must never be asked
    // Switches the container's handler from the network to the scripted worker for this address.
    // The loopback server lends its URL and counts requests, and the count must stay at zero.
    facade_->setUsePortService(false);
    facade_->setToken("tok");
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(std::make_shared<VLResourceRequestHandlerMyImpl>());

    struct Case {
        const char* name;
        vltest::FakeContainerFacade::WorkerAnswer answer;
        std::vector<std::string> events;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // Each answer holds the body, the headers as JSON with a list per name, the MIME type and the
    // status. The list ["1","2"] must come out as the single value "1,2". Status 304 is delivered
    // like a success, body included, while 404 becomes a failure with that code and no response or
    // data before it.
    const Case cases[] = {
        {"lists joined",
         {"body", R"({"Content-Type":["text/plain"],"X-A":["1","2"]})", "text/plain", 200},
         {"response 200", "data 4", "finished"},
         {{"Content-Type", "text/plain"}, {"X-A", "1,2"}}},
        {"not modified passes", {"kept", "{}", "", 304}, {"response 304", "data 4", "finished"}, {}},
        {"another status fails", {"gone", "{}", "", 404}, {"failed 404"}, {}},
    };
    for (const auto& c : cases) {
        facade_->setWorkerAnswer(c.answer);
        auto outcome = load(server_.url() + "/page.js?v=1");
        EXPECT_EQ(outcome->events, c.events) << c.name;
        if (c.answer.statusCode == 404) {
            EXPECT_EQ(outcome->error.domain(), VLResourceRequestHandlerMyImpl::kErrorDomain);
            EXPECT_EQ(outcome->error.localizedDescription(), "资源加载失败！");
        } else {
            EXPECT_EQ(outcome->status, c.answer.statusCode) << c.name;
            EXPECT_EQ(outcome->body, c.answer.body) << c.name;
            EXPECT_EQ(outcome->headers, c.headers) << c.name;
        }
    }
    auto asked = facade_->workerRequests();
    // One request per case. This is an ASSERT because the lines below index the list.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(headerIn(asked[0].headers, "stage-type"), "vell");
    // The worker gets the full URL, query included.
    EXPECT_EQ(asked[0].url, server_.url() + "/page.js?v=1");
    EXPECT_EQ(server_.requestCount(), 0u);
}

// Checks who receives the local token. The worker's own address gets it in a header; a host whose
// name merely contains that address gets the other two headers but not the token.
TEST_F(LoadingTest, OverTheNetworkOnlyTheWorkersOwnHostGetsTheLocalToken) {
    server_.answer("GET", "/page.js", {200, "net", "text/javascript"});
    server_.start();
    facade_->setToken("tok");
    InProcessSite::install();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(std::make_shared<VLResourceRequestHandlerMyImpl>());

    auto local = load(server_.url() + "/page.js");
    EXPECT_EQ(local->body, "net");
    // The port service has not been switched off yet, so this request really reaches the server.
    ASSERT_EQ(server_.requestCount(), 1u);
    auto seen = server_.requests()[0];
    EXPECT_EQ(seen.header("stage-type"), "vell");
    EXPECT_EQ(seen.header("X-AuthToken-Local"), "tok");
    EXPECT_EQ(seen.header("Cache-Control"), "no-store");

    // A host that only contains the worker's address is somebody else's: network road, no token, even with
    // the port service off.
    facade_->setUsePortService(false);
    auto other = load(std::string("http://") + InProcessSite::kHost + ":8080/x.js");
    EXPECT_EQ(other->body, "site");
    // With the port service now off, a request for the worker's address would go to the worker.
    // This one must not, as its host is not that address.
    EXPECT_TRUE(facade_->workerRequests().empty());
    // Held while the static list is read below, since the loaders write it under the same lock.
    std::lock_guard lock(InProcessSite::mutex);
    ASSERT_EQ(InProcessSite::seen.size(), 1u);
    // The facade still holds "tok" at this point, so the header is missing because of the host and
    // not for want of a token.
    EXPECT_EQ(headerIn(InProcessSite::seen[0], "X-AuthToken-Local"), std::nullopt);
    EXPECT_EQ(headerIn(InProcessSite::seen[0], "Cache-Control"), "no-store");
    EXPECT_EQ(headerIn(InProcessSite::seen[0], "stage-type"), "vell");
}

class LoadingTrustTest : public LoadingTest {
protected:
    // Added to the present time, the offsets cancel the time elapsed since the fixed start, so the
    // certificate's dates are the same whenever the test runs: from one day before that start to
    // 30 days after it. If 1000 seconds have passed, notBefore is -1000 - 86400 = -87400. It is
    // static because it runs while pki_ is being initialised and needs nothing from the fixture.
    static zevtest::PkiOptions atVirtualDate() {
        zevtest::PkiOptions options;
        long sinceVirtualStart = static_cast<long>(std::time(nullptr) - 1767225600);
        options.notBeforeOffsetSeconds = -sinceVirtualStart - 24 * 3600;
        options.notAfterOffsetSeconds = -sinceVirtualStart + 30L * 24 * 3600;
        options.serverKeyType = zevtest::KeyType::Rsa2048;
        return options;
    }
    zevtest::TestPki pki_{atVirtualDate()};
};

// The certificate comes from the test's own authority, and the facade's answer is the one thing
// that changes between rounds. With yes the body arrives; with no the load fails with -999 and no
// response is reported.
TEST_F(LoadingTrustTest, TheWorkersCertificateIsAcceptedOnlyWhenTheFacadesPinnedCheckSaysSo) {
    zevtest::TlsLoopbackServer tls(pki_);
    tls.answer("GET", "/secure", {200, "secret", "text/plain"});
    tls.start();
    for (bool accept : {true, false}) {
        facade_->setTrustAnswer(accept);
        // A new handler for each round brings a new session. A connection kept from the accepted
        // round could otherwise carry the second request without asking the facade again.
        VLHandlerFactory::registerHandler<VLResourceRequestHandler>(std::make_shared<VLResourceRequestHandlerMyImpl>());
        auto outcome = load(tls.url() + "/secure");
        if (accept) {
            EXPECT_EQ(outcome->body, "secret");
        } else {
            EXPECT_EQ(outcome->events, std::vector<std::string>{"failed -999"});
        }
    }
    // One entry per round shows that the facade was asked both times, the accepted round included.
    EXPECT_EQ(facade_->challengeHosts(), (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
}

// ---------------------------------------------------------------------------------------------------------
// URLs.

TEST_F(LoadingTest, LocalURLsNameResourcesInsideTheMainBundleOnly) {
    home_.write("App.app/images/a.png", "png");
    home_.write("App.app/x", "x");
    // Placed directly beside App.app, so the two cases that climb out with ".." name a file that
    // exists. They are refused for where it lies and not because it is missing.
    home_.write("secret", "outside");
    std::filesystem::create_symlink(home_ / "secret", home_ / "App.app/images/link");
    // The expected URLs are built on the resolved bundle path, as the temporary folder may itself
    // be reached through a link.
    const std::string bundle = std::filesystem::canonical(home_ / "App.app").string();
    VLURLRewriteDefaultImpl rewrite;
    struct Case {
        std::string url;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"local://images/a.png", URL::fileURL(bundle + "/images/a.png").absoluteString()},
        {"LOCAL:///x", URL::fileURL(bundle + "/x").absoluteString()},
        {"local://images/missing.png", std::nullopt},
        {"local://../secret", std::nullopt},
        {"local://images/%2e%2e/%2e%2e/secret", std::nullopt},
        {"local://images/link", std::nullopt},
        {"file:///etc/hosts", "file:///etc/hosts"},
    };
    for (const auto& c : cases) {
        log_->clear();
        EXPECT_EQ(rewrite.rewriteURL(c.url, 2, nullptr), c.result) << c.url;
        const bool refused = !c.result.has_value();
        // The message must appear for each refusal and for none of the successes; the log is
        // cleared before each case for that reason. Its spelling has to match the logged text.
        EXPECT_EQ(log_->contains("no resouce found."), refused) << c.url;
    }
    EXPECT_TRUE(VLURLRewriteDefaultImpl::isLocalURL(*URL::make("Local://a")));
}

// Runs each text through the instance's completeURL() and through the rewriter given that
// instance, and expects the same result from both.
TEST_F(LoadingTest, PageURLsAreCompletedAgainstTheScriptURL) {
    struct Case {
        std::optional<std::string> script;
        std::string text;
        std::string completed;
    };
    // A text starting with "//" borrows the scheme of an http script but is left as it stands
    // under a file script. Characters not allowed in a URL are escaped: the space becomes %20 and
    // the bar %7C. Without a script URL, a complete URL stays as it is.
    const Case cases[] = {
        {"http://h.test/app/page.js", "img/a.png", "http://h.test/app/img/a.png"},
        {"http://h.test/app/page.js", "//cdn.test/x.js", "http://cdn.test/x.js"},
        {"file:///app/page.js", "//cdn.test/x.js", "//cdn.test/x.js"},
        {"http://h.test/app/page.js", "a b|c.png", "http://h.test/app/a%20b%7Cc.png"},
        {std::nullopt, "https://h.test/y", "https://h.test/y"},
    };
    for (const auto& c : cases) {
        auto instance = VLSDKInstance::create();
        instance->setScriptURL(c.script ? URL::make(*c.script) : std::nullopt);
        auto completed = instance->completeURL(c.text);
        ASSERT_TRUE(completed) << c.text;
        EXPECT_EQ(completed->absoluteString(), c.completed) << c.text;
        VLURLRewriteDefaultImpl rewrite;
        EXPECT_EQ(rewrite.rewriteURL(c.text, 0, instance), c.completed) << c.text;
    }
    // No text gives no URL.
    EXPECT_FALSE(VLSDKInstance::create()->completeURL(std::nullopt));
}

// ---------------------------------------------------------------------------------------------------------
// What is fetched through the loader.

TEST_F(LoadingTest, ScriptDownloadsHandTheTextOrNullAndReportFailuresToThePage) {
    server_.answer("GET", "/ok.js", {200, "var a = 1;", "text/javascript"});
    server_.start();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(
        std::make_shared<VLResourceRequestHandlerDefaultImpl>());
    // Has to come before the instance is created, so that the instance gets the recording manager
    // and the cast below succeeds.
    vltest::RecordingComponentManager::installFactory();
    auto instance = VLSDKInstance::create();
    auto manager = std::dynamic_pointer_cast<vltest::RecordingComponentManager>(instance->componentManager());
    ASSERT_TRUE(manager);
    auto bridge = VLBridgeManager::sharedManager();

    // The outer optional tells whether the callback ran, the inner one whether it was given a
    // script. A plain optional could not tell "not called yet" from "called with null".
    std::optional<std::optional<std::string>> empty;
    bridge->DownloadJS(instance->instanceId(), "", [&](const std::optional<std::string>& script) { empty = script; });
    ASSERT_TRUE(empty); // at once
    EXPECT_FALSE(*empty);

    std::optional<std::optional<std::string>> fetched;
    bridge->DownloadJS(instance->instanceId(), server_.url() + "/ok.js",
                       [&](const std::optional<std::string>& script) { fetched = script; });
    ASSERT_TRUE(time_.pumpUntil([&] { return fetched.has_value(); }));
    EXPECT_EQ(*fetched, "var a = 1;");

    std::optional<std::optional<std::string>> failed;
    // A failed download is reported twice: the callback gets null, then the page's component
    // manager gets renderFailed with -9200.
    bridge->DownloadJS(instance->instanceId(), "http://127.0.0.1:1/refused.js",
                       [&](const std::optional<std::string>& script) {
                           failed = script;
                           EXPECT_TRUE(manager->calls().empty()); // the completion comes first
                       });
    // Waits for the second of the two reports. By then the callback must have run as well, which
    // the ASSERT below confirms before the inner value is read.
    ASSERT_TRUE(time_.pumpUntil([&] {
        auto calls = manager->calls();
        return std::find(calls.begin(), calls.end(), "renderFailed -9200") != calls.end();
    }));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
}

// The download fails because nothing answers at the address. The completion must still be called,
// with false, so that a caller waiting for it is not left hanging.
TEST_F(LoadingTest, AServiceWhoseScriptCannotBeFetchedIsNotRegistered) {
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(
        std::make_shared<VLResourceRequestHandlerDefaultImpl>());
    std::optional<bool> registered;
    VLBridgeManager::sharedManager()->registerServiceWithServiceUrl(
        "svc", "http://127.0.0.1:1/svc.js", platform::Value::dictionary(), [&](bool ok) { registered = ok; });
    ASSERT_TRUE(time_.pumpUntil([&] { return registered.has_value(); }));
    EXPECT_FALSE(*registered);
    EXPECT_TRUE(log_->contains("No script URL found"));
}

// Follows a request from the engine core's handler, through the installed download hook, to the
// bridge manager and the loader. The script lies in the main bundle, which may be read as a file,
// so no request handler is registered.
TEST_F(LoadingTest, TheCoresDefaultRequestHandlerDownloadsThroughTheBridgeManager) {
    home_.write("App.app/bundle.js", "render()");
    VLInstallCoreBundleDownload();
    std::optional<std::pair<std::string, std::string>> got;
    // The handler is a temporary that is gone after this statement, while the answer may come
    // later. The callback writes to a local, so the test pumps until it has run.
    vell::core::network::DefaultRequestHandler().Send(
        "0", URL::fileURL((home_ / "App.app/bundle.js").string()).absoluteString(),
        [&](const std::string& script, const std::string& type) {
            got = {script, type};
        });
    ASSERT_TRUE(time_.pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->first, "render()");
    EXPECT_EQ(got->second, "Vue");
}

// Three roads of getIconfont(): a local file that is missing, a download that is stored, and a
// download that fails. The error details sit under "errMsg" for the local case and under
// "ErrorMsg" for the failed download.
TEST_F(LoadingTest, IconFontsComeFromFilesOrAreKeptByTheirURLsDigest) {
    server_.answer("GET", "/font.ttf", {200, "FONT", "font/ttf"});
    server_.start();
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(
        std::make_shared<VLResourceRequestHandlerDefaultImpl>());
    struct Result {
        bool done = false;
        std::optional<URL> file;
        platform::Error error;
    };
    // Waits for the callback before returning, because the callback writes to a local by
    // reference. Both arguments are kept, since a file and an error can come together.
    auto fetch = [&](const URL& url) {
        Result result;
        VLUtility::getIconfont(url, [&](const std::optional<URL>& file, const platform::Error& error) {
            result = {true, file, error};
        });
        EXPECT_TRUE(time_.pumpUntil([&] { return result.done; }));
        return result;
    };

    const URL missing = URL::fileURL((home_ / "none.ttf").string());
    auto local = fetch(missing);
    // The URL is handed back even though the file does not exist, so a caller has to look at the
    // error and not just at whether there is a file.
    EXPECT_EQ(local.file->absoluteString(), missing.absoluteString());
    EXPECT_EQ(local.error.code(), -1);
    EXPECT_EQ(local.error.userInfo()["errMsg"].string(), "local font " + missing.absoluteString() + " is't exist");

    const std::string fontURL = server_.url() + "/font.ttf";
    auto downloaded = fetch(*URL::make(fontURL));
    ASSERT_TRUE(downloaded.file);
    EXPECT_FALSE(downloaded.error);
    // The stored file is named by the digest of the whole URL text, without the font's extension,
    // in the vldownload folder of the caches. The same URL therefore leads to the same file.
    EXPECT_EQ(downloaded.file->path(), platform::Directories::caches() + "/vldownload/" + *VLUtility::md5(fontURL));
    EXPECT_EQ(platform::FileManager::contentsAtPath(downloaded.file->path()), "FONT");
    EXPECT_EQ(server_.requests()[0].header("User-Agent"), VLUtility::userAgent());

    // The server has no answer set up for this path, so the download cannot yield a font: no file
    // is returned, only the error.
    const std::string goneURL = server_.url() + "/gone.ttf";
    auto gone = fetch(*URL::make(goneURL));
    EXPECT_FALSE(gone.file);
    EXPECT_EQ(gone.error.code(), -1);
    EXPECT_EQ(gone.error.userInfo()["ErrorMsg"].string(), "can not load the font url " + goneURL + " ");
}

// Both bundles hold a polyfill, and the engine's must win. The quor script is in neither, which
// shows what happens when the search ends with nothing.
TEST_F(LoadingTest, AddOnScriptsComeFromTheEngineBundleThenTheMainBundle) {
    home_.write("Engine/vell-polyfill.js", "engine polyfill");
    home_.write("App.app/vell-polyfill.js", "main polyfill");
    platform::Bundle::registerNamed(VLFrameworkBundle::kBundleName, (home_ / "Engine").string());
    VLJSFrameworkLoadDefaultImpl loader;
    std::string path, script;
    // The comma joins two assignments in one statement. The results are read straight after the
    // call, so the loader must call back before it returns.
    loader.loadPolyfillFramework([&](const std::string& p, const std::string& s) { path = p, script = s; });
    EXPECT_EQ(script, "engine polyfill");
    EXPECT_TRUE(path.ends_with("Engine/vell-polyfill.js")) << path;

    // The callback still runs when nothing is found, with two empty strings. They overwrite the
    // values left from the polyfill, so the checks below cannot pass without that call.
    loader.loadQuorFramework([&](const std::string& p, const std::string& s) { path = p, script = s; });
    EXPECT_EQ(path, "");
    EXPECT_EQ(script, "");
    EXPECT_TRUE(log_->contains("vell-quor-api js can not found"));
    // The registration is by name and not tied to this fixture, so the name is pointed at a folder
    // that was never created. Otherwise it would go on naming this test's Engine folder.
    platform::Bundle::registerNamed(VLFrameworkBundle::kBundleName, (home_ / "NoEngine").string());
}

} // namespace
