// The web view on WebKitGTK, under Xvfb: custom schemes, user scripts by frame, main-frame messages,
// evaluation, snapshots, progress, the load time-out on the platform clock, and TLS errors raised as
// server-trust challenges. Waits are bounded and pump the main loop; nothing sleeps.

#include "platform/foundation/Json.h"
#include "platform/graphics/Image.h"
#include "platform/network/URLError.h"
#include "platform/security/Certificate.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkModule.h"
#include "platform/web/WebView.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

// Records the delegate calls of a view as short lines.
class RecordingNavigationDelegate : public NavigationDelegate {
public:
    // Calls in the order they came, failures with their code in the same line, so one comparison
    // checks both order and codes.
    std::vector<std::string> events;
    // Failures only, so its indexes do not match those of events.
    std::vector<Error> errors;
    // The latest challenge; a second one in the same load replaces the first. Empty means none was
    // raised.
    std::optional<URLAuthenticationChallenge> challenge;
    // Read at the moment the challenge arrives, so a test sets it before it starts the load.
    URLAuthenticationChallenge::Disposition answer = URLAuthenticationChallenge::Disposition::UseCredential;

    void didStartProvisionalNavigation(WebView&, const std::shared_ptr<Navigation>&) override {
        events.push_back("start");
    }
    void didCommitNavigation(WebView&, const std::shared_ptr<Navigation>&) override { events.push_back("commit"); }
    void didFinishNavigation(WebView&, const std::shared_ptr<Navigation>&) override { events.push_back("finish"); }
    void didFailProvisionalNavigation(WebView&, const std::shared_ptr<Navigation>&, const Error& error) override {
        events.push_back("fail-provisional " + std::to_string(error.code()));
        errors.push_back(error);
    }
    void didFailNavigation(WebView&, const std::shared_ptr<Navigation>&, const Error& error) override {
        events.push_back("fail " + std::to_string(error.code()));
        errors.push_back(error);
    }
    // Answers within the call instead of later. A credential built from the server's trust goes
    // along only with UseCredential; the other answers carry null.
    void didReceiveAuthenticationChallenge(WebView&, const URLAuthenticationChallenge& asked,
                                           ChallengeHandler handler) override {
        events.push_back("challenge");
        challenge = asked;
        handler(answer, answer == URLAuthenticationChallenge::Disposition::UseCredential
                            ? URLCredential::forTrust(asked.serverTrust())
                            : nullptr);
    }
    // Looks at the last event only. The prefix test takes in both "fail" and "fail-provisional"
    // lines. The answer stays true after a finished load until the next one adds its "start", so a
    // test with a second load needs a further condition.
    bool ended() const { return !events.empty() && (events.back() == "finish" || events.back().rfind("fail", 0) == 0); }
};

// Serves files from memory; paths under /hold/ are kept open until the test answers them.
class MemorySchemeHandler : public URLSchemeHandler {
public:
    struct File {
        std::string mimeType;
        std::string body;
    };
    // Keyed by the path with its leading slash; scheme and host play no part in the lookup.
    std::map<std::string, File> files;
    // Filled before the path is looked at, so held and unknown paths are recorded too.
    std::vector<URLRequest> requests;
    // Keeps the unanswered tasks alive, so a test can still answer one after its page has gone.
    std::vector<std::shared_ptr<URLSchemeTask>> held;
    std::vector<std::string> stopped;

    // Gives the whole answer within the call, in the order a task needs: response, then data, then
    // finish. Held paths return before any of these, which leaves the page waiting for them.
    void startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        requests.push_back(task->request());
        std::string path = task->request().url().path();
        if (path.rfind("/hold/", 0) == 0) {
            held.push_back(task);
            return;
        }
        auto found = files.find(path);
        if (found == files.end()) {
            // An unknown path gets a complete 404 answer without a body, so the page's load can
            // end and does not hang on a missing file.
            task->didReceiveResponse(HTTPURLResponse(task->request().url(), 404, "HTTP/1.1", {}));
            task->didFinish();
            return;
        }
        task->didReceiveResponse(HTTPURLResponse::withMIMEType(task->request().url(), found->second.mimeType,
                                                               static_cast<int64_t>(found->second.body.size()),
                                                               std::nullopt));
        task->didReceiveData(found->second.body);
        task->didFinish();
    }
    void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        stopped.push_back(task->request().url().path());
    }
    // Gives the first request for the path, or null when there was none. The pointer leads into
    // the vector and is good only until another request is added, so callers use it once the page
    // has settled.
    const URLRequest* requestFor(const std::string& path) const {
        for (const auto& request : requests) {
            if (request.url().path() == path) {
                return &request;
            }
        }
        return nullptr;
    }
};

// Keeps the messages themselves, not just their bodies, so a test can check the name, the frame
// and the origin after the page has moved on.
class RecordingMessageHandler : public ScriptMessageHandler {
public:
    std::vector<ScriptMessage> messages;
    void didReceiveScriptMessage(UserContentController&, const ScriptMessage& message) override {
        messages.push_back(message);
    }
};

