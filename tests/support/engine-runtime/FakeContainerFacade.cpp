/*
 * Plays the app container for runtime tests: setters script the answers, the overridden methods
 * give them and note what was asked, all behind one mutex. Downloads touch no network; the request
 * is recorded, the answer is chosen at that moment, and the callback is queued on the main
 * dispatch queue. JSON parsing and list joining are passed on to VLPlainContainerFacade instead of
 * being scripted.
 */
#include "tests/support/engine-runtime/FakeContainerFacade.h"

#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <cctype>

namespace vltest {

// Feeds isUsePortService_web() only. isUsePortService() reads the separate picture switch set by
// setImagePortService().
void FakeContainerFacade::setUsePortService(bool on) {
    std::lock_guard lock(mutex_);
    usePortService_ = on;
}

void FakeContainerFacade::setToken(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
}

void FakeContainerFacade::setTrustAnswer(bool accept) {
    std::lock_guard lock(mutex_);
    trust_ = accept;
}

void FakeContainerFacade::setWorkerAnswer(WorkerAnswer answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = std::move(answer);
}

// Takes precedence over the default answer for this URL alone. The key is the whole text of the
// URL, so the same address with another query falls back to the default. Setting a URL again
// replaces its answer.
void FakeContainerFacade::setWorkerAnswer(const std::string& url, WorkerAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[url] = std::move(answer);
}

std::vector<FakeContainerFacade::WorkerRequest> FakeContainerFacade::workerRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeContainerFacade::challengeHosts() const {
    std::lock_guard lock(mutex_);
    return challengeHosts_;
}

void FakeContainerFacade::setImagePortService(bool on) {
    std::lock_guard lock(mutex_);
    imagePortService_ = on;
}

void FakeContainerFacade::setImageAnswer(ImageAnswer answer) {
    std::lock_guard lock(mutex_);
    imageAnswer_ = std::move(answer);
}

std::vector<FakeContainerFacade::ImageRequest> FakeContainerFacade::imageRequests() const {
    std::lock_guard lock(mutex_);
    return imageRequests_;
}

bool FakeContainerFacade::isUsePortService() const {
    std::lock_guard lock(mutex_);
    return imagePortService_;
}

// The request is recorded even without a callback. The answer is copied now, so a later
// setImageAnswer() does not alter a download already asked for.
void FakeContainerFacade::downLoadImg(const std::string& url, const std::string& type, ImageCallback callBack) {
    ImageAnswer answer;
    {
        std::lock_guard lock(mutex_);
        imageRequests_.push_back({url, type});
        answer = imageAnswer_;
    }
    if (callBack) {
        platform::DispatchQueue::main()->async([callBack, answer] { callBack(answer.image, answer.statusCode); });
    }
}

bool FakeContainerFacade::isUsePortService_web() {
    std::lock_guard lock(mutex_);
    return usePortService_;
}

void FakeContainerFacade::setStageTypeForHTTPHeaderField(platform::URLRequest& request, const std::string& type) {
    request.setValue(type, "stage-type");
}

// The token is copied out so that the request is changed without holding the mutex.
// "Cache-Control" is set whether or not there is a token.
void FakeContainerFacade::setAuthTokenForHTTPHeaderField(platform::URLRequest& request) {
    std::optional<std::string> token;
    {
        std::lock_guard lock(mutex_);
        token = token_;
    }
    request.setValue(token, "X-AuthToken-Local");
    request.setValue(std::string("no-store"), "Cache-Control");
}

void FakeContainerFacade::downLoadResource(const std::shared_ptr<platform::URLRequest>& request,
                                           DownloadCallback callback) {
    // Must come before the lock below, because it takes the same non-recursive mutex. Running it
    // first also puts the token and cache headers into the recorded request. The request is
    // dereferenced here, so it must not be null.
    setAuthTokenForHTTPHeaderField(*request);
    WorkerAnswer answer;
    {
        std::lock_guard lock(mutex_);
        const std::string url = request->url().absoluteString();
        const auto& body = request->httpBody();
        // Headers and body are copied, so changes the caller makes to the shared request
        // afterwards do not show in workerRequests().
        requests_.push_back(
            {url, request->httpMethod(), request->allHTTPHeaderFields(), std::string(body.begin(), body.end())});
        auto found = answers_.find(url);
        answer = found != answers_.end() ? found->second : defaultAnswer_;
    }
    if (!callback) {
        return;
    }
    // The closure owns both callback and answer, so neither depends on this object when it runs.
    // The scripted body text is handed over as bytes.
    platform::DispatchQueue::main()->async([callback = std::move(callback), answer = std::move(answer)] {
        callback(std::vector<uint8_t>(answer.body.begin(), answer.body.end()), answer.headerText, answer.contentType,
                 answer.statusCode);
    });
}

platform::Value FakeContainerFacade::parseJSONStringToNSDictionary(const platform::Value& value) {
    return VLPlainContainerFacade::parseJSONText(value);
}

platform::Value FakeContainerFacade::stringWithArr(const platform::Value& list) {
    return VLPlainContainerFacade::joinList(list);
}

// The host is noted whether the answer is yes or no; until setTrustAnswer() is called the answer
// is no.
bool FakeContainerFacade::verifyServerCertInfoWithChallenge(const platform::URLAuthenticationChallenge& challenge) {
    std::lock_guard lock(mutex_);
    challengeHosts_.push_back(challenge.host());
    return trust_;
}

void FakeContainerFacade::setCustomGray(std::string text) {
    std::lock_guard lock(mutex_);
    customGray_ = std::move(text);
}

std::vector<bool> FakeContainerFacade::monochromeSwitches() const {
    std::lock_guard lock(mutex_);
    return monochromeSwitches_;
}

std::vector<std::string> FakeContainerFacade::userAgentPages() const {
    std::lock_guard lock(mutex_);
    return userAgentPages_;
}

void FakeContainerFacade::setStageParam(const std::shared_ptr<platform::ViewController>& controller,
                                        const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    stageParams_.push_back({controller, key, value});
}

void FakeContainerFacade::allowExternalScheme(const std::string& scheme) {
    std::lock_guard lock(mutex_);
    externalSchemes_.push_back(scheme);
}

std::string FakeContainerFacade::isCustomGray() const {
    std::lock_guard lock(mutex_);
    return customGray_;
}

// Only noted: isCustomGray() keeps returning the text given to setCustomGray().
void FakeContainerFacade::setIsMonochromatic(bool on) {
    std::lock_guard lock(mutex_);
    monochromeSwitches_.push_back(on);
}

void FakeContainerFacade::setCustomUserAgentForWKWebViewConfig(platform::WebViewConfiguration&,
                                                               const std::string& pageUrl) {
    std::lock_guard lock(mutex_);
    userAgentPages_.push_back(pageUrl);
}

void FakeContainerFacade::downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                                    DownloadCallback callback) {
    // Set before the request is passed on, so that the recorded headers include the stage type.
    setStageTypeForHTTPHeaderField(*request, "web");
    downLoadResource(request, std::move(callback));
}

// Entries are tried in the order they were set and the first match is returned; with no match the
// result is an empty string.
std::string
FakeContainerFacade::stageParamForViewController(const std::shared_ptr<platform::ViewController>& controller,
                                                 const std::string& key) {
    std::lock_guard lock(mutex_);
    for (const StageParam& param : stageParams_) {
        // The null test matters: a weak reference to a destroyed controller locks to null and
        // would otherwise equal a null argument, handing out a dead controller's parameter.
        if (controller && param.controller.lock() == controller && param.key == key) {
            return param.value;
        }
    }
    return std::string();
}

// Both sides are lowered, so an allowed "tel" also admits "TEL". With nothing allowed, each scheme
// is refused.
bool FakeContainerFacade::isExternalSchemeAllowed(const std::string& scheme) {
    auto lower = [](std::string text) {
        // The unsigned char parameter keeps bytes above 127 from reaching std::tolower as negative
        // values, which is undefined.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    std::lock_guard lock(mutex_);
    return std::any_of(externalSchemes_.begin(), externalSchemes_.end(),
                       [&](const std::string& allowed) { return lower(allowed) == lower(scheme); });
}

} // namespace vltest
