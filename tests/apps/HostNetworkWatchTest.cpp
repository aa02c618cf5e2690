// What the host's settle rule waits for from the network: requests until they finish, fail or are
// cancelled, connections until they open or go, and messages to the host's echo until they come back;
// every report still reaches the page's own delegate.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/zev-host/HostNetworkWatch.h"
#include "engine/modules/websocket/VLWebSocketHandler.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/loading/VLResourceRequestDelegate.h"

namespace {

// Answers nothing by itself. It keeps the delegates the watch passes down, in sending order, so a
// test plays the network by calling delegates[i] for the i-th request.
class Resources : public VLResourceRequestHandler {
public:
    std::vector<std::shared_ptr<VLResourceRequestDelegate>> delegates;
    int cancelled = 0;
    void sendRequest(const std::shared_ptr<VLResourceRequest>&,
                     const std::shared_ptr<VLResourceRequestDelegate>& delegate) override {
        delegates.push_back(delegate);
    }
    // The delegate stays in the list, so later indices do not shift and a test can still report on
    // a cancelled request.
    void cancelRequest(const std::shared_ptr<VLResourceRequest>&) override { ++cancelled; }
};

// The engine's end of a request. What it hears, in order, shows which reports the watch passed on;
// sent data, responses and metrics are not recorded.
class Loader : public VLResourceRequestDelegate {
public:
    std::vector<std::string> heard;
    void requestDidSendData(const std::shared_ptr<VLResourceRequest>&, uint64_t, uint64_t) override {}
    void requestDidReceiveResponse(const std::shared_ptr<VLResourceRequest>&,
                                   std::shared_ptr<const platform::HTTPURLResponse>) override {}
    void requestDidReceiveData(const std::shared_ptr<VLResourceRequest>&, const std::vector<uint8_t>&) override {
        heard.push_back("data");
    }
    void requestDidFinishLoading(const std::shared_ptr<VLResourceRequest>&) override { heard.push_back("finish"); }
    void requestDidFailWithError(const std::shared_ptr<VLResourceRequest>&, const platform::Error&) override {
        heard.push_back("fail");
    }
    void requestDidFinishCollectingMetrics(const std::shared_ptr<VLResourceRequest>&) override {}
};

// Keeps the delegate of each connection by its identifier, through which a test opens, answers or
// ends it. close and clear do nothing here, so a connection that stops being owed after a clear
// was released by the watch itself.
class Transport : public VLWebSocketHandler {
public:
    std::map<std::string, std::shared_ptr<VLWebSocketDelegate>> delegates;
    int sent = 0;
    void open(const std::string&, const std::string&, const std::string& identifier,
              std::shared_ptr<VLWebSocketDelegate> delegate) override {
        delegates[identifier] = std::move(delegate);
    }
    void send(const std::string&, const platform::Value&) override { ++sent; }
    void close(const std::string&) override {}
    void close(const std::string&, int64_t, const std::string&) override {}
    void clear(const std::string&) override {}
};

// One page serves several connections in the test, so heard mixes their events in the order they
// were reported.
class Page : public VLWebSocketDelegate {
public:
    std::vector<std::string> heard;
    void didOpen() override { heard.push_back("open"); }
    void didFailWithError(const platform::Error&) override { heard.push_back("fail"); }
    void didReceiveMessage(const platform::Value& message) override { heard.push_back(message.stringValue()); }
    void didCloseWithCode(int64_t, const std::string&, bool) override { heard.push_back("close"); }
};

class HostNetworkWatchTest : public ::testing::Test {
protected:
    // The factory's handlers are shared between tests, so they are reset first. The resource
    // handler must be registered before install, which returns false without one.
    void SetUp() override {
        VLHandlerFactory::resetForTesting();
        VLHandlerFactory::registerHandler<VLResourceRequestHandler>(resources_);
        ASSERT_TRUE(watch_->install(transport_, "ws://127.0.0.1:9"));
    }
    void TearDown() override { VLHandlerFactory::resetForTesting(); }

    // The URL is dereferenced unchecked, so it must be one that parses. Nothing is fetched, since
    // Resources only records.
    static std::shared_ptr<VLResourceRequest> request(const std::string& url) {
        return VLResourceRequest::requestWithURL(*platform::URL::make(url), 0, "");
    }

