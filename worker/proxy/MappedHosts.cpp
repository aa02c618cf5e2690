/*
 * Forwards page requests whose URI begins with a mapped prefix to the remote URL behind that
 * prefix, and turns the answer into one for the page. mappedHostsStep tells whether a request is
 * mapped and hands it, with the gathered settings, to processMappedHosts. That works in a fixed
 * order: choose key and cipher, rebuild headers, encrypt, add the session token, send, unpack,
 * decrypt, rewrite, answer. A body is encrypted by the host application's encryptor or by the
 * transport cipher, never by both. The proxy's shared fields are read once under its lock, before
 * anything is sent.
 */
#include "worker/proxy/MappedHosts.h"

#include <map>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>
#include <strings.h>

#include "worker/base/Codec.h"
#include "worker/base/Gzip.h"
#include "worker/base/UrlRef.h"
#include "worker/env/Environ.h"
#include "worker/http/Cookie.h"
#include "worker/http/Delegation.h"
#include "worker/http/HostMap.h"
#include "worker/http/Traffic.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/proxy/Proxy.h"
#include "worker/registry/Registry.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"
#include "worker/transport/TransportCipher.h"
#include "worker/transport/WorkingKeys.h"

namespace worker {

namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// HTTP header names are case-insensitive, so they are compared this way throughout.
bool sameName(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

// The parts of the target URL the forwarding needs, split as written.
struct Target {
    std::string scheme;
    std::string host; // with the port when the URL names one
    std::string path;
    bool ok = false;
};

Target splitTarget(const std::string& url) {
    Target t;
    size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0) {
        return t;
    }
    t.scheme = url.substr(0, sep);
    size_t start = sep + 3;
    size_t end = url.find_first_of("/?#", start);
    t.host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // When a query or fragment follows the host directly, there is no path and it stays empty.
    if (end != std::string::npos && url[end] == '/') {
        size_t stop = url.find_first_of("?#", end);
        t.path = url.substr(end, stop == std::string::npos ? std::string::npos : stop - end);
    }
    t.ok = !t.host.empty() && t.host.find_first_of(" \t\r\n") == std::string::npos;
    return t;
}

// The page's request URI: its escaped path, then "?" and the raw query when there is one.
std::string requestUri(const httplib::Request& req) {
    // httplib has already decoded req.path, so it is escaped again; the query is taken from the
    // raw target and keeps its original escaping.
    std::string uri = EscapePath(req.path);
    size_t q = req.target.find('?');
    if (q != std::string::npos) {
        uri += req.target.substr(q);
    }
    return uri;
}

// The local token is for the local proxy alone: its "X-AuthToken-Local/<token>" words leave the
// user agent before the request goes to another server.
std::string withoutLocalToken(const std::string& userAgent) {
    // "A X-AuthToken-Local/t B" becomes "A B". A user agent made of that word alone comes out
    // empty, and the caller then drops the header.
    std::string out;
    size_t start = 0;
    while (start <= userAgent.size()) {
        size_t blank = userAgent.find(' ', start);
        std::string word = userAgent.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        if (!word.starts_with("X-AuthToken-Local/")) {
            out += out.empty() ? word : " " + word;
        }
        if (blank == std::string::npos) {
            break;
        }
        start = blank + 1;
    }
    return out;
}

// Page headers that never go out: hop-by-hop ones and those the sender sets itself, the server's
// own view of the connection, the local token and the device profile.
bool withheld(const std::string& name) {
    for (const char* n : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "X-Wap-Profile",
                          "X-AuthToken-Local", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
        if (sameName(name, n)) {
            return true;
        }
    }
    return false;
}

// Removes every header of that name, however it is spelled, then appends the new one, so exactly
// one remains.
void setHeader(HeaderList& headers, const std::string& name, const std::string& value) {
    std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name.c_str()); });
    headers.emplace_back(name, value);
}

