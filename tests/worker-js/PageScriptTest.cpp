// The page script and the request hook as a page runs them: the scripts that the resource handler
// injects into an HTML page (port service off) are taken from the embedded assets and run in
// JavaScriptCore over a fake XMLHttpRequest. Its requests go to the worker the way the host's
// scheme handler passes them (without their body) through ResourceApi to the real proxy router.
#include <gtest/gtest.h>

#include <JavaScriptCore/JavaScript.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "tests/worker/ScriptApiFixture.h"
#include "worker/assets/Assets.h"
#include "worker/crypto/Envelope.h"

namespace {

using workertest::Via;

// Runs the injected page scripts against a real worker in one loop on the test's thread. A
// script's XMLHttpRequest lands in the fake from kBrowser, which records it and calls __native;
// JsPage forwards that to PageScriptTest::native, and ResourceApi takes it to the proxy of the
// repository described by this index. Resources end at a stub fetcher that records what it was
// asked for, so a test can compare a request at both ends. Asynchronous requests and timers wait
// until the test calls __pump().
const char* kIndex = R"({"stages":{"home":{"path":"index.html","name":"Home"}}})";

// The browser around the page: its global object as window, events, timers, and an
// XMLHttpRequest whose requests are recorded in __requests and handed to __native(method, url,
// header JSON) with the local token added, as the host's web view does.
const char* kBrowser = R"JS(
var window = this;
var __requests = [], __pending = [], __timers = [], __dispatched = [];
function setTimeout(fn) { __timers.push(fn); return __timers.length; }
function Event(type, init) {
  this.type = type;
  this.bubbles = !!(init && init.bubbles);
  this.cancelable = !!(init && init.cancelable);
}
window.dispatchEvent = function (e) { __dispatched.push(e.type); return true; };
function XMLHttpRequest() {
  this.readyState = 0; this.status = 0; this.statusText = ""; this.responseText = ""; this.response = "";
  this._headers = {};
}
XMLHttpRequest.prototype.open = function (method, url, async) {
  this._method = method; this._url = url; this._async = async !== false; this.readyState = 1;
};
XMLHttpRequest.prototype.setRequestHeader = function (k, v) { this._headers[k] = v; };
XMLHttpRequest.prototype.getAllResponseHeaders = function () { return ""; };
XMLHttpRequest.prototype.send = function (body) {
  var self = this;
  __requests.push({ method: this._method, url: this._url, headers: this._headers,
                    body: body === undefined || body === null ? null : String(body) });
  var finish = function () {
    var headers = {};
    for (var k in self._headers) headers[k] = self._headers[k];
    headers["X-AuthToken-Local"] = __token;
    var answer = __native(self._method, self._url, JSON.stringify(headers));
    self.status = answer[0]; self.responseText = answer[1]; self.response = answer[1];
    self.readyState = 4;
    if (self.onreadystatechange) self.onreadystatechange({});
  };
  if (this._async) __pending.push(finish); else finish();
};
// Runs what the page left waiting: answers of asynchronous requests and timers.
function __pump() {
  for (var i = 0; i < 100 && (__pending.length || __timers.length); ++i) {
    __pending.splice(0).forEach(function (f) { f(); });
    __timers.splice(0).forEach(function (f) { f(); });
  }
}
function __last() { return __requests[__requests.length - 1]; }
)JS";

// Converts as JavaScript's String() would. The conversion can itself throw, for example in an
// object's own toString; that gives a null string here, and the exception is dropped in favour of
// the marker text.
std::string toUtf8(JSContextRef ctx, JSValueRef value) {
    JSStringRef s = JSValueToStringCopy(ctx, value, nullptr);
    if (s == nullptr) {
        return "<not a string>";
    }
    std::string out(JSStringGetMaximumUTF8CStringSize(s), '\0');
    // The returned count includes the terminating zero, hence the minus one: "ü" writes 3 bytes
    // and leaves 2, and an empty string writes 1 and leaves 0.
    out.resize(JSStringGetUTF8CString(s, out.data(), out.size()) - 1);
    JSStringRelease(s);
    return out;
}

