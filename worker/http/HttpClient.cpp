/*
 * Runs HTTP exchanges over libcurl, with a new easy handle for each hop. Do copies the transport,
 * jar and time-out under the lock, calls sendOnce, and derives the next request from a redirect
 * answer until a final answer or an error. During a transfer, curl's callbacks fill a Capture on
 * sendOnce's stack, and the body is either buffered there or streamed to the request's sink.
 * Failures become errors that wrap shared sentinels, which classifyNetError recognises later.
 */
#include "worker/http/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <openssl/x509_vfy.h>

#include "worker/base/Format.h"
#include "worker/base/Text.h"
#include "worker/base/UrlRef.h"
#include "worker/http/Cookie.h"
#include "worker/http/CookieJar.h"

namespace worker {
namespace {

// Also removes the CR LF that curl leaves at the end of a header line.
std::string trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

// "GET" -> "Get": the operation word of a sending error.
std::string operationOf(const std::string& method) {
    std::string op = method.empty() ? "Get" : method;
    for (size_t i = 1; i < op.size(); ++i) {
        op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
    }
    return op;
}

// Other 3xx codes, such as 304, are not followed and reach the caller as ordinary answers.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one exchange, shared by curl's two callbacks. curl holds a raw pointer to it, so it
// must live until the transfer ends.
struct Capture {
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status = 0;
    // The request's body sink, and whether redirect answers are followed (their bodies are dropped).
    const HttpRequest* request = nullptr;
    bool follow = false;
    // Bytes passed to the sink so far, which is also the offset of the next chunk; zero means that
    // head may still need filling.
    std::uint64_t sunk = 0;
    HttpResponse head;
};

// curl calls this for each complete header line. "HTTP/1.1 404 Not Found" gives the status line
// "404 Not Found" and status 404, since atoi stops at the space.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* capture = static_cast<Capture*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: the headers of an earlier answer in a redirect chain are dropped.
        capture->headers.clear();
        size_t space = line.find(' ');
        capture->statusLine = space == std::string_view::npos ? std::string() : trim(line.substr(space + 1));
        capture->status = std::atoi(capture->statusLine.c_str());
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        capture->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

// Without a sink the body is collected in memory. With one, the chunks are handed on and body
// stays empty.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* capture = static_cast<Capture*>(user);
    const HttpRequest* request = capture->request;
    if (request == nullptr || !request->bodySink) {
        capture->body.append(data, size * count);
        return size * count;
    }
    // Claims the bytes without delivering them, so the sink does not receive a redirect page ahead
    // of the final answer.
    if (capture->follow && isRedirect(capture->status)) {
        return size * count;
    }
    // The headers are complete when the body starts, so the head is copied once, with the first
    // data. Its URL is that of the current hop.
    if (capture->sunk == 0) {
        capture->head.status = capture->status;
        capture->head.statusLine = capture->statusLine;
        capture->head.headers = capture->headers;
        capture->head.url = request->url;
    }
    std::uint64_t offset = capture->sunk;
    // Chunks of 100 and 50 bytes reach the sink with offsets 0 and 100.
    capture->sunk += size * count;
    // A short count makes curl end the exchange with a write error.
    return request->bodySink(capture->head, offset, std::string_view(data, size * count)) ? size * count : 0;
}

// Selects the verification results that mean no trusted issuer was found. Others, such as an
// expired certificate, return false and keep OpenSSL's own text.
bool isUnknownAuthority(long verify) {
    switch (verify) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return true;
    default:
        return false;
    }
}

// Must run before the handle is cleaned up, because it still queries it. detail must not be null,
// as its first character is read; limit serves only the message.
Error failureOf(CURL* easy, CURLcode rc, const char* detail, std::chrono::milliseconds limit) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        // Wrapping the sentinel is what lets classifyNetError answer Timeout, whatever the text
        // says.
        return Error::Wrap(Format("Client.Timeout exceeded (%d ms)", static_cast<int64_t>(limit.count())),
                           ErrTimeout());
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = X509_V_OK;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        if (isUnknownAuthority(verify)) {
            return Error::Wrap("x509: certificate signed by unknown authority", ErrUnknownAuthority());
        }
        if (verify != X509_V_OK) {
            return Error::New(std::string("x509: ") + X509_verify_cert_error_string(verify));
        }
        // The chain check reported no error here, so curl's own message describes the failure.
        return Error::New(std::string("tls: ") + (*detail ? detail : curl_easy_strerror(rc)));
    }
    case CURLE_TOO_MANY_REDIRECTS:
        return Error::New("stopped after 10 redirects");
    case CURLE_UNSUPPORTED_PROTOCOL: {
        char* url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        std::string_view u = url ? url : "";
        size_t colon = u.find(':');
        return Errorf("unsupported protocol scheme %q", colon == std::string_view::npos ? "" : u.substr(0, colon));
    }
    default:
        return Error::New(*detail ? std::string(detail) : std::string(curl_easy_strerror(rc)));
    }
}

} // namespace