// httplib keeps headers in a multimap, where emplace alone would add a second value beside an
// existing one; hence the erase first.
void setAnswerHeader(httplib::Response& res, const std::string& name, const std::string& value) {
    res.headers.erase(name);
    res.headers.emplace(name, value);
}

// Header names (canonical, sorted) to the arrays of their values, the form the host
// application's envelope encryption takes.
nlohmann::ordered_json headerObject(const HeaderList& headers) {
    // Different spellings of one name fall together under the canonical key, and their values keep
    // the order in which they arrived.
    std::map<std::string, std::vector<std::string>> byName;
    for (const auto& [name, value] : headers) {
        byName[canonicalHeaderKey(name)].push_back(value);
    }
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, values] : byName) {
        object[name] = values;
    }
    return object;
}

std::string envelope(const std::string& url, const HeaderList& headers, const std::string& body) {
    nlohmann::ordered_json doc;
    doc["Url"] = url;
    doc["Header"] = headerObject(headers);
    doc["Body"] = body;
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw on them.
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A string is given without its quotes; any other value keeps its JSON text, so the number 5
// becomes "5".
std::string jsonText(const JsonValue& value) {
    return value.isString() ? value.getString() : std::string(value.raw());
}

std::string unixMillis() {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count());
}

// The outgoing request as it goes out; credentials are masked and the body is shown by length.
void dumpRequest(const HttpRequest& out, const Target& target) {
    SW_TRACE("---- Host Map HTTP Request Dump START ----");
    std::string uri = out.url.substr(target.scheme.size() + 3 + target.host.size());
    SW_TRACE(out.method + " " + (uri.empty() ? "/" : uri) + " HTTP/1.1\r\nHost: " + target.host + "\r\n" +
             dumpHeaders(out.headers, {"Authorization", "Cookie"}) + "\r\n[body: " + std::to_string(out.body.size()) +
             " bytes]");
    SW_TRACE("---- Host Map HTTP Request Dump END ----");
}

void dumpResponse(const HttpResponse& answer, const std::string& targetUrl, size_t bodyLength) {
    SW_TRACE("---- Host Map HTTP Response Dump START ----");
    SW_TRACE(targetUrl);
    SW_TRACE("HTTP/1.1 " + answer.statusLine + "\r\n" + dumpHeaders(answer.headers, {"Set-Cookie"}));
    SW_TRACE("---- Host Map HTTP Response Dump END ----");
    SW_TRACE("PROXY: Response body length: " + std::to_string(bodyLength));
}

// The answer to a request that could not be sent.
void sendFailure(const httplib::Request& req, httplib::Response& res, PointRecord& point, const std::string& uri,
                 const Error& err) {
    SW_ERROR("HOSTMAP ERROR: Cannot request specified URL: " + uri + " Error: " + err.Message());
    std::string type = mediaType(req.path);
    if (!type.empty()) {
        setAnswerHeader(res, "Content-Type", type);
    }
    // A timeout becomes 504, an unknown certificate authority 524 and any other failure 523. The
    // same code goes into the point as text.
    switch (classifyNetError(err)) {
    case NetFailure::Timeout:
        SW_ERROR("HOSTMAP: request timed out:", err.Message());
        res.status = 504;
        break;
    case NetFailure::UnknownAuthority:
        res.status = 524;
        break;
    default:
        SW_ERROR("net error: ", err.Message());
        res.status = 523;
        break;
    }
    point["code"] = std::to_string(res.status);
    std::string text = handleError(err.Message());
    // A request for an index.html gets a whole error page with the text in place of the first
    // "errorMessage"; if the page lacks that marker it is served unchanged. Other requests get the
    // bare text.
    if (req.path.find("/index.html") != std::string::npos) {
        std::string page = errorHtmlPage();
        size_t at = page.find("errorMessage");
        if (at != std::string::npos) {
            page.replace(at, std::string("errorMessage").size(), text);
        }
        res.body = std::move(page);
    } else {
        res.body = std::move(text);
    }
}

