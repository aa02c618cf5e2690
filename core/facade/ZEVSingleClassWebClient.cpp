// The facade's user-agent marks for web views and the requests it routes through the worker for the web
// container and the framework's modules: the custom-scheme download, sends to remote servers and form
// uploads. The worker calls block, so they run on the global queue and answer on the main queue.
#include "core/facade/ZEVSingleClass.h"

#include "core/context/ZEVContext.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVRouter.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewConfiguration.h"

#include <sstream>

namespace {

// Marks web views with a user agent and carries requests for the web side through the worker. The
// marks are blank-separated words of the agent text: the token mark is put in for local pages and
// taken out for others, and the stage mark is added once. Each request is handed to the global
// queue, where the worker call may block, and its callback is run on the main queue. Jobs hold the
// facade strongly until they finish, whereas the snapshot check holds it weakly and stays silent
// if it is gone. The marks are recognised by these prefixes, whatever follows them.
constexpr const char* kTokenMark = "X-AuthToken-Local/";
constexpr const char* kStageMark = "stage-type/";
constexpr const char* kStageMarkWeb = "stage-type/web";

// Neighbouring blanks yield empty words: a text of "a", two blanks and "b" gives "a", "" and "b".
// joinWithBlanks is the exact inverse, so the spacing of the words that are kept survives. An
// empty text gives one empty word.
std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        size_t blank = text.find(' ', start);
        words.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) {
            return words;
        }
        start = blank + 1;
    }
}

std::string joinWithBlanks(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += (i ? " " : "") + words[i];
    }
    return text;
}

std::string urlForLog(const platform::URL& url) {
    return url.host().value_or(std::string()) + url.path();
}

// std::stoll throws for text without a leading number and for values out of range; both end as 0.
int64_t statusOf(const std::string& code) {
    try {
        return std::stoll(code);
    } catch (...) {
        return 0;
    }
}

} // namespace

// A stage mark of any type is left alone, so repeated calls add nothing and an existing other type
// is not overwritten.
std::string ZEVSingleClass::addStageTypeToUserAgentForWKWebView(const std::string& userAgent) const {
    if (userAgent.empty()) {
        return kStageMarkWeb;
    }
    if (userAgent.find(kStageMark) != std::string::npos) {
        return userAgent;
    }
    return userAgent + " " + kStageMarkWeb;
}

// Safe to repeat on its own result, because an old token word is replaced in place instead of a
// second one being added. "App X-AuthToken-Local/old" becomes "App X-AuthToken-Local/new
// stage-type/web" when the worker's token is "new". Without a worker the mark stays with nothing
// after the slash.
std::string ZEVSingleClass::getUserAgent(const std::string& userAgent) {
    std::shared_ptr<WorkerServiceWorker> sw = worker();
    std::string mark = std::string(kTokenMark) + (sw ? sw->GetAuthToken() : std::string());
    std::string text;
    if (userAgent.find(kTokenMark) != std::string::npos) {
        std::vector<std::string> words = splitAtBlanks(userAgent);
        for (std::string& word : words) {
            if (word.find(kTokenMark) != std::string::npos) {
                word = mark;
            }
        }
        text = joinWithBlanks(words);
    } else {
        text = userAgent.empty() ? mark : userAgent + " " + mark;
    }
    return addStageTypeToUserAgentForWKWebView(text);
}

// The agent fits only the page address given here. When a view moves between a local and a remote
// page, the agent must be worked out again, or it keeps the marks of the earlier page.
std::string ZEVSingleClass::userAgentForPage(const std::string& userAgent, const std::string& pageUrl) {
    if (isLocalServiceURL(pageUrl)) {
        return getUserAgent(userAgent);
    }
    // A remote page never sees the local token, not even an older one left in the text.
    std::vector<std::string> kept;
    for (const std::string& word : splitAtBlanks(userAgent)) {
        if (word.find(kTokenMark) == std::string::npos) {
            kept.push_back(word);
        }
    }
    return addStageTypeToUserAgentForWKWebView(userAgent.empty() ? std::string() : joinWithBlanks(kept));
}