    std::shared_ptr<Resources> resources_ = std::make_shared<Resources>();
    std::shared_ptr<Transport> transport_ = std::make_shared<Transport>();
    std::shared_ptr<zevhost::HostNetworkWatch> watch_ = std::make_shared<zevhost::HostNetworkWatch>();
};

// Plays four requests through the watch, one for each way a request can end, and adds the awkward
// cases: a repeated report and a report that follows a cancel.
TEST_F(HostNetworkWatchTest, ARequestIsOwedUntilItFinishesFailsOrIsCancelled) {
    auto handler = VLHandlerFactory::handlerForProtocol<VLResourceRequestHandler>();
    ASSERT_NE(handler, resources_) << "the watch stands between the engine and the handler";
    EXPECT_TRUE(watch_->idle());
    auto loader = std::make_shared<Loader>();
    auto first = request("http://127.0.0.1:1/a.js");
    auto second = request("http://127.0.0.1:1/b.js");
    auto third = request("http://127.0.0.1:1/c.js");
    handler->sendRequest(first, loader);
    handler->sendRequest(second, loader);
    // Fatal on failure, because the lines below index into delegates.
    ASSERT_EQ(resources_->delegates.size(), 2u);
    EXPECT_FALSE(watch_->idle());
    resources_->delegates[0]->requestDidReceiveData(first, {1, 2});
    resources_->delegates[0]->requestDidFinishLoading(first);
    EXPECT_FALSE(watch_->idle()) << "the second still runs";
    resources_->delegates[1]->requestDidFailWithError(second, platform::Error());
    EXPECT_TRUE(watch_->idle());
    // A second report of the same request counts once.
    resources_->delegates[1]->requestDidFailWithError(second, platform::Error());
    handler->sendRequest(third, loader);
    // Were the repeated failure subtracted again, a plain count would go from 0 to -1 and back to
    // 0 here, and the watch would look idle with the third request running.
    EXPECT_FALSE(watch_->idle());
    handler->cancelRequest(third);
    EXPECT_TRUE(watch_->idle()) << "a cancelled request may never report";
    // The cancel also has to reach the real handler, not just settle the watch.
    EXPECT_EQ(resources_->cancelled, 1);
    // One that reports after its cancel counts once: the next request is still owed.
    auto fourth = request("http://127.0.0.1:1/d.js");
    handler->sendRequest(fourth, loader);
    // Index 2 is the cancelled third request; the fourth is at index 3.
    resources_->delegates[2]->requestDidFailWithError(third, platform::Error());
    EXPECT_FALSE(watch_->idle());
    resources_->delegates[3]->requestDidFinishLoading(fourth);
    EXPECT_TRUE(watch_->idle());
    // Data and finish come from the first request, two fails from the second, one from the
    // cancelled third and a finish from the fourth. Reports that no longer count towards idle are
    // still delivered.
    EXPECT_EQ(loader->heard, (std::vector<std::string>{"data", "finish", "fail", "fail", "fail", "finish"}));
}

// Follows two connections from opening to their end, then two more that never open. Only one of
// the first two goes to the echo address given to install, which decides whether its messages are
// waited for.
TEST_F(HostNetworkWatchTest, AConnectionIsOwedWhileOpeningAndTheEchoUntilItAnswers) {
    // The test registers no socket handler itself; install puts the watch's own in the factory, in
    // front of transport_.
    auto transport = VLHandlerFactory::handlerForProtocol<VLWebSocketHandler>();
    ASSERT_NE(transport, transport_);
    auto page = std::make_shared<Page>();
    // The address ends in a slash that the one given to install lacks, and must still be taken for
    // the echo.
    transport->open("ws://127.0.0.1:9/", "", "echo", page);
    transport->open("ws://127.0.0.1:10/", "", "other", page);
    EXPECT_FALSE(watch_->idle());
    transport_->delegates["echo"]->didOpen();
    EXPECT_FALSE(watch_->idle()) << "the other still opens";
    transport_->delegates["other"]->didOpen();
    EXPECT_TRUE(watch_->idle());
    // Only the host's echo is known to answer every message.
    transport->send("other", platform::Value("x"));
    EXPECT_TRUE(watch_->idle());
    transport->send("echo", platform::Value("hi"));
    transport->send("echo", platform::Value("again"));
    // One message to "other" and two to "echo": all are passed on, whether or not an answer is
    // awaited.
    EXPECT_EQ(transport_->sent, 3);
    EXPECT_FALSE(watch_->idle());
    // Answers are counted one by one: two messages are owed, this leaves one and the next leaves
    // none.
    transport_->delegates["echo"]->didReceiveMessage(platform::Value("hi"));
    EXPECT_FALSE(watch_->idle()) << "one answer still to come";
    transport_->delegates["echo"]->didReceiveMessage(platform::Value("again"));
    EXPECT_TRUE(watch_->idle());
    // A connection that goes owes nothing more: closed, failed or cleared by its page.
    transport->send("echo", platform::Value("lost"));
    // The message "lost" is still unanswered here, so the close has to drop that debt along with
    // the connection.
    transport_->delegates["echo"]->didCloseWithCode(1006, "", false);
    EXPECT_TRUE(watch_->idle());
    transport->open("ws://127.0.0.1:9/", "", "failing", page);
    // It fails before it opens, so the failure must settle the opening itself.
    transport_->delegates["failing"]->didFailWithError(platform::Error());
    transport->open("ws://127.0.0.1:9/", "", "cleared", page);
    transport->clear("cleared");
    // Checks both connections above at once: an opening still owed by either would keep the watch
    // busy.
    EXPECT_TRUE(watch_->idle());
    // The two opens are "echo" and "other", and the fail is "failing". The cleared connection adds
    // nothing, because its delegate is never called.
    EXPECT_EQ(page->heard, (std::vector<std::string>{"open", "open", "hi", "again", "close", "fail"}));
}

// Stands outside the fixture, whose SetUp would register a resource handler and install a watch.
TEST(HostNetworkWatchInstallTest, WithoutAResourceHandlerNothingIsWatched) {
    VLHandlerFactory::resetForTesting();
    auto watch = std::make_shared<zevhost::HostNetworkWatch>();
    EXPECT_FALSE(watch->install(nullptr, ""));
    // A refused install must also leave the factory as it was, with no handler of the watch's own
    // in it.
    EXPECT_FALSE(VLHandlerFactory::handlerForProtocol<VLResourceRequestHandler>());
    VLHandlerFactory::resetForTesting();
}

} // namespace
