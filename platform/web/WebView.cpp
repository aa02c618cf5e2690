/*
 * Sits between an engine backend and the delegates, turning calls into backend requests and
 * backend reports into delegate calls. A load asked for here is kept in pending_ until the backend
 * reports a provisional start, which moves it to current_; commit, finish or failure then act on
 * that navigation. Each scheme task carries the generation of the main-frame load it was started
 * under, so a new load can stop the tasks of earlier ones. Callbacks that may outlive the view
 * hold it weakly, and state is updated before a delegate hears of an ending, because the delegate
 * may start another load at once.
 */
#include "platform/web/WebView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Timer.h"
#include "platform/network/URLError.h"
#include "platform/web/RecordingWebBackend.h"
#include "platform/web/WebKitGtkModule.h"
#include "platform/web/WebViewBackend.h"

#include <algorithm>

namespace platform {

namespace {

// One value for the whole process, made on first use. It is read when a view is set up, so
// changing it leaves existing views on the backend they have.
WebBackendKind& defaultKind() {
    static WebBackendKind kind = WebBackendKind::WebKitGTK;
    return kind;
}

} // namespace

void WebView::setDefaultBackend(WebBackendKind kind) {
    defaultKind() = kind;
}
WebBackendKind WebView::defaultBackend() {
    return defaultKind();
}

// A null configuration is replaced by a fresh one, so configuration_ can be used without a check.
// customUserAgent_ reads it during initialization, which needs configuration_ to be declared first
// in the class. The backend is not made here but in setUp.
WebView::WebView(Key, std::shared_ptr<WebViewConfiguration> configuration)
    : configuration_(configuration ? std::move(configuration) : WebViewConfiguration::create()),
      customUserAgent_(configuration_->customUserAgent()) {}

std::shared_ptr<WebView> WebView::create(const Rect& frame, std::shared_ptr<WebViewConfiguration> configuration,
                                         std::optional<WebBackendKind> backend) {
    return createAs<WebView>(frame, std::move(configuration), backend);
}

// Kept apart from the constructor because shared_from_this works only once a shared_ptr owns the
// view. An explicit backend wins over the process default.
void WebView::setUp(WebView& view, const Rect& frame, std::optional<WebBackendKind> backend) {
    view.setFrame(frame);
    if (backend.value_or(defaultKind()) == WebBackendKind::Recording) {
        view.backend_ = std::make_unique<RecordingWebBackend>(view);
    } else {
        view.backend_ = WebKitGtkModule::makeBackend(view);
    }
    // The frame was set before there was a backend to hear of it, so the size is handed over here.
    view.backend_->setSize(frame.size.width, frame.size.height);
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(view.shared_from_this());
    // The controller belongs to the configuration, which other views may share and which may
    // outlive this one. The weak pointer keeps the observer from holding the view alive; the
    // destructor removes it by its token.
    view.contentObserver_ = view.configuration_->userContentController()->addChangeObserver([weak] {
        if (auto strong = weak.lock()) {
            strong->backend_->userContentChanged();
        }
    });
}

// The order matters: the observer and the timer go first so that neither calls into a view being
// torn down, and the backend goes last because stopping the scheme tasks still calls it.
WebView::~WebView() {
    configuration_->userContentController()->removeChangeObserver(contentObserver_);
    cancelTimeout();
    // The view's pages go with it: their open scheme tasks are stopped before the engine drops them.
    stopSchemeTasks(true);
    backend_.reset();
}

// Null when the view runs on another backend.
RecordingWebBackend* WebView::recordingBackend() const {
    return dynamic_cast<RecordingWebBackend*>(backend_.get());
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    // A layout can come before setUp has made the backend; setUp passes the size itself.
    if (backend_) {
        Rect b = bounds();
        backend_->setSize(b.size.width, b.size.height);
    }
}

// ---------------------------------------------------------------------------------------------------
// Loading

std::shared_ptr<Navigation> WebView::beginNavigation(const URL& url, double timeout) {
    // Runs before the backend is called, so that a report made from inside that call already finds
    // pending_. A load that was still pending is replaced without a word to the delegate, while
    // current_ stays until the backend reports the new start.
    cancelTimeout();
    historyMoveAsked_ = false;
    pending_ = std::make_shared<Navigation>(nextNavigation_++, url);
    pendingTimeout_ = timeout;
    // Zero or less means no time limit, which is what HTML strings and reloads pass.
    if (timeout > 0) {
        startTimeout(timeout);
    }
    return pending_;
}

std::shared_ptr<Navigation> WebView::loadRequest(const URLRequest& request) {
    auto navigation = beginNavigation(request.url(), request.timeoutInterval());
    backend_->loadRequest(request);
    return navigation;
}

std::shared_ptr<Navigation> WebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    // The fallback address only names the navigation; the backend still receives baseURL as given,
    // even when it is empty.
    auto navigation = beginNavigation(baseURL.value_or(*URL::make("about:blank")), 0);
    backend_->loadHTMLString(html, baseURL);
    return navigation;
}