// The first match wins. An absent header and an empty one both give an empty string.
std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) {
            return value;
        }
    }
    return {};
}

// One shared object, built at first use, that wrapped errors are compared with through Is.
const Error& ErrTimeout() {
    static const Error err = Error::New("timeout");
    return err;
}

const Error& ErrUnknownAuthority() {
    static const Error err = Error::New("certificate signed by unknown authority");
    return err;
}

NetFailure classifyNetError(const Error& err) {
    if (err.IsNil()) {
        return NetFailure::None;
    }
    if (err.Is(ErrTimeout())) {
        return NetFailure::Timeout;
    }
    if (err.Is(ErrUnknownAuthority())) {
        return NetFailure::UnknownAuthority;
    }
    return NetFailure::Other;
}

HttpClient::HttpClient(std::chrono::milliseconds timeout, bool followRedirects)
    : transport_(std::make_shared<ssl::HttpTransport>()), timeout_(timeout), follow_(followRedirects) {}

// A null argument installs a fresh default transport, so transport_ is not left null and Do can
// dereference it unchecked.
void HttpClient::setTransport(std::shared_ptr<ssl::HttpTransport> transport) {
    std::lock_guard lock(mutex_);
    transport_ = transport ? std::move(transport) : std::make_shared<ssl::HttpTransport>();
}

std::shared_ptr<ssl::HttpTransport> HttpClient::transport() const {
    std::lock_guard lock(mutex_);
    return transport_;
}

void HttpClient::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    timeout_ = timeout;
}

// With a null jar, no stored cookies are sent and received ones are not kept.
void HttpClient::setCookieJar(std::shared_ptr<CookieJar> jar) {
    std::lock_guard lock(mutex_);
    jar_ = std::move(jar);
}

std::chrono::milliseconds HttpClient::timeout() const {
    std::lock_guard lock(mutex_);
    return timeout_;
}