// A solid square encoded as PNG. The scale of 1 makes points and pixels the same, so pngOf(64,
// ...) gives a picture that reports a natural width of 64.
std::string pngOf(int side, uint8_t red, uint8_t green, uint8_t blue) {
    auto context = BitmapContext::create(Size{static_cast<double>(side), static_cast<double>(side)}, 1);
    // Byte channels are brought to the range 0 to 1 that the colour takes: 255 becomes 1.0.
    context->setFillColor(Color::rgba(red / 255.0, green / 255.0, blue / 255.0, 1));
    context->fillRect(Rect{Point{0, 0}, Size{static_cast<double>(side), static_cast<double>(side)}});
    auto data = context->image()->pngData();
    return std::string(data.begin(), data.end());
}

// One configuration and one delegate serve the views of a test. Scheme handlers, user scripts and
// the agent name are put on configuration_ first, then makeView() builds the view from it, and the
// test loads a page and waits on delegate_.
class WebKitWebViewTest : public MainLoopTest {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so configuration_ is not used while it
        // is still null.
        if (!WebKitGtkModule::isAvailable()) {
            GTEST_SKIP() << "no display: run under xvfb-run";
        }
        configuration_ = WebViewConfiguration::create();
    }

    std::shared_ptr<WebView> makeView(Rect frame = Rect{Point{0, 0}, Size{320, 240}}) {
        auto view = WebView::create(frame, configuration_, WebBackendKind::WebKitGTK);
        // The view gets whatever delegate_ points to now. A test that wants a fresh record
        // replaces delegate_ before it calls this.
        view->setNavigationDelegate(delegate_);
        return view;
    }
    // A bounded wait on the pumped main loop (real time: WebKit works outside virtual time).
    bool waitFor(const std::function<bool()>& condition) { return time_.pumpUntil(condition, 30); }

    // Makes the asynchronous evaluation read like a plain call: it starts the script, then pumps
    // the main loop until the callback has run. Pass error to look at a failure; without it a
    // script that throws goes unnoticed here and shows only through the result.
    Value evaluate(WebView& view, const std::string& script, Error* error = nullptr) {
        bool done = false;
        Value result;
        view.evaluateJavaScript(script, [&](const Value& value, const Error& failure) {
            result = value;
            if (error) {
                *error = failure;
            }
            // Set last, after result and error, since the waiting condition looks at this flag
            // alone.
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; })) << script;
        return result;
    }

    std::shared_ptr<WebViewConfiguration> configuration_;
    std::shared_ptr<RecordingNavigationDelegate> delegate_ = std::make_shared<RecordingNavigationDelegate>();
};

// Whether a shared object whose file name holds `name` is mapped into this process.
bool mapped(const std::string& name) {
    // The kernel writes one line per mapping, with the file's path at its end. The list is read
    // anew at each call, so a library opened between two calls shows in the second.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Unlike WebKitWebViewTest, this fixture asks nothing of the backend before a case runs, so a case
// can look at the process while the module is still closed.
class WebKitGtkModuleTest : public MainLoopTest {};

// The test binary links the web view but not WebKitGTK: recording views never open the backend's module;
// the first WebKitGTK view opens it, which brings WebKitGTK in, and shows its page.
TEST_F(WebKitGtkModuleTest, TheFirstWebKitViewOpensTheModuleAndShowsItsPage) {
    // Loading is a state of the whole process. Once another case has opened the module, the checks
    // for "not yet loaded" below could no longer hold.
    if (WebKitGtkModule::isLoaded()) {
        GTEST_SKIP() << "an earlier case of this process opened the module (CTest runs each case alone)";
    }
    EXPECT_FALSE(mapped("libwebkit2gtk"));
    // A recording view even loads a page here, to show that use and not just creation leaves the
    // module closed.
    auto recording = WebView::create(Rect{Point{0, 0}, Size{100, 100}}, nullptr, WebBackendKind::Recording);
    recording->loadHTMLString("<html></html>", std::nullopt);
    EXPECT_FALSE(WebKitGtkModule::isLoaded());
    EXPECT_FALSE(mapped("libwebkit2gtk"));

    auto delegate = std::make_shared<RecordingNavigationDelegate>();
    auto view = WebView::create(Rect{Point{0, 0}, Size{100, 100}}, nullptr, WebBackendKind::WebKitGTK);
    view->setNavigationDelegate(delegate);
    // These checks stand before the one for a display, because the module is expected to open
    // without a display as well; only the page needs one.
    EXPECT_TRUE(WebKitGtkModule::isLoaded()) << WebKitGtkModule::loadError();
    EXPECT_TRUE(mapped("libwebkit2gtk"));
    if (!WebKitGtkModule::isAvailable()) {
        GTEST_SKIP() << "no display: run under xvfb-run";
    }
    // The body has no margin and one colour, so the pixel in the middle of the snapshot must be
    // pure red.
    view->loadHTMLString("<html><body style='margin:0;background:rgb(255,0,0)'></body></html>",
                         URL::make("http://127.0.0.1/"));
    ASSERT_TRUE(time_.pumpUntil([&] { return delegate->ended(); }, 30));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
    std::shared_ptr<const Image> image;
    bool done = false;
    // The flag is kept apart from the image: a snapshot that fails also calls back, and the test
    // then reports a missing image instead of running into the time limit.
    view->takeSnapshot(Rect{Point{0, 0}, Size{100, 100}}, [&](std::shared_ptr<const Image> picture, const Error&) {
        image = std::move(picture);
        done = true;
    });
    ASSERT_TRUE(time_.pumpUntil([&] { return done; }, 30));
    ASSERT_TRUE(image);
    // Half of the width and height in pixels, so the point is the middle at any scale.
    const Pixel middle = image->bitmap().pixel(image->pixelWidth() / 2, image->pixelHeight() / 2);
    EXPECT_EQ(std::vector<int>({middle.red, middle.green, middle.blue}), std::vector<int>({255, 0, 0}));
}

// The web processes WebKit runs for this process: its children named WebKitWebProcess (the kernel keeps
// 15 characters of a name).
int webProcessCount() {
    // Kept as text, because the parent's number is also read as a word and the two are compared as
    // strings.
    const std::string self = std::to_string(getpid());
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // Entries of /proc that are not processes, and processes that ended since the listing,
        // give no line here and are passed over.
        if (!std::getline(stat, text)) {
            continue;
        }
        // The name stands in parentheses and may itself hold blanks or parentheses, so it runs
        // from the first "(" to the last ")". Splitting the line at blanks from its start could go
        // wrong.
        const size_t open = text.find('(');
        const size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        // After the name come the state and then the parent's number. From "12 (WebKitWebProces) S
        // 7 ..." this reads "S" and "7". The state is read just to get past it, so an ended child
        // that has not been reaped still counts.
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        std::string parent;
        rest >> state >> parent;
        // Both the parent and the cut name must match. The full name has 16 letters, so its last
        // "s" is missing from the text compared here.
        count += parent == self && text.compare(open + 1, close - open - 1, "WebKitWebProces") == 0 ? 1 : 0;
    }
    return count;
}