// The text is read as a C string, so it ends at the first zero byte. The local JSStringRef is
// released here because the value keeps the characters itself; the value belongs to the garbage
// collector.
JSValueRef makeString(JSContextRef ctx, const std::string& text) {
    JSStringRef s = JSStringCreateWithUTF8CString(text.c_str());
    JSValueRef v = JSValueMakeString(ctx, s);
    JSStringRelease(s);
    return v;
}

// A JavaScriptCore context running one page on the test's thread.
class JsPage {
public:
    // Reaches the script as the array [status, body], which the fake send() reads by position.
    // Status 0 means that the address could not be reached.
    struct Answer {
        int status;
        std::string body;
    };
    using Native = std::function<Answer(const std::string& method, const std::string& url, const std::string& header)>;

    explicit JsPage(Native native) : native_(std::move(native)) {
        ctx_ = JSGlobalContextCreate(nullptr);
        JSClassDefinition def = kJSClassDefinitionEmpty;
        // Giving the class a call function is what makes its objects callable from script.
        def.callAsFunction = &JsPage::call;
        cls_ = JSClassCreate(&def);
        // The object carries this page's address as private data, which is how the static call()
        // finds its way back. The page must therefore stay at one address for as long as the
        // context lives.
        JSObjectRef fn = JSObjectMake(ctx_, cls_, this);
        JSStringRef name = JSStringCreateWithUTF8CString("__native");
        JSObjectSetProperty(ctx_, JSContextGetGlobalObject(ctx_), name, fn, kJSPropertyAttributeNone, nullptr);
        JSStringRelease(name);
    }
    // The context goes first, since its __native object is an instance of the class. native_ is
    // still alive at this point, because members are destroyed after the destructor's body.
    ~JsPage() {
        JSGlobalContextRelease(ctx_);
        JSClassRelease(cls_);
    }
    // A copy would release the context and the class twice, and __native would still point at the
    // first page. Declaring these also leaves the class without move operations.
    JsPage(const JsPage&) = delete;
    JsPage& operator=(const JsPage&) = delete;

    // Runs a script; the text of what it threw, or empty.
    std::string run(const std::string& script, const std::string& source = "page") {
        // JavaScriptCore sets this only when the script throws, so null means that it ran to its
        // end.
        JSValueRef exception = nullptr;
        evaluate(script, source, &exception);
        return exception ? toUtf8(ctx_, exception) : std::string();
    }
    // The value of an expression as text (the thrown error's text, marked, when it throws).
    std::string value(const std::string& expression) {
        JSValueRef exception = nullptr;
        // The String() wrapper lets tests compare plain text: true becomes "true" and a missing
        // member "undefined". The argument has to be an expression, since a statement would be a
        // syntax error inside the call.
        JSValueRef v = evaluate("String(" + expression + ")", "test", &exception);
        // The exception is tested first because there is no result value to convert after a throw.
        return exception ? "threw " + toUtf8(ctx_, exception) : toUtf8(ctx_, v);
    }

private:
    JSValueRef evaluate(const std::string& script, const std::string& source, JSValueRef* exception) {
        JSStringRef text = JSStringCreateWithUTF8CString(script.c_str());
        JSStringRef url = JSStringCreateWithUTF8CString(source.c_str());
        JSValueRef v = JSEvaluateScript(ctx_, text, nullptr, url, 1, exception);
        JSStringRelease(url);
        JSStringRelease(text);
        return v;
    }

    // Runs nested inside evaluate(), while the page's script waits for the answer, so a
    // synchronous request is complete when send() returns.
    static JSValueRef call(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                           JSValueRef* exception) {
        auto* self = static_cast<JsPage*>(JSObjectGetPrivate(function));
        // Arguments the script left out arrive as empty strings instead of being read past the end
        // of argv.
        auto arg = [&](size_t i) { return i < argc ? toUtf8(ctx, argv[i]) : std::string(); };
        Answer a = self->native_(arg(0), arg(1), arg(2));
        JSValueRef parts[] = {JSValueMakeNumber(ctx, a.status), makeString(ctx, a.body)};
        return JSObjectMakeArray(ctx, 2, parts, exception);
    }

