/*
 * Turns what the web view asks into lines of text and plays page events back into the view when a
 * test calls an inject method. A navigation lives in loading_ while it is under way and in
 * history_ at index_ once committed; url() and the back and forward answers are read from these.
 * Injected steps call the view directly and belong in the order start, commit, finish, because
 * commit takes its address from loading_ and finish clears it. Evaluation and snapshot answers are
 * queued on the main run loop, so a test must turn that loop to receive them.
 */
#include "platform/web/RecordingWebBackend.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/WebView.h"

#include <sstream>

namespace platform {

namespace {

// The stream's default format keeps six significant digits and no trailing zeros: 320.0 gives 320,
// 0.5 gives 0.5.
std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string rectText(const Rect& rect) {
    return number(rect.origin.x) + "," + number(rect.origin.y) + " " + number(rect.size.width) + "x" +
           number(rect.size.height);
}

} // namespace

// Reads the configuration at once, so it must be filled before the backend is made; the scheme
// handlers are not read again later.
RecordingWebBackend::RecordingWebBackend(WebView& view) : view_(view) {
    customUserAgent_ = view.configuration()->customUserAgent();
    for (const auto& [scheme, entry] : view.configuration()->urlSchemeHandlers()) {
        record("scheme " + scheme + (entry.options.corsEnabled ? " cors" : "") +
               (entry.options.secure ? " secure" : ""));
    }
    recordContent();
}

// Writes the whole content rather than the difference, so an unchanged script appears again after
// each change. A main-frame script at document start reads as "script start main" followed by its
// source.
void RecordingWebBackend::recordContent() {
    auto controller = view_.configuration()->userContentController();
    for (const auto& script : controller->userScripts()) {
        record(std::string("script ") +
               (script.injectionTime() == UserScriptInjectionTime::AtDocumentStart ? "start" : "end") +
               (script.isForMainFrameOnly() ? " main " : " all ") + script.source());
    }
    for (const auto& name : controller->handlerNames()) {
        record("handler " + name);
    }
}

// ---------------------------------------------------------------------------------------------------
// The backend

void RecordingWebBackend::loadRequest(const URLRequest& request) {
    std::string line = "load " + request.httpMethod() + " " + request.url().absoluteString();
    for (const auto& field : request.allHTTPHeaderFields()) {
        line += " [" + field.first + ": " + field.second + "]";
    }
    if (request.cachePolicy() == URLRequest::CachePolicy::ReloadIgnoringLocalCacheData ||
        request.cachePolicy() == URLRequest::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData) {
        line += " from-origin";
    }
    record(line);
    // Nothing is reported to the view here; the test plays the outcome with the inject methods,
    // which pick the address up from loading_.
    loading_ = request.url();
}

void RecordingWebBackend::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    record("html " + std::to_string(html.size()) + " " + (baseURL ? baseURL->absoluteString() : std::string("-")));
    loading_ = baseURL ? baseURL : URL::make("about:blank");
}

void RecordingWebBackend::reload(bool fromOrigin) {
    record(fromOrigin ? "reload from-origin" : "reload");
}

void RecordingWebBackend::stopLoading(bool quietly) {
    record(quietly ? "stop quietly" : "stop");
    // With the address gone, a later injectCommit adds no page and an accepted trust answer
    // records no second load.
    loading_.reset();
}

void RecordingWebBackend::goBack() {
    record("back");
    if (canGoBack()) {
        --index_;
    }
}

void RecordingWebBackend::goForward() {
    record("forward");
    if (canGoForward()) {
        ++index_;
    }
}

std::optional<URL> RecordingWebBackend::url() const {
    // A committed page wins over a load in progress; before the first commit index_ is -1 and the
    // loading address is given.
    if (index_ >= 0) {
        return history_[index_];
    }
    return loading_;
}

void RecordingWebBackend::evaluateJavaScript(const std::string& script, EvaluationHandler handler) {
    record("evaluate " + script);
    // The answer is computed now and delivered later, so replacing the answer function in between
    // does not change it. Without a function the script succeeds with no value.
    std::pair<Value, Error> answer = evaluate_ ? evaluate_(script) : std::pair<Value, Error>{Value(), Error()};
    RunLoop::main()->perform([handler = std::move(handler), answer] { handler(answer.first, answer.second); });
}

void RecordingWebBackend::takeSnapshot(const Rect& rect, SnapshotHandler handler) {
    record("snapshot " + rectText(rect));
    auto image = snapshot_;
    RunLoop::main()->perform([handler = std::move(handler), image] {
        handler(image,
                image ? Error()
                      : Error::withDescription(WebView::kErrorDomain, WebView::kSnapshotFailed, "no snapshot was set"));
    });
}