std::shared_ptr<Navigation> WebView::reload() {
    auto here = url();
    // With no page there is nothing to reload: the caller gets null, and a load already pending
    // keeps its navigation and timer.
    if (!here) {
        return nullptr;
    }
    auto navigation = beginNavigation(*here, 0);
    backend_->reload(false);
    return navigation;
}

std::shared_ptr<Navigation> WebView::reloadFromOrigin() {
    auto here = url();
    if (!here) {
        return nullptr;
    }
    auto navigation = beginNavigation(*here, 0);
    backend_->reload(true);
    return navigation;
}

void WebView::stopLoading() {
    cancelTimeout();
    historyMoveAsked_ = false;
    // Not a quiet stop: pending_ and current_ are left for the backend's own report to end.
    // loadTimedOut asks for a quiet one because it clears them and tells the delegate itself.
    backend_->stopLoading(false);
    stopSchemeTasks(true);
}

void WebView::goBack() {
    // Asked before the move, which can change the answer. The flag also keeps an earlier request,
    // so a second call that cannot go back does not clear it; a new load, a stop, a provisional
    // start or a failure does.
    historyMoveAsked_ = historyMoveAsked_ || backend_->canGoBack();
    backend_->goBack();
}
void WebView::goForward() {
    historyMoveAsked_ = historyMoveAsked_ || backend_->canGoForward();
    backend_->goForward();
}
bool WebView::canGoBack() const {
    return backend_->canGoBack();
}
bool WebView::canGoForward() const {
    return backend_->canGoForward();
}
std::optional<URL> WebView::url() const {
    return backend_->url();
}
std::string WebView::title() const {
    return backend_->title();
}

void WebView::startTimeout(double seconds) {
    // A timer that held the view strongly would keep it alive until it fired.
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    timeout_ = Timer::create(seconds, false, [weak](Timer&) {
        if (auto view = weak.lock()) {
            view->loadTimedOut();
        }
    });
    RunLoop::main()->addTimer(timeout_, RunLoop::kCommonModes);
}

void WebView::cancelTimeout() {
    if (timeout_) {
        // The run loop was given the timer too, so letting go of this pointer alone would not be
        // enough to stop it.
        timeout_->invalidate();
        timeout_.reset();
    }
}

void WebView::loadTimedOut() {
    timeout_.reset();
    auto navigation = current_ ? current_ : pending_;
    if (!navigation || committed_) {
        return;
    }
    // Quiet, since the failure is reported below. The navigation is cleared before the delegate is
    // called, so a load the delegate starts from there is not wiped out afterwards.
    backend_->stopLoading(true);
    stopSchemeTasks(true);
    pending_.reset();
    current_.reset();
    loading_ = false;
    auto delegate = navigationDelegate();
    if (delegate) {
        delegate->didFailProvisionalNavigation(*this, navigation,
                                               URLError::make(URLError::kTimedOut, navigation->url().absoluteString()));
    }
}

// Leaves pending_ alone, as it may hold a load that has not started. Callers that still need the
// navigation copy current_ first.
void WebView::endNavigation() {
    cancelTimeout();
    current_.reset();
    loading_ = false;
}

// ---------------------------------------------------------------------------------------------------
// What the backend reports

void WebView::backendDecidePolicy(const NavigationAction& action, std::function<void(bool)> decided) {
    auto delegate = navigationDelegate();
    if (!delegate) {
        // Without a delegate every navigation is allowed.
        decided(true);
        return;
    }
    // The handler may be called late or, by a faulty delegate, more than once: only the first counts.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(decided));
    delegate->decidePolicyForNavigationAction(*this, action, [once](NavigationActionPolicy policy) {
        // The stored function doubles as the flag: it is moved out and emptied before it is
        // called, so a second answer finds nothing, even one given from inside the first. Any
        // policy other than Allow counts as a refusal.
        if (*once) {
            auto call = std::move(*once);
            *once = nullptr;
            call(policy == NavigationActionPolicy::Allow);
        }
    });
}