// A prewarm starts a web process before any view; the first view made after it takes that process (no
// other starts), and its page shows, loads and keeps its history as a view's whose process started for
// it: the next view, which gets a process of its own, shows the same page pixel for pixel.
TEST_F(WebKitGtkModuleTest, TheFirstViewTakesThePrewarmedProcessAndShowsItsPageAsAnyView) {
    // The test counts web processes from zero and needs the prewarm to be the first use of the
    // module, so it cannot follow another case in the same process.
    if (WebKitGtkModule::isLoaded()) {
        GTEST_SKIP() << "an earlier case of this process opened the module (CTest runs each case alone)";
    }
    if (!WebKitGtkModule::prewarm()) {
        GTEST_SKIP() << "no display: run under xvfb-run";
    }
    // Asking again must not start a second process: the wait below expects exactly one.
    EXPECT_TRUE(WebKitGtkModule::prewarm()) << "a second prewarm answers as the first";
    // The process starts on its own time after prewarm() returns, so its arrival is waited for.
    ASSERT_TRUE(time_.pumpUntil([] { return webProcessCount() == 1; }, 30)) << webProcessCount();

    // A page with a box, Latin and Chinese text and a script, so the comparison covers shapes,
    // fonts and scripting. The title it sets is the sign that the script has run.
    const std::string page = "<html><body style='margin:0;background:rgb(250,250,250);font:16px DejaVu Sans'>"
                             "<div style='width:60px;height:40px;background:rgb(0,128,255)'></div>"
                             "<p>Prewarmed 预热</p><script>document.title='shown'</script></body></html>";
    // Keeps view, delegate and picture together until the end of the test. The first view must
    // still be alive when the second is made, or the process count of 2 would mean nothing.
    struct Shown {
        std::shared_ptr<RecordingNavigationDelegate> delegate = std::make_shared<RecordingNavigationDelegate>();
        std::shared_ptr<WebView> view;
        std::shared_ptr<const Image> image;
    };
    // Takes both views through the same steps, so a difference between their pictures can come
    // only from how their process was started.
    auto show = [&](Shown& shown) {
        shown.view = WebView::create(Rect{Point{0, 0}, Size{200, 120}}, nullptr, WebBackendKind::WebKitGTK);
        shown.view->setNavigationDelegate(shown.delegate);
        shown.view->loadHTMLString(page, URL::make("http://127.0.0.1/"));
        // The title comes with its own notice, which may follow the load's end.
        ASSERT_TRUE(time_.pumpUntil([&] { return shown.delegate->ended() && shown.view->title() == "shown"; }, 30))
            << shown.view->title();
        // Taken once the load has ended and the title has arrived, so the picture is of the
        // finished page.
        bool done = false;
        shown.view->takeSnapshot(Rect{Point{0, 0}, Size{200, 120}},
                                 [&](std::shared_ptr<const Image> picture, const Error&) {
                                     shown.image = std::move(picture);
                                     done = true;
                                 });
        ASSERT_TRUE(time_.pumpUntil([&] { return done; }, 30));
        ASSERT_TRUE(shown.image);
    };
    Shown first;
    show(first);
    // Still one: had the view started its own process, the prewarmed one would make it two.
    EXPECT_EQ(webProcessCount(), 1) << "the first view took the prewarmed process";
    Shown second;
    show(second);
    EXPECT_EQ(webProcessCount(), 2) << "the next view got a process of its own";

    for (const Shown* shown : {&first, &second}) {
        EXPECT_EQ(shown->delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
        // The hidden view's empty document is no page of the view's history.
        EXPECT_FALSE(shown->view->canGoBack());
    }
    const Bitmap& a = first.image->bitmap();
    const Bitmap& b = second.image->bitmap();
    // Sizes first, and as an assertion: the loop takes its bounds from the first picture and reads
    // the second at the same places.
    ASSERT_EQ(std::make_pair(a.width(), a.height()), std::make_pair(b.width(), b.height()));
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const Pixel p = a.pixel(x, y);
            const Pixel q = b.pixel(x, y);
            // Adds one per differing pixel, however many of its channels differ.
            differing += p.red != q.red || p.green != q.green || p.blue != q.blue || p.alpha != q.alpha ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    // A tenth of 200 by 120 points is (20, 12), well inside the 60 by 40 box at any scale. Two
    // blank pictures would also be equal; this shows that the page was really drawn.
    const Pixel box = a.pixel(a.width() / 10, a.height() / 10);
    EXPECT_EQ(std::vector<int>({box.red, box.green, box.blue}), std::vector<int>({0, 128, 255}));
}

TEST_F(WebKitWebViewTest, SchemeServesPageStylesAndImagesAndSeesMethodHeadersAndBody) {
    // One page uses the scheme in four ways: as the document, a style sheet, an image and a fetch
    // with method, header and body. Each leaves a trace the test can read afterwards, either in
    // the page or in the handler's list of requests.
    auto handler = std::make_shared<MemorySchemeHandler>();
    handler->files["/index.html"] = {"text/html",
                                     "<html><head><link rel=stylesheet href=style.css></head><body>"
                                     "<img id=i src=a.png><script>"
                                     "fetch('zevtest://app/echo',{method:'POST',headers:{'X-Probe':'42'},body:'ping'})"
                                     ".then(r=>r.text()).then(t=>{document.title='echo:'+t;});"
                                     "</script></body></html>"};
    handler->files["/style.css"] = {"text/css", "body{background-color:rgb(1,2,3)}"};
    // A width of 64 differs from what an image that did not load would report, so naturalWidth
    // proves that it was decoded.
    handler->files["/a.png"] = {"image/png", pngOf(64, 0, 0, 255)};
    handler->files["/echo"] = {"text/plain", "pong"};
    ASSERT_TRUE(configuration_->setURLSchemeHandler(handler, "zevtest", {true, false}));
    auto view = makeView();

    view->loadRequest(URLRequest(*URL::make("zevtest://app/index.html")));
    // Both conditions are needed: the fetch runs on its own and its answer may set the title after
    // the load has finished.
    ASSERT_TRUE(waitFor([&] { return delegate_->ended() && view->title() == "echo:pong"; })) << view->title();
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"start", "commit", "finish"}));

    // This colour comes only from the style sheet, so reading it back shows that the sheet was
    // served and applied.
    EXPECT_EQ(evaluate(*view, "getComputedStyle(document.body).backgroundColor").stringValue(), "rgb(1, 2, 3)");
    EXPECT_EQ(evaluate(*view, "document.getElementById('i').naturalWidth").integerValue(), 64);
    // Checked against null before use; the recorded request shows what the engine passed on from
    // the page's fetch.
    const URLRequest* echo = handler->requestFor("/echo");
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->httpMethod(), "POST");
    EXPECT_EQ(echo->valueForHTTPHeaderField("X-Probe").value_or(""), "42");
    EXPECT_EQ(std::string(echo->httpBody().begin(), echo->httpBody().end()), "ping");
    ASSERT_NE(handler->requestFor("/style.css"), nullptr);
    EXPECT_EQ(handler->requestFor("/style.css")->httpMethod(), "GET");
}