// Holds its own reference to the encryptor, so the object outlives a replacement in the proxy
// during the request. Type 3 means the encryptor is given a JSON document of URL, headers and
// body; with other types it is given the body alone.
struct HostEncryption {
    std::shared_ptr<CustomEncryptioner> encryptor;
    int type = 0;
    bool envelopeMode() const { return type == 3; }
};

// The host application's encryption of the outgoing body; sets headers in envelope mode.
std::string customEncrypt(const HostEncryption& host, HttpRequest& out, const std::string& plain,
                          const std::string& wrapped) {
    SW_TRACE("HOSTMAP: Call bank internal custom encryption.");
    if (!host.envelopeMode()) {
        // The wrapped key travels in front of the cipher text: key "K" and cipher text "C" give
        // "K|C|". No key is awaited for this kind of encryption, so the first part is empty when
        // the proxy holds none for the prefix.
        return wrapped + "|" + ByteToStr(host.encryptor->Encryption(StrToByte(plain))) + "|";
    }
    // The envelope is built from out as it stands, so the URL and the page's headers must already
    // be in place.
    Bytes result = host.encryptor->Encryption(StrToByte(envelope(out.url, out.headers, plain)));
    JsonDocument doc = JsonDocument::parse(ByteToStr(result));
    // The encryptor's headers replace those of the same name; headers it does not mention stay as
    // they were.
    for (const auto& [name, value] : doc.find({"Header"}).members()) {
        if (value.isArray()) {
            // The old values go once, before the loop. Calling setHeader for each element would
            // leave only the last one, and an empty array removes the header altogether.
            std::erase_if(out.headers, [&key = name](const auto& h) { return sameName(h.first, key.c_str()); });
            for (const JsonValue& element : value.elements()) {
                out.headers.emplace_back(name, jsonText(element));
            }
        } else {
            setHeader(out.headers, name, jsonText(value));
        }
    }
    // The result carries the encrypted body: only its size is logged.
    SW_INFO("Get Data:", std::to_string(result.size()) + " bytes");
    Result<Bytes> body = Base64StdDecode(doc.getString({"Body"}));
    if (!body.ok()) {
        SW_ERROR("BASE64:Decode failed: " + body.err.Message());
    }
    SW_INFO("ENCRYPT BODY:", std::to_string(body.value.size()) + " bytes");
    return ByteToStr(body.value);
}

std::string customDecrypt(const HostEncryption& host, const HttpResponse& answer, const std::string& targetUrl,
                          const std::string& body) {
    SW_TRACE("HOSTMAP: Call bank internal custom decrtption.");
    if (host.envelopeMode()) {
        // The body is put in as base64, so binary content survives the JSON text. Unlike the
        // encryption result, what comes back is not parsed: it is the body itself.
        return ByteToStr(
            host.encryptor->Decryption(StrToByte(envelope(targetUrl, answer.headers, Base64StdEncode(body)))));
    }
    // Outside envelope mode the server marks the answers to be decrypted with "2"; one without
    // that mark is passed on as it came.
    if (answer.header("X-Norbit-CUSENCRYPTED") == "2") {
        return ByteToStr(host.encryptor->Decryption(StrToByte(body)));
    }
    return body;
}

// Answer headers the proxy sets itself or that belong to the server's connection alone.
bool ownAnswerHeader(const std::string& name) {
    // The body is unpacked, decrypted and passed through injection here, so the server's length
    // and encoding no longer describe it.
    for (const char* n : {"Content-Length", "Content-Encoding", "Transfer-Encoding", "Connection", "Keep-Alive"}) {
        if (sameName(name, n)) {
            return true;
        }
    }
    return false;
}

// The entry of the longest prefix the request URI begins with; null when none does.
const std::pair<const std::string, HostsMapEntry>* longestMappedPrefix(const std::map<std::string, HostsMapEntry>& map,
                                                                       const std::string& uri) {
    const std::pair<const std::string, HostsMapEntry>* best = nullptr;
    for (const auto& entry : map) {
        // With "/a" and "/a/b" mapped, "/a/b/c" takes "/a/b". The comparison is by characters, not
        // path segments. The result points into map and is valid only as long as that entry
        // exists.
        if (uri.starts_with(entry.first) && (best == nullptr || entry.first.size() > best->first.size())) {
            best = &entry;
        }
    }
    return best;
}

} // namespace

