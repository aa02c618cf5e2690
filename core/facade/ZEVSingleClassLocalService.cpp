// The facade as the client of the worker's local service: the token and stage-type headers, the pinned
// check of the loopback TLS service, and the downloads routed through the worker in process.
#include "core/facade/ZEVSingleClass.h"

#include "engine/component/image/kit/VLImageKit.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JsonString.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/network/URLAuthenticationChallenge.h"
#include "platform/security/Certificate.h"

#include <charconv>

#ifndef ZEV_LOCAL_SERVICE_PIN
// Prepares requests for the worker's local service, carries downloads out through the worker in
// process, and decides whether the loopback TLS service is accepted. A download sets its headers
// on the request, turns them into JSON text, lets the worker answer on the global queue and then
// hands body, header, content type and status to the callback. The image kit shares the same
// header and certificate code through two hooks. The only state kept in this code is the pin
// override, which is guarded by a mutex. A build can supply its own pin by defining this macro
// beforehand.
#define ZEV_LOCAL_SERVICE_PIN ""
#endif

namespace {

constexpr const char* kLocalServiceHost = "127.0.0.1";

// A function-local static is made on first use and its initialisation is thread-safe, so the lock
// works even when it is needed during static start-up.
std::mutex& pinMutex() {
    static std::mutex mutex;
    return mutex;
}

// The reference leads to shared state, so hold pinMutex for as long as it is used.
std::optional<std::string>& pinOverride() {
    static std::optional<std::string> pin;
    return pin;
}

// Host and path of a URL for the log: never its query, fragment or body.
std::string logForm(const platform::URL& url) {
    return url.host().value_or(std::string()) + url.path();
}

// Reads the leading digits only: "404" gives 404 and "200 OK" gives 200. Text that does not start
// with a number, or a number too large for the type, leaves the 0.
int64_t statusOf(const std::string& code) {
    int64_t status = 0;
    std::from_chars(code.data(), code.data() + code.size(), status);
    return status;
}

} // namespace

// The text must be made after the last header is set, since later changes to the request do not
// reach it. A single field Accept with the value a/b gives an opening brace, an indented line
// "Accept" : "a/b" and a closing brace.
std::string ZEVSingleClass::headerJson(const platform::URLRequest& request) {
    // Written straight from the fields, every download: the platform's pretty form of a dictionary of
    // them, which needs no dictionary made first. Field names are unique, so each is one entry.
    const std::vector<platform::HTTPHeaderFields::Field>& fields = request.allHTTPHeaderFields();
    if (fields.empty()) {
        return "{\n\n}";
    }
    const platform::JsonStringOptions form; // "/" unescaped
    std::string text = "{";
    for (const auto& [name, value] : fields) {
        // The text starts as one brace, so a length above 1 means an entry is already there and
        // needs a comma after it.
        if (text.size() > 1) {
            text += ',';
        }
        text += "\n  ";
        platform::appendJsonString(text, name, form);
        text += " : ";
        platform::appendJsonString(text, value, form);
    }
    text += "\n}";
    return text;
}

// A "PostBody" header takes the place of the request's own body and is percent-decoded first; one
// that cannot be decoded gives an empty body. Without a worker the result is a default-made
// answer, so the returned pointer is not null.
std::shared_ptr<WorkerApiResponse> ZEVSingleClass::workerResourceAnswer(const platform::URLRequest& request,
                                                                        const std::string& header,
                                                                        bool redirectSwitch) {
    std::string body;
    if (std::optional<std::string> postBody = request.valueForHTTPHeaderField("PostBody")) {
        body = URLDecodedString(*postBody).value_or(std::string());
    } else {
        const std::vector<uint8_t>& bytes = request.httpBody();
        body.assign(bytes.begin(), bytes.end());
    }
    std::shared_ptr<WorkerServiceWorker> sw = worker();
    return std::make_shared<WorkerApiResponse>(
        sw ? WorkerResourceApi(*sw, request.url().absoluteString(), request.httpMethod(), body, header, redirectSwitch)
           : WorkerApiResponse{});
}