    Native native_;
    JSGlobalContextRef ctx_ = nullptr;
    JSClassRef cls_ = nullptr;
};

// The repository behind "/": every path is a resource, fetched from its server (preview mode, so
// nothing is cached).
class PreviewRepo : public worker::ResourceRepo {
public:
    // The path serves unchanged as its own cache name, so no index lookup stands between a request
    // and its address.
    std::string cacheName(const std::string& path, bool) override { return path; }
    std::optional<worker::resourceDes> descriptor(const std::string&) override { return std::nullopt; }
    std::string assetPath(const std::string& name) override { return name; }
    bool preview() override { return true; }
    // Nothing is ever reported as changed, so clearChanged has nothing to forget.
    bool changed(const std::string&) override { return false; }
    void clearChanged(const std::string&) override {}
};

// Each test starts with a worker on its first stage and a page that has the fake browser but none
// of the injected scripts; loadPage() adds those. The stage has to be started first, because calls
// such as getParam and navigationGetCurrent answer from it.
class PageScriptTest : public workertest::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        // A known value that the tests read back through envGet and, hashed, through
        // deviceSignature.
        env->SetEnv("DeviceID", "dev-1");
        worker::ResourceHandler resources(
            [] {
                worker::ResourceSettings s;
                s.repoid = "main";
                s.targetUrl = "http://repo.test/main/";
                s.portService = false;
                return s;
            },
            [] { return std::make_shared<PreviewRepo>(); },
            [this](const worker::HttpRequest& req) -> worker::Result<worker::HttpResponse> {
                // Stands in for the repository's server: it keeps the request for the test and
                // answers 200 "saved" without a network.
                fetched.push_back(req);
                worker::HttpResponse res;
                res.status = 200;
                res.body = "saved";
                return {res, {}};
            });
        // The query on the chain entry becomes a parameter of the stage, which is why
        // getParam('from') later gives "test".
        serve(kIndex, R"({"startup":["main.home?from=test"]})", std::move(resources));
        sw->Startup();
        page = std::make_unique<JsPage>([this](const std::string& method, const std::string& url,
                                               const std::string& header) { return native(method, url, header); });
        // The fake XMLHttpRequest must exist before the injected scripts run, since they hook into
        // it.
        ASSERT_EQ(page->run(kBrowser, "browser"), "");
        // send() reads __token when the request is finished, so setting it any time before the
        // first request is enough.
        ASSERT_EQ(page->run("var __token = '" + localToken() + "';"), "");
    }
    void TearDown() override {
        // The page's callback uses the worker and its proxies, so the page goes before the base
        // class takes those down.
        page.reset();
        ScriptApiFixture::TearDown();
    }

    // The host's scheme handler: requests on the page's own proxy go through ResourceApi, without
    // their body; other addresses are not reachable here.
    JsPage::Answer native(const std::string& method, const std::string& url, const std::string& header) {
        std::string origin = "http://127.0.0.1:" + std::to_string(repos.at("main")->proxy()->Port());
        std::string target = url.starts_with("/") ? "zev" + origin + url : url.starts_with(origin) ? "zev" + url : "";
        if (target.empty()) {
            return {0, ""};
        }
        worker::ApiResponse r = worker::ResourceApi(*sw, target, method, "", header, false);
        // The code arrives as text and must start with a number, or std::stoi throws.
        return {std::stoi(r.GetCode()), r.String()};
    }

    // The page as the proxy serves it with the port service off, its scripts run in order: the
    // embedded request hook, the injected POST hook, the embedded page script, then the page's own.
    void loadPage() {
        std::string html =
            "<html><head><title>t</title></head><body><script>var pageRan = true;</script></body></html>";
        worker::Bytes injected = worker::injection("index.html", worker::StrToByte(html), false);
        std::string text = worker::ByteToStr(injected);
        // Group 1 holds the attributes and group 2 the inline code. [\s\S] also matches line
        // breaks, which a dot does not, and the lazy *? stops at the nearest closing tag, so
        // neighbouring scripts stay separate.
        std::regex script(R"(<script([^>]*)>([\s\S]*?)</script>)");
        std::regex src(R"re(src="([^"]+)")re");
        int scripts = 0;
        // The iterator refers to text and script without copying them, so both must outlive the
        // loop.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), script); it != std::sregex_iterator(); ++it) {
            std::smatch s;
            std::string attrs = (*it)[1];
            std::string body = (*it)[2];
            if (std::regex_search(attrs, s, src)) {
                // The src begins with a slash, so "/__jsassets/context.js" becomes the asset name
                // "jsassets/__jsassets/context.js".
                worker::Result<worker::Bytes> file = worker::Asset("jsassets" + s[1].str());
                ASSERT_TRUE(file.ok()) << s[1].str();
                body = worker::ByteToStr(file.value);
            }
            // Scripts are named script0, script1 and so on in page order, which tells them apart
            // in an error. None may throw, as later ones build on earlier ones.
            ASSERT_EQ(page->run(body, "script" + std::to_string(scripts++)), "") << attrs;
        }
        // Three injected scripts and the page's own one; a different count means that the
        // injection changed.
        EXPECT_EQ(scripts, 4);
        EXPECT_EQ(page->value("pageRan"), "true");
    }

    std::unique_ptr<JsPage> page;
    // Requests that got as far as the stub server, in order. A test that counts them per case
    // clears the list itself.
    std::vector<worker::HttpRequest> fetched;
};