TEST_F(WebKitWebViewTest, TasksOfAPageNavigatedAwayAreStoppedAndTheirLateAnswersGoNowhere) {
    auto handler = std::make_shared<MemorySchemeHandler>();
    // The image lies under /hold/, so the handler leaves it open and the first page is still
    // loading when the test moves on.
    handler->files["/first.html"] = {"text/html", "<html><body><img src='/hold/slow.png'></body></html>"};
    handler->files["/second.html"] = {"text/html", "<html><body>second</body></html>"};
    ASSERT_TRUE(configuration_->setURLSchemeHandler(handler, "zevtest"));
    auto view = makeView();

    view->loadRequest(URLRequest(*URL::make("zevtest://app/first.html")));
    // Waits for the image to be asked for. Navigating earlier would leave no open task to stop.
    ASSERT_TRUE(waitFor([&] { return !handler->held.empty(); }));
    // A reference of the test's own, used below to answer the task after it has been stopped.
    auto slow = handler->held.front();
    EXPECT_TRUE(handler->stopped.empty());

    view->loadRequest(URLRequest(*URL::make("zevtest://app/second.html")));
    // The address and the loading state are watched here instead of the delegate's events, which
    // mix the calls of both loads. The address may be empty, so it is tested before its path is
    // read.
    ASSERT_TRUE(waitFor([&] { return view->url() && view->url()->path() == "/second.html" && !view->isLoading(); }));
    // Exactly one entry: the tasks for the two documents were finished and are not stopped
    // afterwards.
    EXPECT_EQ(handler->stopped, std::vector<std::string>{"/hold/slow.png"});
    EXPECT_TRUE(slow->isStopped());
    // The late answer is refused and the page shown stays the second one.
    EXPECT_FALSE(slow->didReceiveResponse(HTTPURLResponse::withMIMEType(slow->request().url(), "image/png", 0, {})));
    EXPECT_FALSE(slow->didFinish());
    EXPECT_EQ(evaluate(*view, "document.body.textContent").stringValue(), "second");
}