void WebView::backendDidStartProvisional(const URL& url) {
    // A new main-frame load: the tasks of the page before it are stopped.
    ++generation_;
    // The generation has to be raised before the tasks are stopped. Going from 3 to 4, tasks
    // stamped 3 are below 4 and stop; with the old number, 3 < 3 would stop none of them.
    historyMoveAsked_ = false;
    stopSchemeTasks(false);
    // A pending navigation becomes the current one, so the caller's object is the one the delegate
    // sees, and its timer keeps running until commit. Otherwise the load was not asked for through
    // a load or reload call here, as when a link is followed, and it gets a navigation of its own
    // without a time limit.
    if (pending_) {
        current_ = std::move(pending_);
    } else {
        cancelTimeout();
        current_ = std::make_shared<Navigation>(nextNavigation_++, url);
    }
    committed_ = false;
    loading_ = true;
    if (auto delegate = navigationDelegate()) {
        delegate->didStartProvisionalNavigation(*this, current_);
    }
}

void WebView::backendDidRedirect(const URL&) {
    if (!current_) {
        return;
    }
    if (auto delegate = navigationDelegate()) {
        delegate->didReceiveServerRedirectForProvisionalNavigation(*this, current_);
    }
}

void WebView::backendDidCommit() {
    if (!current_) {
        return;
    }
    committed_ = true;
    // The time limit covers only the wait for the page to commit; a slow page is not cut off after
    // that.
    cancelTimeout();
    if (auto delegate = navigationDelegate()) {
        delegate->didCommitNavigation(*this, current_);
    }
}

void WebView::backendDidFinish() {
    // Copied because endNavigation clears current_, and that has to happen before the delegate is
    // told, as it may start the next load from this call.
    auto navigation = current_;
    if (!navigation) {
        return;
    }
    endNavigation();
    if (auto delegate = navigationDelegate()) {
        delegate->didFinishNavigation(*this, navigation);
    }
}

void WebView::backendDidFail(const Error& error, bool provisional) {
    historyMoveAsked_ = false;
    // A load can fail before it starts, in which case it is still in pending_. With neither set
    // the report is dropped, so a late error for a load that has already ended is not told again
    // when no other load is waiting.
    auto navigation = current_ ? current_ : pending_;
    if (!navigation) {
        return;
    }
    // Only a navigation that failed while pending is cleared here; when current_ failed, a newer
    // pending one is kept.
    if (!current_) {
        pending_.reset();
    }
    endNavigation();
    auto delegate = navigationDelegate();
    if (!delegate) {
        return;
    }
    // The caller's flag picks the delegate method; committed_ is not consulted.
    if (provisional) {
        delegate->didFailProvisionalNavigation(*this, navigation, error);
    } else {
        delegate->didFailNavigation(*this, navigation, error);
    }
}

void WebView::backendProgressChanged(double progress) {
    // Clamped before the comparison, so a report of 1.2 when progress is already 1.0 counts as no
    // change and nobody is called.
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == progress_) {
        return;
    }
    progress_ = progress;
    // Observers may add or remove observers while they run, so the loop walks a copy. One removed
    // during the round can therefore still be called once more in it.
    auto observers = progressObservers_;
    for (auto& entry : observers) {
        entry.second(progress_);
    }
}

int WebView::addEstimatedProgressObserver(std::function<void(double)> observer) {
    // The token is the only way to remove the observer. It is not called with the present
    // progress, only on the next change.
    int token = nextObserver_++;
    progressObservers_[token] = std::move(observer);
    return token;
}

void WebView::removeEstimatedProgressObserver(int token) {
    progressObservers_.erase(token);
}

void WebView::backendScriptMessage(const std::string& name, const Value& body, bool isMainFrame,
                                   const SecurityOrigin& origin) {
    // Handlers hear the main frame only; a backend that cannot tell frames apart never gets here with
    // anything else.
    if (!isMainFrame) {
        return;
    }
    auto controller = configuration_->userContentController();
    auto handler = controller->handler(name);
    if (handler) {
        handler->didReceiveScriptMessage(*controller, ScriptMessage(name, body, isMainFrame, origin));
    }
}