// A file that cannot be opened gives an empty string, so callers have to check for that.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedScriptsTest, AreTheRepositorysAndThePackagesFilesAsTheyAre) {
    struct Case {
        const char* asset;
        std::string file;
    };
    const Case cases[] = {
        {"jsassets/__jsassets/context.js", ZEV_SOURCE_DIR "/worker/assets/context.js"},
        {"jsassets/__jsassets/xhook.min.js", ZEV_SOURCE_DIR "/.deps/npm/node_modules/xhook/dist/xhook.min.js"},
    };
    for (const Case& c : cases) {
        std::string expected = fileText(c.file);
        // Without this check a missing file and a missing asset would both be empty and compare as
        // equal.
        ASSERT_FALSE(expected.empty()) << c.file;
        EXPECT_EQ(worker::ByteToStr(worker::Asset(c.asset).value), expected) << c.asset;
        EXPECT_EQ(worker::AssetInfo(c.asset).value.Size(), static_cast<std::int64_t>(expected.size())) << c.asset;
    }
}

TEST_F(PageScriptTest, ThePageGetsItsContextOnce) {
    loadPage();
    EXPECT_EQ(page->value("context.version"), "2.0");
    EXPECT_EQ(page->value("context.polyfill === true"), "true");
    // Exactly one event was sent while the page loaded, and it was viewappear.
    EXPECT_EQ(page->value("__dispatched.join()"), "viewappear");
    // Pairs of a member of context and the type its event object must carry.
    const char* events[][2] = {
        {"eventBack", "clickbackitem"},
        {"eventAppear", "viewappear"},
        {"eventDisappear", "viewdisappear"},
        {"eventSendTrackingDataResult", "sendTrackingDataResult"},
        {"eventGetTrackingDataResult", "getTrackingDataResult"},
        {"eventGetFingerPrintResult", "getFingerPrintResult"},
        {"enterbackground", "enterbackground"},
        {"enterforeground", "enterforeground"},
    };
    for (const auto& e : events) {
        std::string member = std::string("context.") + e[0];
        EXPECT_EQ(page->value(member + ".type"), e[1]);
        // Both flags go into one expression, which gives "true" only when both are set.
        EXPECT_EQ(page->value(member + ".bubbles && " + member + ".cancelable"), "true") << e[0];
    }
    const char* functions[] = {
        "next",
        "finish",
        "finishTo",
        "envGet",
        "envGetAsync",
        "sessionGetString",
        "sessionGetStringAsync",
        "sessionSetString",
        "sessionSetStringRes",
        "secureGetString",
        "secureGetStringAsync",
        "secureSetString",
        "secureGetSm4",
        "secureSetSm4",
        "getParam",
        "getParamAsync",
        "launchStage",
        "replaceStage",
        "setToken",
        "checkToken",
        "clearToken",
        "shutdown",
        "deviceSignature",
        "recordEvent",
        "refreshRepo",
        "refreshCentral",
        "reload",
        "navigationGetCurrent",
        "getUserGroup",
        "clearCache",
        "clearData",
        "handleBack",
    };
    for (const char* f : functions) {
        EXPECT_EQ(page->value(std::string("typeof context.") + f), "function") << f;
    }
    // A second run finds the object and leaves it, and the page, alone.
    ASSERT_EQ(page->run("context.mark = 1;"), "");
    ASSERT_EQ(page->run(worker::ByteToStr(worker::Asset("jsassets/__jsassets/context.js").value)), "");
    // The mark would be gone if the second run had put a new object in place of the first.
    EXPECT_EQ(page->value("context.mark"), "1");
    EXPECT_EQ(page->value("__dispatched.length"), "1");
}