TEST_F(WebKitWebViewTest, MainFrameOnlyDocumentEndScriptSkipsIframes) {
    auto handler = std::make_shared<MemorySchemeHandler>();
    // The inner page comes from the same scheme and host, so the outer page's script may read the
    // attributes in the frame's document.
    handler->files["/index.html"] = {"text/html", "<html><body><iframe src='inner.html'></iframe></body></html>"};
    handler->files["/inner.html"] = {"text/html", "<html><body>inner</body></html>"};
    ASSERT_TRUE(configuration_->setURLSchemeHandler(handler, "zevtest"));
    // The last argument limits this script to the main frame.
    configuration_->userContentController()->addUserScript(UserScript(
        "document.documentElement.setAttribute('data-marked','yes')", UserScriptInjectionTime::AtDocumentEnd, true));
    // The counterpart for all frames. Its mark in the iframe shows that scripts do run there, so
    // the other mark is missing because of the limit and not because the frame was passed over
    // altogether.
    configuration_->userContentController()->addUserScript(UserScript(
        "document.documentElement.setAttribute('data-all','yes')", UserScriptInjectionTime::AtDocumentEnd, false));
    auto view = makeView();

    view->loadRequest(URLRequest(*URL::make("zevtest://app/index.html")));
    ASSERT_TRUE(waitFor([&] { return delegate_->ended(); }));
    // A missing attribute reads as null, which join() writes as nothing. Main frame marked, iframe
    // not marked, iframe reached by the second script: "yes,,yes".
    EXPECT_EQ(evaluate(*view, "[document.documentElement.getAttribute('data-marked'),"
                              "frames[0].document.documentElement.getAttribute('data-marked'),"
                              "frames[0].document.documentElement.getAttribute('data-all')].join(',')")
                  .stringValue(),
              "yes,,yes");
}

TEST_F(WebKitWebViewTest, OnlyTheMainFrameReachesHandlersAndMessagesCarryItsOrigin) {
    zevtest::LoopbackServer page;
    zevtest::LoopbackServer other; // another port: another origin
    // One request per connection: the engine's idle connections would hold the servers' stop otherwise.
    page.server().set_keep_alive_max_count(1);
    other.server().set_keep_alive_max_count(1);
    // The frame tries its own handler, then its parent's, then an event made up to look like a
    // script message. Each try has its own catch, so one that throws does not stop the next. The
    // window message at the end is allowed across origins and tells the page that the other
    // attempts have been made.
    other.answer("GET", "/frame.html",
                 {200,
                  "<script>"
                  "try{window.webkit.messageHandlers.native.postMessage('iframe-own')}catch(e){}"
                  "try{parent.webkit.messageHandlers.native.postMessage('iframe-parent-webkit')}catch(e){}"
                  "try{parent.document.dispatchEvent(new CustomEvent('zev-script-message',"
                  "{detail:JSON.stringify({name:'native',body:'iframe-event'})}))}catch(e){}"
                  "parent.postMessage('iframe-posted','*');"
                  "</script>",
                  "text/html"});
    // Started before the page's answer is put together, because that text holds this server's
    // address.
    other.start();
    // The page posts one message of its own at once, then passes on whatever window messages it
    // gets under the key "done". Two messages are therefore the full number expected.
    page.answer("GET", "/index.html",
                {200,
                 "<script>window.webkit.messageHandlers.native.postMessage({a:1,b:'two'});"
                 "addEventListener('message',function(e){"
                 "window.webkit.messageHandlers.native.postMessage({done:e.data})});</script>"
                 "<iframe src='" +
                     other.url() + "/frame.html'></iframe>",
                 "text/html"});
    page.start();
    auto handler = std::make_shared<RecordingMessageHandler>();
    // Registered under the name the scripts use, and before the view is made and the page loads.
    configuration_->userContentController()->addScriptMessageHandler(handler, "native");
    auto view = makeView();

    view->loadRequest(URLRequest(*URL::make(page.url() + "/index.html")));
    // The second message is the frame's last step, passed on by the page. Once it is here, a
    // message from the earlier attempts would have been sent before it, and the exact count below
    // would show it.
    ASSERT_TRUE(waitFor([&] { return handler->messages.size() >= 2; }));
    ASSERT_TRUE(waitFor([&] { return delegate_->ended(); }));
    // An assertion, since the lines below read entries 0 and 1.
    ASSERT_EQ(handler->messages.size(), 2u);
    const auto& first = handler->messages[0];
    EXPECT_EQ(first.name(), "native");
    EXPECT_TRUE(first.isMainFrame());
    // The port is part of the origin, and it is what tells the page's server from the frame's, as
    // both run on 127.0.0.1.
    EXPECT_EQ(first.origin(), (SecurityOrigin{"http", "127.0.0.1", page.port()}));
    EXPECT_EQ(first.body()["a"].integerValue(), 1);
    EXPECT_EQ(first.body()["b"].stringValue(), "two");
    // The iframe's own attempts never arrive; its window message reached only the page's script.
    EXPECT_EQ(handler->messages[1].body()["done"].stringValue(), "iframe-posted");
}