namespace {

// One exchange without following redirects; the jar's cookies go out and the answer's are kept.
Result<HttpResponse> sendOnce(const HttpRequest& request, ssl::HttpTransport& transport, CookieJar* jar,
                              std::chrono::milliseconds limit, std::chrono::milliseconds reported, bool follow) {
    Result<HttpResponse> r;
    // The owning pointers release the handle and the header list on each return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    std::shared_ptr<const ssl::HttpTransport::TlsSnapshot> hold;
    if (!easy) {
        r.err = Errorf("%s %q: cannot create a request", operationOf(request.method), request.url);
        return r;
    }
    CURL* h = easy.get();
    transport.prepare(h, hold);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Set after prepare, so these limits apply whatever it configured. Another scheme fails with
    // the unsupported protocol error that failureOf words.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The conditional yields a temporary string whose life the reference extends to the end of the
    // function, so c_str() below stays valid during the transfer.
    const std::string& method = request.method.empty() ? std::string("GET") : request.method;
    if (method == "HEAD") {
        // Without this, curl would wait for a body that an answer to HEAD does not carry.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !request.body.empty()) {
        // curl does not copy the body, so the request must outlive the transfer. The explicit size
        // allows zero bytes inside it.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (method != "POST") {
            // The POST options still carry the body; only the method word changes, for example to
            // PUT.
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }
    bool hasAccept = false;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        hasAccept = hasAccept || equalsIgnoreCase(name, "Accept");
        hasExpect = hasExpect || equalsIgnoreCase(name, "Expect");
        // "Name;" is curl's form for a header with an empty value; "Name:" would suppress the
        // header instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // The append returns the head of the list, so ownership is released for the call and taken
        // back with the result.
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    if (jar) {
        // Read anew for each hop, so a cookie set by an earlier redirect answer is included.
        std::string cookies = jar->CookieHeader(request.url);
        if (!cookies.empty()) {
            headers.reset(curl_slist_append(headers.release(), ("Cookie: " + cookies).c_str()));
        }
    }
    // Only the headers the caller set go out: no "Accept: */*" or "Expect: 100-continue" of curl's own.
    if (!hasAccept) {
        headers.reset(curl_slist_append(headers.release(), "Accept:"));
    }
    if (!hasExpect) {
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // curl takes 0 as no time-out, which is why Do never passes 0 for a limit that has run out.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    Capture capture;
    capture.request = &request;
    capture.follow = follow;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &capture);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &capture);
    // Starts empty so that failureOf can tell whether curl wrote a message.
    char detail[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

    CURLcode rc;
    {
        // The inner scope ends the slot's life right after the transfer, before the answer is
        // processed.
        ssl::HttpTransport::HostSlot slot = transport.acquireHost(request.url);
        rc = curl_easy_perform(h);
    }
    if (rc != CURLE_OK) {
        // The message names the full limit, not what was left: with 5000 ms allowed and 1200 left
        // for this hop, it says 5000.
        r.err = Errorf("%s %q: %w", operationOf(method), request.url, failureOf(h, rc, detail, reported));
        return r;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    r.value.status = static_cast<int>(status);
    r.value.statusLine = std::move(capture.statusLine);
    r.value.headers = std::move(capture.headers);
    r.value.body = std::move(capture.body);
    // The effective URL belongs to the handle, so it is copied before the handle is cleaned up.
    r.value.url = effective ? effective : request.url;
    if (jar) {
        // Runs for redirect answers too, before Do starts the next hop.
        jar->SetCookies(r.value.url, readSetCookies(r.value.headers));
    }
    return r;
}

// Keeps the port and any user part, and compares by exact text: "h" and "h:80" count as different
// hosts.
std::string hostOf(const std::string& url) {
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

Result<HttpResponse> HttpClient::Do(const HttpRequest& request) const {
    std::shared_ptr<ssl::HttpTransport> transport;
    std::shared_ptr<CookieJar> jar;
    std::chrono::milliseconds limit;
    {
        std::lock_guard lock(mutex_);
        transport = transport_; // kept for the whole request, even if the client is rebound meanwhile
        jar = jar_;
        // The request's own time-out wins even when it is zero, which then means no limit.
        limit = request.timeout.value_or(timeout_);
    }
    // Redirects are followed here rather than inside curl, so every answer's cookies reach the jar
    // and each hop sends the cookies of its own URL. The time-out covers all hops together.
    auto start = std::chrono::steady_clock::now();
    // The hops edit this copy, and the caller's request stays unchanged.
    HttpRequest current = request;
    // Ten redirects may be followed, which makes eleven exchanges; if the eleventh answer is again
    // a redirect with a Location, the request fails.
    for (int followed = 0;; ++followed) {
        std::chrono::milliseconds remaining = limit;
        if (limit.count() > 0) {
            auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            // With a limit of 3000 ms and 3200 spent, 1 ms is passed on, so the next hop times out
            // instead of running without a limit.
            remaining = std::max(limit - spent, std::chrono::milliseconds(1));
        }
        Result<HttpResponse> r = sendOnce(current, *transport, jar.get(), remaining, limit, follow_);
        if (!r.ok() || !follow_ || !isRedirect(r.value.status)) {
            return r;
        }
        std::string location = r.value.header("Location");
        // A redirect without a target cannot be followed, so it is returned as the answer.
        if (location.empty()) {
            return r;
        }
        const std::string method = current.method.empty() ? std::string("GET") : current.method;
        if (followed == 10) {
            return {{},
                    Errorf("%s %q: %w", operationOf(method), current.url, Error::New("stopped after 10 redirects"))};
        }
        // Location may be relative, so it is resolved against the URL of the current hop, not the
        // first one.
        std::string next = ResolveReference(current.url, location);
        // The headers are removed from the working copy, so they stay off even if a later hop
        // returns to the first host. The jar's cookies are chosen separately in sendOnce.
        if (hostOf(next) != hostOf(current.url)) {
            // Credentials and cookies set by the caller stay with the host they were meant for.
            std::erase_if(current.headers, [](const auto& h) {
                return equalsIgnoreCase(h.first, "Authorization") || equalsIgnoreCase(h.first, "Www-Authenticate") ||
                       equalsIgnoreCase(h.first, "Cookie") || equalsIgnoreCase(h.first, "Cookie2");
            });
        }
        int status = r.value.status;
        // A POST answered with 303 goes on as a GET without body, so the headers describing the
        // body go too. 307 and 308 repeat the method and body, and HEAD stays HEAD.
        if ((status == 301 || status == 302 || status == 303) && method != "GET" && method != "HEAD") {
            current.method = "GET";
            current.body.clear();
            std::erase_if(current.headers, [](const auto& h) {
                return equalsIgnoreCase(h.first, "Content-Type") || equalsIgnoreCase(h.first, "Content-Length");
            });
        }
        // Assigned last, because the host comparison above needs the URL of the hop just finished.
        current.url = next;
    }
}

} // namespace worker