std::string RecordingWebBackend::userAgent() const {
    if (!customUserAgent_.empty()) {
        return customUserAgent_;
    }
    std::string agent =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    const auto& name = view_.configuration()->applicationNameForUserAgent();
    return name.empty() ? agent : agent + " " + name;
}

void RecordingWebBackend::setCustomUserAgent(const std::string& agent) {
    record("user-agent " + agent);
    customUserAgent_ = agent;
}

void RecordingWebBackend::setSize(double width, double height) {
    (void)width;
    (void)height;
}

void RecordingWebBackend::userContentChanged() {
    record("content changed");
    recordContent();
}

void RecordingWebBackend::answerTrust(uint64_t challenge, bool accept) {
    auto found = challenges_.find(challenge);
    if (found == challenges_.end()) {
        return;
    }
    // The host is copied out first, because erasing the entry ends the reference to it. Erasing
    // also makes a second answer to the same number do nothing.
    std::string host = found->second;
    challenges_.erase(found);
    record(std::string(accept ? "trust accept " : "trust refuse ") + host);
    if (accept && loading_) {
        record("load again " + loading_->absoluteString());
    }
}

void RecordingWebBackend::schemeTaskStopped(URLSchemeTask& task) {
    record("scheme stopped " + task.request().url().absoluteString());
}

// ---------------------------------------------------------------------------------------------------
// What a test plays

bool RecordingWebBackend::injectNavigation(const URL& url, const Error& error, bool failAfterCommit,
                                           NavigationType type) {
    NavigationAction action;
    action.request = URLRequest(url);
    action.targetsMainFrame = true;
    action.navigationType = type;
    bool allowed = false;
    bool decided = false;
    view_.backendDecidePolicy(action, [&](bool allow) {
        decided = true;
        allowed = allow;
    });
    // A delegate that decides later leaves the navigation to the test's single steps.
    if (!decided || !allowed) {
        return allowed;
    }
    injectStart(url);
    // An error that tests false means success. With failAfterCommit the page enters the history
    // before it fails, and the result is still true because it reports the policy's answer, not
    // the load's.
    if (error && !failAfterCommit) {
        injectFailure(error, true);
        return true;
    }
    injectCommit();
    if (error) {
        injectFailure(error, false);
        return true;
    }
    injectFinish();
    return true;
}

void RecordingWebBackend::injectStart(const URL& url) {
    loading_ = url;
    view_.backendDidStartProvisional(url);
}

void RecordingWebBackend::injectCommit() {
    if (loading_) {
        // Committing drops the pages ahead: with three pages and index_ 0, entries 1 and 2 go, the
        // new page is appended and index_ becomes 1. With index_ -1 the erase starts at the
        // beginning of an empty list.
        history_.erase(history_.begin() + (index_ + 1), history_.end());
        history_.push_back(*loading_);
        index_ = static_cast<int>(history_.size()) - 1;
    }
    view_.backendDidCommit();
}

void RecordingWebBackend::injectFinish() {
    loading_.reset();
    view_.backendProgressChanged(1);
    view_.backendDidFinish();
}

void RecordingWebBackend::injectFailure(const Error& error, bool provisional) {
    loading_.reset();
    view_.backendDidFail(error, provisional);
}

void RecordingWebBackend::injectMessage(const std::string& name, const Value& body, bool isMainFrame,
                                        const SecurityOrigin& origin) {
    view_.backendScriptMessage(name, body, isMainFrame, origin);
}

std::shared_ptr<URLSchemeTask> RecordingWebBackend::injectSchemeTask(const URLRequest& request) {
    std::string url = request.url().absoluteString();
    URLSchemeTask::Responder responder;
    responder.response = [this, url](const HTTPURLResponse& response) {
        record("scheme response " + std::to_string(response.statusCode()) + " " + url);
    };
    responder.data = [this](const std::vector<uint8_t>& data) { record("scheme data " + std::to_string(data.size())); };
    responder.finish = [this, url] { record("scheme finish " + url); };
    responder.fail = [this, url](const Error& error) {
        record("scheme fail " + std::to_string(error.code()) + " " + url);
    };
    auto task = view_.backendStartSchemeTask(request, std::move(responder));
    if (!task) {
        record("scheme unhandled " + url);
    }
    return task;
}

void RecordingWebBackend::injectProgress(double progress) {
    view_.backendProgressChanged(progress);
}

uint64_t RecordingWebBackend::injectChallenge(const std::string& host, int port, std::shared_ptr<ServerTrust> trust) {
    uint64_t id = nextChallenge_++;
    // Stored before the view is told, because the view may answer inside the call and answerTrust
    // looks the number up here.
    challenges_[id] = host;
    view_.backendTrustChallenge(id, host, port, std::move(trust));
    return id;
}

} // namespace platform