// The application name follows WebKit's own agent after one blank, whatever words it holds, and reaches
// the page's request and those of its sub-resources; a custom agent then replaces the whole text.
TEST_F(WebKitWebViewTest, TheApplicationNameOfSeveralWordsEndsTheAgentOfEveryRequest) {
    zevtest::LoopbackServer server;
    // One request per connection, so that stopping the server does not wait on connections the
    // engine keeps open.
    server.server().set_keep_alive_max_count(1);
    server.answer("GET", "/index.html",
                  {200, "<html><head><link rel=stylesheet href=style.css></head><body>x</body></html>", "text/html"});
    server.answer("GET", "/style.css", {200, "body{background-color:rgb(1,2,3)}", "text/css"});
    server.start();
    // Holds a blank and slashes, so a name cut at the first blank or escaped on its way would
    // show.
    const std::string name = "Probe/1 mark/web";
    configuration_->setApplicationNameForUserAgent(name);
    auto view = makeView();
    std::string agent = view->userAgent();
    // Asserted first because the next line subtracts these lengths; a shorter agent would make the
    // unsigned result wrap round.
    ASSERT_GT(agent.size(), name.size() + 1);
    EXPECT_EQ(agent.substr(agent.size() - name.size() - 1), " " + name);
    EXPECT_EQ(agent.rfind("Mozilla/5.0 ", 0), 0u) << agent;

    view->loadRequest(URLRequest(*URL::make(server.url() + "/index.html")));
    ASSERT_TRUE(waitFor([&] { return delegate_->ended(); }));
    // The colour shows that the style sheet has arrived, so its request is among those the server
    // recorded.
    EXPECT_EQ(evaluate(*view, "getComputedStyle(document.body).backgroundColor").stringValue(), "rgb(1, 2, 3)");
    std::map<std::string, std::string> agents;
    // By path; if a path was asked for more than once, the last request counts. A path that was
    // not asked for gives an empty agent below and fails the comparison.
    for (const auto& request : server.requests()) {
        agents[request.path] = request.header("User-Agent");
    }
    EXPECT_EQ(agents["/index.html"], agent);
    EXPECT_EQ(agents["/style.css"], agent);

    view->setCustomUserAgent("Custom/3 mark/web");
    EXPECT_EQ(view->userAgent(), "Custom/3 mark/web");
    // An empty custom agent clears it, and the text made from WebKit's own agent and the
    // application name is back unchanged.
    view->setCustomUserAgent("");
    EXPECT_EQ(view->userAgent(), agent);
}

TEST_F(WebKitWebViewTest, EvaluateHandsBackResultsAndThrownErrors) {
    auto view = makeView();
    view->loadHTMLString("<html><body>x</body></html>", URL::make("http://127.0.0.1/"));
    ASSERT_TRUE(waitFor([&] { return delegate_->ended(); }));

    struct Case {
        const char* script;
        const char* json; // the result as JSON ("nil" for no value), or null for an error
    };
    // null and undefined are kept apart: null is a value and is written as JSON null, undefined
    // comes back as no value at all. The scripts run one after another in the same page, so the
    // throwing one stands among those that must still work.
    const Case cases[] = {
        {"1 + 2", "3"},         {"({a: [1, 'x'], b: null})", "{\"a\":[1,\"x\"],\"b\":null}"},
        {"'text'", "\"text\""}, {"null", "null"},
        {"undefined", "nil"},   {"throw new Error('boom')", nullptr},
    };
    for (const auto& c : cases) {
        Error error;
        Value result = evaluate(*view, c.script, &error);
        if (c.json) {
            EXPECT_FALSE(error) << c.script << ": " << error.description();
            // A result such as 3 or "text" is no object or array, and the writer needs leave to
            // put such a value at the top level.
            JsonWriteOptions fragments;
            fragments.allowFragments = true;
            // A value that cannot be written becomes "?", which matches none of the expected
            // texts, so the case fails with its script named.
            EXPECT_EQ(result.isNil() ? std::string("nil") : Json::write(result, fragments).value_or("?"), c.json)
                << c.script;
        } else {
            EXPECT_EQ(error.domain(), WebView::kErrorDomain) << c.script;
            EXPECT_EQ(error.code(), WebView::kJavaScriptExceptionOccurred) << c.script;
            // The text of the thrown error must reach the caller, not just the fact that something
            // was thrown.
            EXPECT_NE(error.localizedDescription().find("boom"), std::string::npos) << error.description();
        }
    }
}