void ZEVSingleClass::setCustomUserAgentForWKWebViewConfig(platform::WebViewConfiguration& config,
                                                          const std::string& pageUrl) {
    config.setApplicationNameForUserAgent(userAgentForPage(config.applicationNameForUserAgent(), pageUrl));
}

void ZEVSingleClass::setCustomUserAgentForWKWebView(platform::WebView& webView, const std::string& pageUrl) {
    std::string agent = userAgentForPage(webView.userAgent(), pageUrl);
    // The volatile registration domain only: the text may carry the token, which is never stored.
    platform::Value defaults = platform::Value::dictionary();
    defaults.asDictionary()->setObject(platform::Value(agent), "UserAgent");
    platform::UserDefaults::standard().registerDefaults(defaults);
    webView.setCustomUserAgent(agent);
}

// Both headers are set on the caller's thread before the header text is made, since the text is a
// snapshot of the fields. The worker still reads address, method and body from the shared request
// later, so the caller must leave it unchanged. A null request gets no callback.
void ZEVSingleClass::downLoadResource(const std::shared_ptr<platform::URLRequest>& request, ResponseCompletion block) {
    if (!request) {
        return;
    }
    setAuthTokenForHTTPHeaderField(*request);
    setStageTypeForHTTPHeaderField(*request, "web");
    std::string header = headerJson(*request);
    std::shared_ptr<ZEVSingleClass> self = shared_from_this();
    platform::DispatchQueue::global()->async([self, request, header, block = std::move(block)] {
        // The redirect switch is off here, whereas the downloads that end in a DownloadCompletion
        // through downLoad pass true.
        auto answer = self->workerResourceAnswer(*request, header, false);
        platform::DispatchQueue::main()->async([answer, block] {
            if (block) {
                block(answer);
            }
        });
    });
}

void ZEVSingleClass::downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                               DownloadCompletion callBack) {
    // The lambda takes one answer, which selects the ResponseCompletion overload above; the
    // request therefore gets the stage type "web".
    downLoadResource(request, [callBack = std::move(callBack)](const std::shared_ptr<WorkerApiResponse>& answer) {
        if (!callBack) {
            return;
        }
        if (!answer) {
            // A null answer is reported as status 500 with empty texts, so the callback is still
            // called.
            callBack({}, "", "", 500);
            return;
        }
        callBack(answer->GetBody(), answer->GetHeader(), answer->HeaderGet("content-type"),
                 statusOf(answer->GetCode()));
    });
}

// A null controller, one of another class and a page without a context all give an empty string,
// so callers cannot tell these cases from an empty parameter.
std::string ZEVSingleClass::stageParamForViewController(const std::shared_ptr<platform::ViewController>& controller,
                                                        const std::string& key) {
    auto page = std::dynamic_pointer_cast<ZEVBaseViewController>(controller);
    std::shared_ptr<ZEVContext> context = page ? page->ctx() : nullptr;
    return context ? context->getParam(key) : std::string();
}

bool ZEVSingleClass::isExternalSchemeAllowed(const std::string& scheme) {
    return ZEVRouter::sharedRouter()->isExternalSchemeAllowed(scheme);
}

// The body comes from the parameters alone, and the request's own httpBody is not read. A
// dictionary or array is sent as JSON; anything else, a string included, sends an empty body.
void ZEVSingleClass::sendAPI(const std::shared_ptr<platform::URLRequest>& request, const platform::Value& parameters,
                             SendCompletion callBack) {
    if (!request) {
        return;
    }
    VL_LOG_INFO("sendAPI url:%@", urlForLog(request->url()));
    // Written before the job is queued, so later changes to the parameters do not reach the
    // request.
    std::optional<std::string> json = parameters.isContainer() ? dictionaryToJson(parameters) : std::nullopt;
    std::shared_ptr<ZEVSingleClass> self = shared_from_this();
    platform::DispatchQueue::global()->async([self, request, json, callBack = std::move(callBack)] {
        std::shared_ptr<WorkerServiceWorker> sw = self->worker();
        std::shared_ptr<WorkerRequest> sent =
            WorkerNewRequest(sw, request->url().absoluteString(), request->httpMethod());
        // The local token proves a request comes from the framework: it goes to the local service only.
        if (sw && isLocalServiceURL(request->url())) {
            sent->SetHeader("X-AuthToken-Local", sw->GetAuthToken());
        }
        for (const auto& [name, value] : request->allHTTPHeaderFields()) {
            sent->SetHeader(name, value);
        }
        worker::Bytes body = json ? worker::Bytes(json->begin(), json->end()) : worker::Bytes();
        auto answer = std::make_shared<WorkerApiResponse>(sent->Send(body));
        VL_LOG_INFO("sendAPI code:%@", answer->GetCode());
        platform::DispatchQueue::main()->async([answer, callBack] {
            if (callBack) {
                callBack(answer->GetBody(), answer->GetHeader(), statusOf(answer->GetCode()));
            }
        });
    });
}