std::shared_ptr<URLSchemeTask> WebView::backendStartSchemeTask(URLRequest request, URLSchemeTask::Responder responder) {
    // Looked up before the request is moved into the task. Null tells the backend that no handler
    // serves this scheme.
    auto handler = configuration_->urlSchemeHandler(request.url().scheme());
    if (!handler) {
        return nullptr;
    }
    auto task = std::make_shared<URLSchemeTask>(std::move(request), std::move(responder), generation_);
    // Ended tasks are dropped here, so the list holds the open ones and a few that ended since.
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [](const auto& t) { return !t->isOpen(); }),
                 tasks_.end());
    // Listed before the handler starts, so that a stop triggered from inside the handler finds the
    // task. The handler may also have ended it by the time it is returned.
    tasks_.push_back(task);
    handler->startURLSchemeTask(*this, task);
    return task;
}

// With all set, every open task is stopped; otherwise only those from loads before the present
// one. Ended tasks fall out of the list either way.
void WebView::stopSchemeTasks(bool all) {
    std::vector<std::shared_ptr<URLSchemeTask>> stopped;
    std::vector<std::shared_ptr<URLSchemeTask>> kept;
    for (auto& task : tasks_) {
        if (task->isOpen() && (all || task->generation() < generation_)) {
            stopped.push_back(task);
        } else if (task->isOpen()) {
            kept.push_back(task);
        }
    }
    // The list is settled before any handler is called, so a handler that starts a new task while
    // being told of a stop changes tasks_ and not the vector being walked.
    tasks_ = std::move(kept);
    for (auto& task : stopped) {
        // Marked first, so the backend and the handler both meet a task that is already stopped.
        task->markStopped();
        if (backend_) {
            backend_->schemeTaskStopped(*task);
        }
        if (auto handler = configuration_->urlSchemeHandler(task->request().url().scheme())) {
            handler->stopURLSchemeTask(*this, task);
        }
    }
}

void WebView::backendTrustChallenge(uint64_t challenge, const std::string& host, int port,
                                    std::shared_ptr<ServerTrust> trust) {
    auto delegate = navigationDelegate();
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    auto answer = [weak, challenge, trust](URLAuthenticationChallenge::Disposition disposition,
                                           std::shared_ptr<URLCredential> credential) {
        // If the view has gone, so has its backend, and there is nothing left to answer.
        auto view = weak.lock();
        if (!view) {
            return;
        }
        // Only a credential made for this very trust lets the page load.
        bool accept = disposition == URLAuthenticationChallenge::Disposition::UseCredential && credential &&
                      credential->serverTrust() == trust;
        view->backend_->answerTrust(challenge, accept);
        if (!accept) {
            // Cancelling gives kCancelled. Every other refusal, including default handling or a
            // credential for another trust, gives kServerCertificateUntrusted. It is reported as
            // provisional, as no page has been committed at this point.
            int code = disposition == URLAuthenticationChallenge::Disposition::CancelAuthenticationChallenge
                           ? URLError::kCancelled
                           : URLError::kServerCertificateUntrusted;
            auto navigation = view->current_ ? view->current_ : view->pending_;
            view->backendDidFail(URLError::make(code, navigation ? navigation->url().absoluteString() : ""), true);
        }
    };
    if (!delegate) {
        // Default handling is a refusal here, so without a delegate the load fails as untrusted.
        answer(URLAuthenticationChallenge::Disposition::PerformDefaultHandling, nullptr);
        return;
    }
    // Shared by all copies of the handler, so only the first answer reaches the backend and a
    // second cannot fail a later navigation.
    auto once = std::make_shared<bool>(false);
    delegate->didReceiveAuthenticationChallenge(
        *this, URLAuthenticationChallenge(host, port, trust),
        [once, answer](URLAuthenticationChallenge::Disposition disposition, std::shared_ptr<URLCredential> credential) {
            if (!*once) {
                *once = true;
                answer(disposition, std::move(credential));
            }
        });
}

void WebView::backendAlert(const std::string& message, const SecurityOrigin& origin, std::function<void()> done) {
    if (auto delegate = uiDelegate()) {
        delegate->runJavaScriptAlertPanel(*this, message, origin, std::move(done));
    } else {
        // Answered at once, or the page's script would be left waiting for a panel nobody shows. A
        // delegate takes over the duty to call done.
        done();
    }
}