TEST_F(WebKitWebViewTest, PanelsWaitForTheUIDelegatesAnswers) {
    // Answers the three panels the way an app would and notes what each was asked. The page's
    // script stands still until the function it hands over has been called.
    class Panels : public UIDelegate {
    public:
        std::vector<std::string> asked;
        // Switches the confirm panel from answering within the call to leaving its answer with the
        // test.
        bool later = false;
        // The answer function of a confirm still waiting; empty until one has been put off.
        std::function<void(bool)> pending;
        void runJavaScriptAlertPanel(WebView&, const std::string& message, const SecurityOrigin&,
                                     std::function<void()> done) override {
            asked.push_back("alert " + message);
            done();
        }
        void runJavaScriptConfirmPanel(WebView&, const std::string& message, const SecurityOrigin&,
                                       std::function<void(bool)> done) override {
            asked.push_back("confirm " + message);
            if (later) {
                pending = std::move(done);
            } else {
                done(true);
            }
        }
        void runJavaScriptTextInputPanel(WebView&, const std::string& prompt, const std::string& defaultText,
                                         const SecurityOrigin& origin,
                                         std::function<void(std::optional<std::string>)> done) override {
            // The prompt's line includes the host of the asking page, so the test also sees that
            // the origin is passed on.
            asked.push_back("prompt " + prompt + " " + defaultText + " " + origin.host);
            done(std::string("zev"));
        }
    };
    auto panels = std::make_shared<Panels>();
    auto view = makeView();
    view->setUIDelegate(panels);
    view->loadHTMLString("<html></html>", URL::make("http://127.0.0.1/"));
    ASSERT_TRUE(waitFor([&] { return delegate_->ended(); }));

    // All three panels run inside one evaluation, so each answer must arrive before the script can
    // go on to the next. alert gives no value; the result is made of confirm's true and prompt's
    // text.
    EXPECT_EQ(evaluate(*view, "alert('hi'); [confirm('sure?'), prompt('name', 'x')].join(',')").stringValue(),
              "true,zev");
    EXPECT_EQ(panels->asked, (std::vector<std::string>{"alert hi", "confirm sure?", "prompt name x 127.0.0.1"}));

    // An answer given later: the page's script waits for it.
    panels->later = true;
    std::optional<Value> result;
    // Called directly instead of through evaluate(), which would wait for a result that cannot
    // come until the test itself answers the panel further down.
    view->evaluateJavaScript("String(confirm('later?'))", [&](const Value& value, const Error&) { result = value; });
    // Once the function is stored the page is known to be stopped inside confirm(), and only then
    // does the missing result mean something.
    ASSERT_TRUE(waitFor([&] { return bool(panels->pending); }));
    EXPECT_FALSE(result);
    // false is the answer here, so the result also differs from the true given to the first
    // confirm.
    panels->pending(false);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->stringValue(), "false");
}

TEST_F(WebKitWebViewTest, ProgressReachesOneAndASnapshotShowsThePage) {
    auto view = makeView();
    std::vector<double> progress;
    // Added before the load starts, so that no early step is missed.
    view->addEstimatedProgressObserver([&](double p) { progress.push_back(p); });
    view->loadHTMLString("<html><body style='margin:0;background:rgb(255,0,0)'>"
                         "<div style='position:absolute;left:0;top:0;width:100px;height:100px;background:rgb(0,0,255)'>"
                         "</div></body></html>",
                         URL::make("http://127.0.0.1/"));
    ASSERT_TRUE(waitFor([&] { return delegate_->ended(); }));
    // Asserted, because the next line reads the last entry, which an empty list does not have.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(view->estimatedProgress(), 1.0);

    std::shared_ptr<const Image> image;
    bool done = false;
    // The rectangle is in the view's points and starts at (50, 50), so a place in the picture is
    // the place in the view less 50 each way.
    view->takeSnapshot(Rect{Point{50, 50}, Size{200, 100}}, [&](std::shared_ptr<const Image> picture, const Error&) {
        image = std::move(picture);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(image);
    const Bitmap& bitmap = image->bitmap();
    // The picture may have more than one pixel per point; the sizes and places below are points
    // multiplied by this.
    double scale = image->scale();
    EXPECT_EQ(bitmap.width(), static_cast<int>(200 * scale));
    // (60, 60) of the view: inside the blue square; (200, 120): the red body.
    Pixel blue = bitmap.pixel(static_cast<int>(10 * scale), static_cast<int>(10 * scale));
    Pixel red = bitmap.pixel(static_cast<int>(150 * scale), static_cast<int>(70 * scale));
    EXPECT_EQ(std::vector<int>({blue.red, blue.green, blue.blue}), std::vector<int>({0, 0, 255}));
    EXPECT_EQ(std::vector<int>({red.red, red.green, red.blue}), std::vector<int>({255, 0, 0}));
}

TEST_F(WebKitWebViewTest, ASilentServerFailsTheLoadWithATimeOutOnlyOnceTheClockPassesIt) {
    // A server that does not answer, so nothing but the time-out can end the load.
    zevtest::SilentPort silent;
    auto view = makeView();
    URLRequest request(*URL::make(silent.url() + "/"));
    // Ten seconds on the platform clock, which moves when the test advances it. The waits that
    // pump the main loop run in real time and do not use it up.
    request.setTimeoutInterval(10);
    view->loadRequest(request);
    // Waits for the load to have begun before the clock is moved.
    ASSERT_TRUE(waitFor([&] { return !delegate_->events.empty(); }));
    EXPECT_EQ(delegate_->events, std::vector<std::string>{"start"});

    // 9.5 is below the limit of 10, so nothing may have failed yet; the next second brings the
    // clock to 10.5 and past it.
    advanceBy(9.5);
    EXPECT_EQ(delegate_->events, std::vector<std::string>{"start"});
    advanceBy(1);
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"start", "fail-provisional -1001"}));
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0].domain(), URLError::kDomain);
    // The error names the address that was asked for, so a caller can tell which load failed.
    EXPECT_EQ(delegate_->errors[0].failingURL(), silent.url() + "/");
    // WebKit's own cancellation of the stopped load is not reported on top: the next load's calls follow.
    view->loadHTMLString("<html></html>", URL::make("http://127.0.0.1/"));
    // The failure already makes ended() true, with two events on the list. Asking for more than
    // two makes the wait hold for the second load.
    ASSERT_TRUE(waitFor([&] { return delegate_->ended() && delegate_->events.size() > 2; }));
    EXPECT_EQ(delegate_->events,
              (std::vector<std::string>{"start", "fail-provisional -1001", "start", "commit", "finish"}));
}

