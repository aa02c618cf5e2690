#pragma once
// The web view's recording backend, for unit tests: it shows no page; it records what the view was asked
// (loads, reloads, scripts, evaluations, snapshots, schemes, user agents, trust answers) as lines of text,
// and lets a test play what a page would do (navigations, messages, scheme tasks, progress, snapshots,
// challenges). Answers the engine would give later (evaluation, snapshots) come on the main run loop.

#include "platform/web/NavigationAction.h"
#include "platform/web/ScriptMessage.h"
#include "platform/web/WebViewBackend.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class ServerTrust;
class WebView;

class RecordingWebBackend : public WebViewBackend {
public:
    explicit RecordingWebBackend(WebView& view);

    // What was asked, one line each, in order.
    const std::vector<std::string>& records() const { return records_; }
    void clearRecords() { records_.clear(); }

    // --- What a test plays ---
    // A main-frame navigation: the policy is asked; when allowed, it starts, commits and finishes (or
    // fails, provisionally or after commit, when `error` is given). Answers whether it was allowed.
    bool injectNavigation(const URL& url, const Error& error = Error(), bool failAfterCommit = false,
                          NavigationType type = NavigationType::LinkActivated);
    // Single steps, for tests that look between them.
    void injectStart(const URL& url);
    void injectCommit();
    void injectFinish();
    void injectFailure(const Error& error, bool provisional);
    void injectMessage(const std::string& name, const Value& body, bool isMainFrame, const SecurityOrigin& origin);
    // A page's request to a custom scheme; what the handler answers is recorded. Null without a handler.
    std::shared_ptr<URLSchemeTask> injectSchemeTask(const URLRequest& request);
    void injectProgress(double progress);
    void setSnapshot(std::shared_ptr<const Image> image) { snapshot_ = std::move(image); }
    // The answer of later evaluations: a function of the script.
    void setEvaluationAnswer(std::function<std::pair<Value, Error>(const std::string&)> answer) {
        evaluate_ = std::move(answer);
    }
    // A TLS error on the current load, raised as a server-trust challenge; answers its number.
    uint64_t injectChallenge(const std::string& host, int port, std::shared_ptr<ServerTrust> trust);

    // --- The backend ---
    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) override;
    void reload(bool fromOrigin) override;
    void stopLoading(bool quietly) override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ + 1 < static_cast<int>(history_.size()); }
    std::optional<URL> url() const override;
    std::string title() const override { return std::string(); }
    void evaluateJavaScript(const std::string& script, EvaluationHandler handler) override;
    void takeSnapshot(const Rect& rect, SnapshotHandler handler) override;
    std::string userAgent() const override;
    void setCustomUserAgent(const std::string& agent) override;
    void setSize(double width, double height) override;
    void userContentChanged() override;
    void answerTrust(uint64_t challenge, bool accept) override;
    void schemeTaskStopped(URLSchemeTask& task) override;

private:
    void record(std::string line) { records_.push_back(std::move(line)); }
    void recordContent();

    WebView& view_;
    std::vector<std::string> records_;
    std::vector<URL> history_;
    int index_ = -1;
    std::optional<URL> loading_;
    std::shared_ptr<const Image> snapshot_;
    std::function<std::pair<Value, Error>(const std::string&)> evaluate_;
    std::string customUserAgent_;
    std::map<uint64_t, std::string> challenges_;
    uint64_t nextChallenge_ = 1;
};

} // namespace platform