void WebView::backendConfirm(const std::string& message, const SecurityOrigin& origin, std::function<void(bool)> done) {
    if (auto delegate = uiDelegate()) {
        delegate->runJavaScriptConfirmPanel(*this, message, origin, std::move(done));
    } else {
        done(false);
    }
}

void WebView::backendPrompt(const std::string& prompt, const std::string& defaultText, const SecurityOrigin& origin,
                            std::function<void(std::optional<std::string>)> done) {
    if (auto delegate = uiDelegate()) {
        delegate->runJavaScriptTextInputPanel(*this, prompt, defaultText, origin, std::move(done));
    } else {
        // No text at all, which differs from an empty string the user accepted.
        done(std::nullopt);
    }
}

std::shared_ptr<WebView> WebView::backendCreateWindow(const NavigationAction& action) {
    auto delegate = uiDelegate();
    if (!delegate) {
        return nullptr;
    }
    // The delegate receives this view's own configuration object, not a copy, so a view made with
    // it shares the content controller and scheme handlers.
    auto opened = delegate->createWebView(*this, configuration_, action);
    // The request is loaded here, so the delegate need not do it. A delegate that returns this
    // same view gets no load from here.
    if (opened && opened.get() != this) {
        opened->loadRequest(action.request);
    }
    return opened;
}

// ---------------------------------------------------------------------------------------------------
// Scripts, snapshots, the user agent

void WebView::evaluateJavaScript(const std::string& script, EvaluationHandler handler) {
    // Counted until the handler runs, or until the backend drops it without an answer.
    struct Outstanding {
        // The parameter hides the member and has been moved from by now, so the count must be
        // reached through this.
        explicit Outstanding(std::shared_ptr<int> count) : count(std::move(count)) { ++*this->count; }
        ~Outstanding() { answered(); }
        Outstanding(const Outstanding&) = delete;
        Outstanding& operator=(const Outstanding&) = delete;
        void answered() {
            // Both the answer and the destructor come here, and only the first lowers the count.
            // With two scripts running, one answer takes it from 2 to 1, and dropping that handler
            // later leaves it at 1.
            if (!done) {
                done = true;
                --*count;
            }
        }
        // Shared with the view, so an answer that arrives after the view has gone still has a
        // valid count to lower.
        std::shared_ptr<int> count;
        bool done = false;
    };
    // Held by shared_ptr so that copies of the callback count as one script.
    auto outstanding = std::make_shared<Outstanding>(evaluations_);
    backend_->evaluateJavaScript(script,
                                 [handler = std::move(handler), outstanding](const Value& value, const Error& error) {
                                     // Lowered before the handler runs, so the handler no longer
                                     // sees its own script as outstanding.
                                     outstanding->answered();
                                     if (handler) {
                                         handler(value, error);
                                     }
                                 });
}

void WebView::takeSnapshot(const std::optional<Rect>& rect, SnapshotHandler handler) {
    Rect b = bounds();
    // Without a rect the area is the full size from 0,0, whatever the bounds' origin: bounds at
    // 0,40 sized 300 by 200 give 0,0 and 300 by 200.
    Rect area = rect.value_or(Rect{Point{0, 0}, b.size});
    backend_->takeSnapshot(area, std::move(handler));
}

void WebView::updateLayerFromSnapshot(std::function<void(bool)> done) {
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    takeSnapshot(std::nullopt, [weak, done](std::shared_ptr<const Image> image, const Error&) {
        auto view = weak.lock();
        // False when the view has gone or no image came. The done callback runs in both cases, so
        // a caller waiting on it is not left hanging.
        bool painted = view && image;
        if (painted) {
            view->layer()->setContentsScale(image->scale());
            view->layer()->setContents(image);
        }
        if (done) {
            done(painted);
        }
    });
}

void WebView::setCustomUserAgent(std::string agent) {
    customUserAgent_ = std::move(agent);
    // Passes the stored member, since agent has been moved from.
    backend_->setCustomUserAgent(customUserAgent_);
}

std::string WebView::userAgent() const {
    // Asks the backend for the agent in use; customUserAgent_ holds only what was set.
    return backend_->userAgent();
}

} // namespace platform