TEST_F(WebKitWebViewTest, ATlsErrorBecomesAChallengeThatOnlyUseCredentialGetsPast) {
    // The answer the delegate gives, and the calls expected after it.
    struct Case {
        URLAuthenticationChallenge::Disposition answer;
        std::vector<std::string> events;
    };
    // The three start alike and part at the challenge: with the credential the page commits,
    // cancelling and default handling both fail the load before it, and the two codes keep them
    // apart.
    const Case cases[] = {
        {URLAuthenticationChallenge::Disposition::UseCredential, {"start", "challenge", "commit", "finish"}},
        {URLAuthenticationChallenge::Disposition::CancelAuthenticationChallenge,
         {"start", "challenge", "fail-provisional -999"}},
        {URLAuthenticationChallenge::Disposition::PerformDefaultHandling,
         {"start", "challenge", "fail-provisional -1202"}},
    };
    for (const auto& c : cases) {
        // A PKI of its own per case: an accepted certificate stays accepted for the process.
        zevtest::TestPki pki;
        zevtest::TlsLoopbackServer server(pki);
        server.server().set_keep_alive_max_count(1);
        server.answer("GET", "/", {200, "<html><body>secure</body></html>", "text/html"});
        server.start();
        // A fresh delegate gives each case an empty list. It has to be in place before makeView(),
        // which hands it to the view.
        delegate_ = std::make_shared<RecordingNavigationDelegate>();
        delegate_->answer = c.answer;
        auto view = makeView();

        view->loadRequest(URLRequest(*URL::make(server.url() + "/")));
        ASSERT_TRUE(waitFor([&] { return delegate_->ended(); }));
        // On a loaded machine WebKit may open a second connection before the first answer is in, and
        // each one meets the untrusted certificate: one challenge or several in a row are both right.
        auto events = delegate_->events;
        // Drops repeats only where both neighbours are "challenge": start, challenge, challenge,
        // commit, finish becomes start, challenge, commit, finish. Any other doubled event stays
        // and fails the comparison.
        events.erase(std::unique(events.begin(), events.end(),
                                 [](const std::string& a, const std::string& b) { return a == "challenge" && a == b; }),
                     events.end());
        EXPECT_EQ(events, c.events);
        // Asserted, since the checks below read the stored challenge.
        ASSERT_TRUE(delegate_->challenge);
        EXPECT_EQ(delegate_->challenge->host(), "127.0.0.1");
        EXPECT_EQ(delegate_->challenge->port(), server.port());
        // The trust must hold the certificate this very server presents, compared with the one
        // from the case's own PKI.
        auto leaf = delegate_->challenge->serverTrust()->leaf();
        ASSERT_TRUE(leaf);
        EXPECT_TRUE(*leaf == *Certificate::fromPEM(pki.server().certPem()));
        // The other two answers leave no page to read, so the text is checked for the accepted
        // case alone.
        if (c.answer == URLAuthenticationChallenge::Disposition::UseCredential) {
            EXPECT_EQ(evaluate(*view, "document.body.textContent").stringValue(), "secure");
        }
    }
}

TEST_F(WebKitWebViewTest, TheLayerOfAViewInAWindowShowsThePageInTheWindowPNG) {
    auto window = Window::create(Rect{Point{0, 0}, Size{200, 200}});
    window->setBackgroundColor(Color::white(1));
    // Covers x 20 to 180 and y 40 to 160 of the window, which leaves a white border around the
    // page for the second pixel.
    auto view = makeView(Rect{Point{20, 40}, Size{160, 120}});
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->loadHTMLString("<html><body style='margin:0;background:rgb(0,200,0)'></body></html>",
                         URL::make("http://127.0.0.1/"));
    ASSERT_TRUE(waitFor([&] { return delegate_->ended(); }));
    bool painted = false;
    bool done = false;
    // Brings the page's picture into the view's layer. It ends later through the callback, so the
    // window is written out only after done is set; before that its picture could lack the page.
    view->updateLayerFromSnapshot([&](bool ok) {
        painted = ok;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // done tells that the call came back, painted that it worked.
    ASSERT_TRUE(painted);

    // Holds the file for the rest of the test; it is declared here so that it outlives both the
    // writing and the reading of the PNG.
    zevtest::TempDir dir;
    std::string path = (dir.path() / "window.png").string();
    ASSERT_TRUE(WindowSnapshot::png(window, path));
    auto png = Image::fromFile(path);
    ASSERT_TRUE(png);
    // A picture read from a file may report a scale of 1 even if it was written with more pixels.
    // Then the scale follows from the width: 400 pixels for the 200-point window give 2.
    double scale = png->scale() > 1 ? png->scale() : png->bitmap().width() / 200.0;
    // (100, 100) lies inside the view's area and must show the page's green; (10, 10) lies left of
    // and above it and must show the window's white.
    Pixel inside = png->bitmap().pixel(static_cast<int>(100 * scale), static_cast<int>(100 * scale));
    Pixel outside = png->bitmap().pixel(static_cast<int>(10 * scale), static_cast<int>(10 * scale));
    EXPECT_EQ(std::vector<int>({inside.red, inside.green, inside.blue}), std::vector<int>({0, 200, 0}));
    EXPECT_EQ(std::vector<int>({outside.red, outside.green, outside.blue}), std::vector<int>({255, 255, 255}));
}

} // namespace
} // namespace platform