TEST_F(PageScriptTest, ContextFunctionsCallTheScriptApi) {
    loadPage();
    struct Case {
        std::string call;
        std::string result;
        std::string url; // of the request it made
    };
    // The order matters, as the cases share one worker: the value stored under k is read by the
    // next case, and handleBack(false) comes last of its pair so that "no" remains at the end. In
    // the first URL the ampersand of 'a b&c' must be sent as %26, or the query would split there
    // and the value would end at "a b".
    const Case cases[] = {
        {"context.sessionSetString('k', 'a b&c')", "true", "/__jsapi/sessionSetString?key=k&value=a%20b%26c"},
        {"context.sessionGetString('k')", "a b&c", "/__jsapi/sessionGetString?key=k"},
        {"context.envGet('DeviceID')", "dev-1", "/__jsapi/envGet?key=DeviceID"},
        {"context.envGet()", "", "/__jsapi/envGet?key="},
        {"context.getParam('from')", "test", "/__jsapi/getParam?key=from"},
        {"context.navigationGetCurrent()", "Home", "/__jsapi/navigationGetCurrent"},
        {"context.setToken('not a token')", "1", "/__jsapi/setToken?token=not%20a%20token"},
        {"context.checkToken('not sent')", "0", "/__jsapi/checkToken"},
        {"context.deviceSignature()", worker::hashSHA256("dev-1"), "/__jsapi/deviceSignature"},
        {"context.refreshRepo('nosuch')", "1", "/__jsapi/refreshRepo?repoid=nosuch"},
        {"context.handleBack(true)", "true", "/__jsapi/sessionSetString?key=__handleBackEvent&value=yes"},
        {"context.handleBack(false)", "true", "/__jsapi/sessionSetString?key=__handleBackEvent&value=no"},
        {"context.recordEvent('tap', '{\"x\":1}')", "true", "/__jsapi/recordEvent?key=tap&value=%7B%22x%22%3A1%7D"},
        {"context.secureSetString('__Env', 'evil')", "true", "/__jsapi/secureSetString?key=__Env&value=evil"},
        {"context.secureGetString('__Env')", "", "/__jsapi/secureGetString?key=__Env"},
        {"context.finishTo('home')", "true", "/__jsapi/finishTo?tag=home"},
    };
    for (const Case& c : cases) {
        // The result is read before __pump() runs, so a value that comes from the worker has to
        // arrive through a synchronous request.
        EXPECT_EQ(page->value(c.call), c.result) << c.call;
        // Sends off whatever the call left waiting, so that nothing from this case runs during the
        // next one.
        ASSERT_EQ(page->run("__pump();"), "");
        EXPECT_EQ(page->value("__last().method"), "GET") << c.call;
        EXPECT_EQ(page->value("__last().url"), c.url) << c.call;
    }
    EXPECT_EQ(sw->SessionGetString("__handleBackEvent"), "no");
    // The call answered true, yet the worker holds nothing under this key, in line with the empty
    // answer the page got.
    EXPECT_EQ(sw->SecureGetString("__Env"), "");
    // finishTo('home') named the stage already showing, so it is still the current one.
    EXPECT_EQ(sw->NavigationGetCurrent().Name, "Home");
}