bool ZEVSingleClass::isLocalServiceURL(const std::string& text) {
    std::optional<platform::URL> url = platform::URL::make(text);
    return url && isLocalServiceURL(*url);
}

bool ZEVSingleClass::isLocalServiceURL(const platform::URL& url) {
    std::string scheme = url.scheme();
    for (char& c : scheme) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative char
        // values.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    bool known = scheme == "http" || scheme == "https" || scheme == "zevhttp" || scheme == "zevhttps";
    return known && url.host() == std::optional<std::string>(kLocalServiceHost);
}

void ZEVSingleClass::setAuthTokenForHTTPHeaderField(platform::URLRequest& request) {
    // The local token proves a request comes from the framework: it goes only to the local service,
    // never to another host.
    std::shared_ptr<WorkerServiceWorker> sw = worker();
    // An empty token is treated like no worker or a foreign host: setValue gets nullopt instead of
    // an empty text. "Cache-Control" is set for every host.
    std::string token = sw && isLocalServiceURL(request.url()) ? sw->GetAuthToken() : std::string();
    request.setValue(token.empty() ? std::nullopt : std::optional<std::string>(token), "X-AuthToken-Local");
    request.setValue(std::string("no-store"), "Cache-Control");
}

void ZEVSingleClass::setStageTypeForHTTPHeaderField(platform::URLRequest& request, const std::string& type) {
    request.setValue(type, "stage-type");
}

// Without a certificate or a pinned modulus the answer is false. The modulus is compared as text,
// so the pin has to be written exactly as rsaModulusHex writes it, letter case included.
bool ZEVSingleClass::verifyServerCertInfoWithChallenge(const platform::URLAuthenticationChallenge& challenge) {
    bool pass = false;
    const std::shared_ptr<platform::ServerTrust>& trust = challenge.serverTrust();
    std::string pinned = pinnedModulus();
    if (trust && trust->certificateCount() > 0 && !pinned.empty()) {
        std::shared_ptr<platform::Certificate> leaf = trust->leaf();
        // The match of subject and key is the whole decision; the chain is not evaluated.
        pass = leaf && leaf->subjectSummary() == kLocalServiceHost && leaf->rsaModulusHex() == pinned;
    }
    VL_LOG_INFO(pass ? "verifyServerCertInfoWithChallenge ===>pass!" : "verifyServerCertInfoWithChallenge ===>fail!");
    return pass;
}

platform::URLAuthenticationChallenge::Disposition
ZEVSingleClass::imageServerTrustDisposition(const platform::URLAuthenticationChallenge& challenge) {
    using Disposition = platform::URLAuthenticationChallenge::Disposition;
    // Other kinds of challenge and other hosts are left to the system, so the pin has no effect on
    // ordinary image servers.
    if (challenge.authenticationMethod() != platform::URLAuthenticationChallenge::kServerTrustMethod ||
        challenge.host() != kLocalServiceHost) {
        return Disposition::PerformDefaultHandling;
    }
    // A failed pinned check goes to default handling, which rejects what the system does not trust.
    return verifyServerCertInfoWithChallenge(challenge) ? Disposition::UseCredential
                                                        : Disposition::PerformDefaultHandling;
}

void ZEVSingleClass::prepareImageRequest(platform::URLRequest& request) {
    setAuthTokenForHTTPHeaderField(request);
    setStageTypeForHTTPHeaderField(request, consumeIsWebPage() ? "web" : "vell");
}

// The hooks capture nothing and look the facade up at each call, so they hold no instance of their
// own.
void ZEVSingleClass::installImageKitClient() {
    VLImageKit::setRequestPreparation(
        [](platform::URLRequest& request) { ZEVSingleClass::getInstance()->prepareImageRequest(request); });
    VLImageKit::setServerTrustHandler([](const platform::URLAuthenticationChallenge& challenge) {
        return ZEVSingleClass::getInstance()->imageServerTrustDisposition(challenge);
    });
}