// Each source is optional: an expired worker leaves all settings at their defaults, and a missing
// token, registry or environment leaves just its own.
MappedHostsSettings mappedHostsSettings(Proxy& proxy) {
    MappedHostsSettings s;
    std::shared_ptr<ServiceWorker> sw = proxy.sw.lock();
    if (!sw) {
        return s;
    }
    // The tables come only from a Central; with any other kind of object here they keep their
    // defaults.
    if (auto central = std::dynamic_pointer_cast<Central>(sw->central())) {
        s.tables = central->tables();
    }
    if (auto token = sw->authtoken()) {
        s.sessionToken = token->Text();
    }
    if (auto registry = sw->registry()) {
        s.gmhmacVersion = registry->gmhmac_version;
        s.isHmacClosed = registry->isHmacClosed;
    }
    auto env = sw->environ();
    s.portService = env && env->GetEnv("usePortService") == "true";
    return s;
}

std::function<bool(httplib::Request&, httplib::Response&, PointRecord&)> mappedHostsStep(Proxy& proxy) {
    // The returned function keeps this bare pointer, so the proxy must outlive it.
    Proxy* p = &proxy;
    return [p](httplib::Request& req, httplib::Response& res, PointRecord& point) {
        // Most page requests name no mapped prefix: they are told apart on the installed tables,
        // and only a forwarded request gathers the settings.
        std::shared_ptr<ServiceWorker> sw = p->sw.lock();
        auto central = sw ? std::dynamic_pointer_cast<Central>(sw->central()) : nullptr;
        // The entry found here is only compared with null. processMappedHosts searches again in
        // the settings it is given, since the tables may have been replaced in between.
        if (!central || longestMappedPrefix(central->sharedTables()->hostsMap, requestUri(req)) == nullptr) {
            return false;
        }
        return processMappedHosts(*p, mappedHostsSettings(*p), req, res, point);
    };
}