TEST_F(PageScriptTest, PromisesResolveWithABodyAndRejectWithout) {
    loadPage();
    // Both outcomes are stored under a name because a promise cannot be waited for from C++. Its
    // callbacks run as microtasks after the script's own code, so settled is read in later
    // evaluations.
    ASSERT_EQ(page->run(R"(
        var settled = {};
        function keep(name, p) {
          p.then(function (v) { settled[name] = "resolved " + v; }, function (e) { settled[name] = "rejected " + e; });
        }
        keep("env", context.envGetAsync("DeviceID"));
        keep("param", context.getParamAsync("missing"));
        keep("set", context.sessionSetStringRes("k", "v"));
        keep("session", context.sessionGetStringAsync("never"));
        keep("secure", context.secureGetStringAsync("never"));
        __pump();
    )"),
              "");
    EXPECT_EQ(page->value("settled.env"), "resolved dev-1");
    EXPECT_EQ(page->value("settled.param"), "rejected No value in this field");
    // The promise passes on the answer's text as it is, while sessionSetString turns it into a
    // boolean.
    EXPECT_EQ(page->value("settled.set"), "resolved TRUE");
    // Nothing was stored under this key, so the answer has no body and the promise rejects.
    EXPECT_EQ(page->value("settled.session"), "rejected No value in this field");
    EXPECT_EQ(page->value("settled.secure"), "rejected No value in this field");
    EXPECT_EQ(sw->SessionGetString("k"), "v");
}

TEST_F(PageScriptTest, APostBodyReachesTheProxyAsPostBody) {
    loadPage();
    const std::string own = "http://127.0.0.1:" + std::to_string(repos.at("main")->proxy()->Port());
    struct Case {
        std::string method, url;
        std::string sentMethod;    // what the page's XMLHttpRequest was asked to send
        std::string postBody;      // its "PostBody" header ("none" when absent)
        std::string fetchedMethod; // what the resource handler fetched ("" when it was not reached)
    };
    // A POST to the page's own proxy, by path or full address and in either letter case, is sent
    // as a GET whose PostBody header carries the percent-encoded body, because the host's handler
    // drops bodies. For 'a=1&b=2 ü' the = becomes %3D, the & %26, the space %20 and the two UTF-8
    // bytes of ü %C3%BC. Another host's POST goes out unchanged and a GET gets no header.
    const Case cases[] = {
        {"POST", "/api/save", "GET", "a%3D1%26b%3D2%20%C3%BC", "POST"},
        {"post", own + "/api/save", "GET", "a%3D1%26b%3D2%20%C3%BC", "POST"},
        {"POST", "https://api.test/save", "POST", "none", ""},
        {"GET", "/api/read", "GET", "none", "GET"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count below concerns this request alone.
        fetched.clear();
        ASSERT_EQ(page->run("var x = new XMLHttpRequest(); x.open('" + c.method + "', '" + c.url +
                            "'); x.send('a=1&b=2 \u00fc'); __pump();"),
                  "")
            << c.url;
        // __last() shows what reached the fake browser, after the hooks had changed the request.
        EXPECT_EQ(page->value("__last().method"), c.sentMethod) << c.url;
        EXPECT_EQ(page->value("__last().headers.PostBody || 'none'"), c.postBody) << c.url;
        // The foreign address ends in native() with status 0, so there is no fetched request to
        // look at.
        if (c.fetchedMethod.empty()) {
            EXPECT_TRUE(fetched.empty()) << c.url;
            continue;
        }
        ASSERT_EQ(fetched.size(), 1u) << c.url;
        EXPECT_EQ(fetched[0].method, c.fetchedMethod) << c.url;
        // The part after the last slash is enough for both forms of address: "/api/save" and the
        // full one each give "save".
        EXPECT_EQ(fetched[0].url, "http://repo.test/main/api/" + c.url.substr(c.url.rfind('/') + 1)) << c.url;
        // The body is back in its original form, decoded from the header, and the method is POST
        // again.
        EXPECT_EQ(fetched[0].body, c.fetchedMethod == "POST" ? "a=1&b=2 \u00fc" : "") << c.url;
        // The stub's answer travels the whole way back to the object the page created.
        EXPECT_EQ(page->value("x.status + ' ' + x.responseText"), "200 saved") << c.url;
    }
}

} // namespace