std::optional<std::string> ZEVSingleClass::URLDecodedString(const std::string& text) const {
    return platform::percentDecodeUTF8(text);
}

// The callback comes later on the main queue in both outcomes. A text that is no URL reports a
// null image with status 0; a body that cannot be decoded reports a null image with the status the
// worker gave.
void ZEVSingleClass::downLoadImg(const std::string& url, const std::string& type, ImageCompletion callBack) {
    std::optional<platform::URL> parsed = platform::URL::make(url);
    if (!parsed) {
        VL_LOG_INFO("downLoadImg: not a URL");
        if (callBack) {
            platform::DispatchQueue::main()->async([callBack] { callBack(nullptr, 0); });
        }
        return;
    }
    std::shared_ptr<platform::URLRequest> request = platform::URLRequest::make(*parsed);
    setStageTypeForHTTPHeaderField(*request, type);
    std::weak_ptr<ZEVSingleClass> weak = weak_from_this();
    // The four parameters of the lambda select the DownloadCompletion overload; the other
    // downLoadResource takes a single answer and sets the stage type itself.
    downLoadResource(
        request, [weak, callBack](const Bytes& body, const std::string&, const std::string&, int64_t statusCode) {
            std::shared_ptr<ZEVSingleClass> self = weak.lock();
            std::shared_ptr<const platform::Image> image = self ? self->decodeGifImageByData(body) : nullptr;
            if (callBack) {
                callBack(std::move(image), statusCode);
            }
        });
}

void ZEVSingleClass::downLoadResource(const std::shared_ptr<platform::URLRequest>& request,
                                      DownloadCompletion callBack) {
    downLoad(request, std::move(callBack), true);
}

void ZEVSingleClass::asyncDownLoadResource(const std::shared_ptr<platform::URLRequest>& request,
                                           DownloadCompletion callBack) {
    downLoad(request, std::move(callBack), false);
}

// A null request ends here without a callback. The job shares the request object with the caller
// and sets the token on it from the global queue, so the caller must not touch the request after
// this call. The facade must be owned by a shared_ptr, and the job keeps it alive until the worker
// has answered.
void ZEVSingleClass::downLoad(std::shared_ptr<platform::URLRequest> request, DownloadCompletion callBack, bool onMain) {
    if (!request) {
        return;
    }
    if (VLLog::passes(VLLogFlagInfo)) {
        VL_LOG_INFO("downLoadResource %@", logForm(request->url()));
    }
    std::shared_ptr<ZEVSingleClass> self = shared_from_this();
    platform::DispatchQueue::global()->async([self, request, callBack = std::move(callBack), onMain] {
        self->setAuthTokenForHTTPHeaderField(*request);
        // The token is set just before, so that the header text contains it.
        auto answer = self->workerResourceAnswer(*request, headerJson(*request), true);
        // Without a callback the request has still been carried out; only its answer is dropped.
        if (!callBack) {
            return;
        }
        // The answer is read here, where it was made, so that the main thread only hands it on.
        answer->GetBody();
        auto deliver = [answer, header = answer->GetHeader(), contentType = answer->HeaderGet("content-type"),
                        status = statusOf(answer->GetCode()),
                        callBack] { callBack(answer->GetBody(), header, contentType, status); };
        if (onMain) {
            platform::DispatchQueue::main()->async(std::move(deliver));
        } else {
            // For asyncDownLoadResource the callback runs right here on the global queue, so it
            // must not touch the user interface.
            deliver();
        }
    });
}

// An override wins over the build's pin even when it holds an empty text, which the certificate
// check then refuses. Passing nullopt to the setter brings the build's pin back. The result is a
// copy, so it can be used after the lock is gone.
std::string ZEVSingleClass::pinnedModulus() {
    std::lock_guard lock(pinMutex());
    return pinOverride().value_or(ZEV_LOCAL_SERVICE_PIN);
}

void ZEVSingleClass::setPinnedModulusForTesting(std::optional<std::string> modulus) {
    std::lock_guard lock(pinMutex());
    pinOverride() = std::move(modulus);
}