// Returns false, with res untouched, only when no prefix matches. From then on every path returns
// true with an answer in res, failures included.
bool processMappedHosts(Proxy& proxy, const MappedHostsSettings& s, httplib::Request& req, httplib::Response& res,
                        PointRecord& point) {
    const std::string uri = requestUri(req);
    const auto* matched = longestMappedPrefix(s.tables.hostsMap, uri);
    if (matched == nullptr) {
        return false;
    }
    const std::string& prefix = matched->first;
    const HostsMapEntry& entry = matched->second;

    HostEncryption host;
    bool customOn = false;
    std::string proxyUrl;
    std::string wrapped;
    {
        // Everything needed from the proxy is copied in one go, so the values belong together, and
        // the lock is released before the waits for a key and for the network.
        std::shared_lock lock(proxy.mutex());
        customOn = proxy.customEncryptionStatus && proxy.customEncryption;
        host.encryptor = proxy.customEncryption;
        host.type = proxy.customEncryptionType;
        proxyUrl = proxy.url;
        auto w = proxy.commKeysEncrypted.find(prefix);
        wrapped = w == proxy.commKeysEncrypted.end() ? std::string() : w->second;
    }
    // This bodyType keeps an entry on the transport cipher even while the host application's
    // encryption is switched on.
    const bool hostEncryption = customOn && entry.bodyType != "norbit";
    HostCipher cipher;
    if (auto alg = s.tables.hostsAlg.find(prefix); alg != s.tables.hostsAlg.end()) {
        cipher.alg = alg->second;
    }
    if (auto key = s.tables.hostsKey.find(prefix); key != s.tables.hostsKey.end()) {
        cipher.publicKey = key->second;
    }
    cipher.gmhmacVersion = s.gmhmacVersion;
    cipher.isHmacClosed = s.isHmacClosed;
    // Waits for a key only when the transport cipher will be used and the prefix has both an
    // algorithm and a public key. If either is empty, wrapped stays empty and the body is not
    // encrypted.
    if (wrapped.empty() && !hostEncryption && !cipher.alg.empty() && !cipher.publicKey.empty()) {
        wrapped = awaitWrappedKey(proxy, prefix, cipher);
        if (wrapped.empty()) {
            // Never send a body in the clear to a host that expects it encrypted.
            sendFailure(req, res, point, uri, Error::New("PROXY: No key generated for host " + prefix));
            return true;
        }
    }

    const std::string targetUrl = entry.url + uri.substr(prefix.size());
    SW_TRACE("HOSTMAP: Mapping " + uri + " to " + targetUrl);
    Target target = splitTarget(targetUrl);
    if (!target.ok) {
        SW_TRACE("HOSTMAP: Failed to create request,err: ", "invalid URL " + targetUrl);
        res.status = 500;
        res.body.clear();
        return true;
    }
    HttpRequest out;
    out.method = req.method;
    out.url = targetUrl;
    out.body = req.body;
    for (const auto& [name, value] : req.headers) {
        if (withheld(name)) {
            continue;
        }
        if (sameName(name, "User-Agent")) {
            std::string agent = withoutLocalToken(value);
            if (!agent.empty()) {
                out.headers.emplace_back(name, agent);
            }
            continue;
        }
        // The page's own origin is the local proxy; the server is shown its own origin instead.
        // Any other Origin value goes out unchanged.
        if (sameName(name, "Origin") && value == "http://" + proxyUrl) {
            out.headers.emplace_back(name, target.scheme + "://" + target.host);
            continue;
        }
        out.headers.emplace_back(name, value);
    }
    point["Host"] = target.host;
    point["Url"] = targetUrl;

    if (hostEncryption) {
        point["reqBody"] = req.body;
        // In envelope mode this also changes out.headers, besides returning the new body.
        out.body = customEncrypt(host, out, req.body, wrapped);
    } else if (!wrapped.empty()) {
        // Here wrapped only tells that a key exists for the prefix; encryptTrans is given the
        // proxy and the prefix rather than the key.
        point["reqBody"] = req.body;
        out.body = ByteToStr(encryptTrans(proxy, req.method, prefix, StrToByte(req.body), cipher));
        setHeader(out.headers, "X-Norbit-ENCRYPTED", "1");
    }

    // Done after the encryption, so the session token is not part of the envelope, and it replaces
    // an Authorization header from the page or the encryptor. Any result of isHostAllowed other
    // than 1 leaves the headers alone.
    if (isHostAllowed(targetUrl, s.tables.hostsTrusted, s.tables.hostsAllowed) == 1 && !s.sessionToken.empty()) {
        setHeader(out.headers, "Authorization", "Bearer " + s.sessionToken);
    }
    SW_TRACE("HOSTMAP: Requesting " + targetUrl);
    if (Runtime::Get().openLog()) {
        dumpRequest(out, target);
    }

    SW_TRACE("开始发送请求");
    point["reqTime"] = unixMillis();
    Result<HttpResponse> got = hostMap().Do(entry.tlsType, out);
    SW_TRACE("交易返回");
    point["respTime"] = unixMillis();
    // Turned into an error here, so that both kinds of failure go through sendFailure and are
    // classified alike.
    if (got.ok() && got.value.status == 0) {
        // The host's transport reports its failures as status 0 with the reason as the body.
        got.err = Error::New(got.value.body.empty() ? "host transport failed" : got.value.body);
    }
    if (!got.ok()) {
        sendFailure(req, res, point, uri, got.err);
        return true;
    }

    const HttpResponse& answer = got.value;
    // Cookies are taken over before the status is looked at, so those of an error answer count
    // too.
    hostMap().setCookie(out, readSetCookies(answer.headers));
    std::string body = answer.body;
    Error readError;
    if (answer.header("Content-Encoding") == "gzip") {
        Result<std::string> plain = Gunzip(body);
        // A failed unpacking is only noted; it is handled after the dump below.
        readError = plain.err;
        body = std::move(plain.value);
    }
    if (Runtime::Get().openLog()) {
        dumpResponse(answer, targetUrl, body.size());
    }
    // Measured after encryption, so the statistics count the request body as sent. The answer is
    // counted after unpacking but before decryption, and not at all when unpacking failed.
    auto reqLength = static_cast<int64_t>(out.body.size());
    if (readError) {
        TrafficStatistics::Get().updateDataStatistics(target.path, target.host, callPosition::resource_api,
                                                      {reqLength});
        res.status = 404;
        res.body.clear();
        SW_ERROR("HOSTMAP ERROR: 2:Cannot read specified URL: " + uri + " Error: " + readError.Message());
        point["code"] = "404";
        SW_TRACE("交易状态码 :", 404);
        return true;
    }
    TrafficStatistics::Get().updateDataStatistics(target.path, target.host, callPosition::resource_api,
                                                  {reqLength, static_cast<int64_t>(body.size())});
    // An error answer skips decryption and injection, and none of the server's headers are copied;
    // the content type is worked out from the body instead.
    if (answer.status >= 400) {
        SW_ERROR("HOSTMAP ERROR: Cannot read specified URL: " + uri + " Status: " + answer.statusLine);
        res.status = answer.status;
        setAnswerHeader(res, "Content-Type", sniffContentType(body));
        res.body = std::move(body);
        point["code"] = std::to_string(answer.status);
        SW_TRACE("交易状态码 :", answer.status);
        return true;
    }

    bool hasCacheControl = false;
    const std::string localPrefix = "http://" + proxyUrl + prefix;
    for (const auto& [name, value] : answer.headers) {
        if (ownAnswerHeader(name)) {
            continue;
        }
        hasCacheControl = hasCacheControl || sameName(name, "Cache-Control");
        std::string v = value;
        if (sameName(name, "Location") && !entry.url.empty()) {
            size_t at = v.find(entry.url);
            if (at != std::string::npos) {
                v.replace(at, entry.url.size(), localPrefix);
            }
        }
        // emplace keeps repeated headers, such as several Set-Cookie lines, as separate entries.
        res.headers.emplace(name, v);
    }
    bool integrityFailed = false;
    if (hostEncryption) {
        body = customDecrypt(host, answer, targetUrl, body);
    } else if (!wrapped.empty()) {
        Result<Bytes> plain = decryptTrans(proxy, prefix, StrToByte(body), cipher);
        // A digest mismatch is only noted here; the 406 follows once the common headers are set,
        // and the page then gets the message instead of the body.
        integrityFailed = plain.err.Is(sm3NotMatch());
        body = ByteToStr(plain.value);
    }
    SW_TRACE("交易返回 报文解密:", std::to_string(body.size()) + " bytes");
    point["respBody"] = body;
    Bytes page = injection(req.path, StrToByte(body), s.portService);
    // The server's own caching rule stands if it sent one; otherwise the page is told not to store
    // the answer.
    if (!hasCacheControl) {
        setAnswerHeader(res, "Cache-Control", "no-store");
    }
    setAnswerHeader(res, "Content-Encoding", "none");
    if (integrityFailed) {
        res.status = 406;
        res.body = sm3NotMatch().Message();
        setAnswerHeader(res, "Content-Length", std::to_string(res.body.size()));
        return true;
    }
    // The length is that of the bytes injection returned, which are the ones sent, not that of the
    // decrypted body.
    setAnswerHeader(res, "Content-Length", std::to_string(page.size()));
    res.status = answer.status;
    SW_TRACE("交易状态码 :", answer.status);
    point["code"] = std::to_string(answer.status);
    res.body = ByteToStr(page);
    return true;
}

} // namespace worker