// Each part is a dictionary with the keys "FormKey", "FormValue" and "Data". A value that is no
// array is treated like an empty list.
void ZEVSingleClass::upLoadResource(const std::shared_ptr<platform::URLRequest>& request, const platform::Value& parts,
                                    SendCompletion callBack) {
    if (!request) {
        return;
    }
    VL_LOG_INFO("upLoadResource url:%@", urlForLog(request->url()));
    std::shared_ptr<ZEVSingleClass> self = shared_from_this();
    // The copy is taken before the job is queued, so the caller can add or remove parts
    // afterwards.
    platform::Value list = parts.isArray() ? parts.copy() : platform::Value::array();
    platform::DispatchQueue::global()->async([self, request, list, callBack = std::move(callBack)] {
        std::shared_ptr<WorkerRequest> sent =
            WorkerNewRequest(self->worker(), request->url().absoluteString(), request->httpMethod());
        for (const auto& [name, value] : request->allHTTPHeaderFields()) {
            sent->SetHeader(name, value);
        }
        // An empty list sends nothing and answers nothing.
        if (list.count() == 0) {
            return;
        }
        for (size_t i = 0; i < list.count(); ++i) {
            platform::Value part = list[i];
            worker::Error error = sent->WriteFormFile(part["FormKey"].stringValue(), part["FormValue"].stringValue(),
                                                      part["Data"].bytes());
            // A part that cannot be written is logged and the loop goes on, so the form may be
            // sent without it. The callback is not told; it sees only the worker's answer.
            if (error) {
                VL_LOG_INFO("upLoadResource part:%@", error.Message());
            }
        }
        // The body passed here is empty because the content was already put into the request by
        // WriteFormFile.
        auto answer = std::make_shared<WorkerApiResponse>(sent->Send(worker::Bytes()));
        VL_LOG_INFO("upLoadResource code:%@", answer->GetCode());
        platform::DispatchQueue::main()->async([answer, callBack] {
            if (callBack) {
                callBack(answer->GetBody(), answer->GetHeader(), statusOf(answer->GetCode()));
            }
        });
    });
}

// The block gets 1 when the share of white pixels exceeds the proportion, a percentage, or when
// searchEveryPixel has nothing to count; 0 when it does not; and 2 when no snapshot was delivered.
// It is not called when the view is no web view or the system is older than 11, so callers must
// not wait for an answer.
void ZEVSingleClass::contrastScreenshotOnWebview(const std::shared_ptr<platform::View>& view, float proportion,
                                                 std::function<void(int64_t result)> block) {
    std::shared_ptr<platform::WebView> webView = std::dynamic_pointer_cast<platform::WebView>(view);
    if (!webView || !platform::Device::current().isSystemVersionAtLeast("11")) {
        return;
    }
    std::weak_ptr<ZEVSingleClass> weak = weak_from_this();
    webView->takeSnapshot(std::nullopt, [weak, proportion, block = std::move(block)](
                                            std::shared_ptr<const platform::Image> image, const platform::Error&) {
        std::shared_ptr<ZEVSingleClass> self = weak.lock();
        if (!self || !block) {
            return;
        }
        if (!image) {
            block(2);
            return;
        }
        // The snapshot is shrunk first, because searchEveryPixel visits each pixel and a fifth of
        // each side leaves about one twenty-fifth of them.
        block(self->searchEveryPixel(self->scaleImage(image), proportion) ? 1 : 0);
    });
}
