/*
 * Answers a host's resource call by handing it straight to a repository's router instead of
 * opening a connection. The ServiceWorker overload of ResourceApi supplies a lookup from port to
 * router and passes the call to the other overload, which cleans up the URL, reads the JSON
 * headers and builds an HttpRequest. serveInProcess() puts that request into httplib's form, lets
 * the router fill the response and converts it back. Faults on the way are logged and returned as
 * an answer whose body is an error text.
 */
#include "worker/api/ResourceApi.h"

#include <strings.h>

#include <httplib.h>
#include <re2/re2.h>

#include "worker/base/Codec.h"
#include "worker/http/Delegation.h"
#include "worker/http/RepoPorts.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/proxy/Proxy.h"
#include "worker/proxy/ProxyRouter.h"
#include "worker/proxy/ResourceHandler.h"
#include "worker/proxy/SharedBodySlot.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/CentralLink.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

namespace {

// The answer for faults whose cause goes only to the log; faults in the header text or in
// "PostBody" return their own message.
constexpr const char* kPanic = "Norbit:panic error!";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Norbit) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/83.0.4103.116 Safari/537.36";

// Marshal without a response supplies the other fields; only the body is set here.
ApiResponse failure(const std::string& text) {
    ApiResponse r = Marshal(std::nullopt);
    r.body = StrToByte(text);
    return r;
}

// The path of a URL after its authority, split from the query.
bool splitUrl(const std::string& url, std::string& origin, std::string& path, std::string& query) {
    auto sep = url.find("://");
    if (sep == std::string::npos || sep == 0) {
        return false;
    }
    auto start = sep + 3;
    auto end = url.find_first_of("/?#", start);
    origin = url.substr(0, end);
    if (origin.size() == start) {
        return false;
    }
    std::string rest = end == std::string::npos ? std::string() : url.substr(end);
    auto hash = rest.find('#');
    if (hash != std::string::npos) {
        rest.erase(hash);
    }
    auto q = rest.find('?');
    path = q == std::string::npos ? rest : rest.substr(0, q);
    query = q == std::string::npos ? std::string() : rest.substr(q + 1);
    return true;
}

// The header text of a call as the log may show it: the values of the local token, of
// "Authorization" and "Cookie", and of "PostBody" (a page's request body) masked, also the token's
// User-Agent word.
std::string maskedHeaderText(std::string header) {
    // The value part steps over escaped quotes, so the mask reaches the real end of the JSON
    // string. The match takes in the closing quote, which the replacement puts back. Being static,
    // the patterns are compiled once.
    static const RE2 member(
        R"re((?i)("(?:X-AuthToken-Local|Authorization|Cookie|PostBody)"\s*:\s*")(?:[^"\\]|\\.)*")re");
    static const RE2 word(R"re((X-AuthToken-Local/)[^\s"]+)re");
    RE2::GlobalReplace(&header, member, R"(\1******")");
    RE2::GlobalReplace(&header, word, R"(\1******)");
    return header;
}

// The URL of a call as the log may show it: its path and the names of its query items, never
// their values (the script API carries secure values and tokens in them).
std::string loggedUrl(const std::string& url) {
    // "/a?k=1&t=2#f" becomes "/a?k&t". A URL without a query is returned unchanged.
    const auto q = url.find('?');
    if (q == std::string::npos) {
        return url;
    }
    std::string out = url.substr(0, q + 1);
    const std::string query =
        url.substr(q + 1, url.find('#', q) == std::string::npos ? std::string::npos : url.find('#', q) - q - 1);
    size_t start = 0;
    // The <= lets an empty last item through, so "k=1&" keeps its closing "&" in the log.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        std::string item = query.substr(start, end - start);
        if (start > 0) {
            out += '&';
        }
        out += item.substr(0, item.find('='));
        start = end + 1;
    }
    return out;
}

} // namespace

// The router must already be running its handlers' setup; this function adds no locking and
// returns when the router has answered.
Result<HttpResponse> serveInProcess(ProxyRouter& router, const HttpRequest& request) {
    httplib::Request req;
    req.method = request.method;
    std::string origin, path, query;
    if (!splitUrl(request.url, origin, path, query)) {
        // A bare path.
        auto q = request.url.find('?');
        path = request.url.substr(0, q);
        query = q == std::string::npos ? std::string() : request.url.substr(q + 1);
    }
    // As a server reads a request: the path decoded, the query split into its parameters.
    req.path = httplib::detail::decode_url(path, false);
    // The target keeps the path as it was sent, while req.path is decoded: "/a%20b+c" reads "/a
    // b+c" there, since a plus sign is no blank in a path.
    req.target = query.empty() ? path : path + "?" + query;
    httplib::detail::parse_query_text(query, req.params);
    req.body = request.body;
    // The header map takes several entries of one name, so repeated headers all arrive.
    for (const auto& [k, v] : request.headers) {
        req.headers.emplace(k, v);
    }
    // A Host given by the caller wins; otherwise it is the authority of the URL, with its port.
    if (!origin.empty() && !req.has_header("Host")) {
        req.headers.emplace("Host", origin.substr(origin.find("://") + 3));
    }
    if (!req.body.empty() && !req.has_header("Content-Length")) {
        req.headers.emplace("Content-Length", std::to_string(req.body.size()));
    }
    httplib::Response res;
    // Marks that no handler has set a status; it becomes 200 below.
    res.status = -1;
    {
        // Both objects live just for the router's call; the block ends them before the answer is
        // read, also when serve() throws.
        InProcessUrl scope(request.url);
        // Bytes shared by a handler are copied into this answer, also inside a socket request.
        SharedBodySlot copied(false);
        router.serve(req, res);
    }
    // Has to run before the headers are copied and the body is moved out, or what it sets on res
    // would be lost.
    sniffMissingContentType(res);
    HttpResponse out;
    out.status = res.status == -1 ? 200 : res.status;
    out.statusLine = std::to_string(out.status) + " " + statusText(out.status);
    out.url = request.url;
    for (const auto& [k, v] : res.headers) {
        out.headers.emplace_back(k, v);
    }
    out.body = std::move(res.body);
    return {std::move(out), {}};
}

ApiResponse ResourceApi(const RouterForPort& routerFor, std::string url, const std::string& method,
                        const std::string& body, const std::string& header, bool /*redirectSwitch*/) {
    if (Runtime::Get().openLog()) {
        // A body is told by its length only: pages post form data and secure values.
        SW_TRACE("Receive :url:" + loggedUrl(url) + ",method:" + method + ",body:" + std::to_string(body.size()) +
                 " bytes,header:" + maskedHeaderText(header));
    }
    // The order matters, as both prefixes can be present: "unsafe:zevhttps:" becomes "zevhttps:"
    // and then "https:".
    if (url.starts_with("unsafe:")) {
        url.erase(0, 7);
    }
    if (url.starts_with("zevhttp")) {
        url.erase(0, 3);
    }
    try {
        std::string origin, path, query;
        if (!splitUrl(url, origin, path, query)) {
            SW_ERROR("There's something wrong in URL parsing :", "invalid URL " + url);
            return failure(kPanic);
        }
        auto colon = origin.rfind(':');
        auto sep = origin.find("://");
        std::string port = colon != std::string::npos && colon > sep ? origin.substr(colon + 1) : std::string();

        std::vector<std::pair<std::string, std::string>> headers;
        if (!header.empty()) {
            JsonDocument doc = JsonDocument::parse(header);
            if (!doc.valid() || !doc.root().isObject()) {
                std::string err = doc.valid() ? "json: header is not an object" : doc.error();
                SW_ERROR("Header Error:", err);
                return failure(err);
            }
            for (const auto& [k, v] : doc.root().members()) {
                // One member that is not a string refuses the whole call; none is skipped or
                // converted.
                if (!v.isString()) {
                    std::string err = "json: header member " + k + " is not a string";
                    SW_ERROR("Header Error:", err);
                    return failure(err);
                }
                headers.emplace_back(k, v.getString());
            }
        }
        std::string reqBody = body;
        std::string reqMethod = method.empty() ? "GET" : method;
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            // The decoded value replaces the body argument and forces POST whatever method was
            // passed. The erase makes the iterator invalid, so the loop has to end here.
            if (it->first == "PostBody") {
                Result<std::string> decoded = QueryUnescape(it->second);
                if (!decoded.ok()) {
                    SW_ERROR("Error in URI resolution:", decoded.err.Message());
                    return failure(decoded.err.Message());
                }
                reqBody = decoded.value;
                SW_TRACE("Request-body:", std::to_string(reqBody.size()) + " bytes");
                headers.erase(it);
                reqMethod = "POST";
                break;
            }
        }
        HttpRequest req;
        req.method = reqMethod;
        // An empty path cleans to ".", which the URL writes as "/." and the router sends to "/".
        std::string clean = CleanPath(path);
        req.url = origin + (clean.starts_with("/") ? clean : "/" + clean) + (query.empty() ? "" : "?" + query);
        req.body = reqBody;
        // Replaces instead of adding, so of two members with the same canonical name the later one
        // stays. Storing canonical names lets has() below compare by plain equality.
        auto setHeader = [&](const std::string& name, const std::string& value) {
            std::string key = canonicalHeaderKey(name);
            std::erase_if(req.headers, [&](const auto& h) { return h.first == key; });
            req.headers.emplace_back(key, value);
        };
        for (const auto& [k, v] : headers) {
            // Only the value "close", in any case, is turned into a Connection header; another
            // value passes through under its own name.
            if (k == "Set-Connection" && ::strcasecmp(v.c_str(), "CLOSE") == 0) {
                SW_INFO("Will set Connection closing");
                setHeader("Connection", "close");
                continue;
            }
            setHeader(k, v);
        }
        auto has = [&](const char* name) {
            for (const auto& h : req.headers) {
                if (h.first == name) {
                    return true;
                }
            }
            return false;
        };
        // The defaults come after the caller's headers and so never override them.
        if (!has("Accept")) {
            req.headers.emplace_back("Accept", "*/*");
        }
        if (!has("User-Agent")) {
            req.headers.emplace_back("User-Agent", kUserAgent);
        }
        // The shared_ptr keeps the router alive while it serves, even if its owner lets go of it
        // meanwhile.
        std::shared_ptr<ProxyRouter> router = routerFor ? routerFor(port) : nullptr;
        if (!router) {
            SW_ERROR("ResourceApi: no repository serves port", port);
            return failure(kPanic);
        }
        Result<HttpResponse> answer = serveInProcess(*router, req);
        if (!answer.ok()) {
            SW_ERROR("ResourceApi:", answer.err.Message());
            return failure(kPanic);
        }
        return Marshal(std::move(answer.value));
    } catch (const std::exception& e) {
        // Keeps a std::exception from a handler from reaching the host, which gets the fixed text
        // instead.
        SW_ERROR("ResourceApi: fault while serving:", e.what());
        return failure(kPanic);
    }
}

ApiResponse ResourceApi(ServiceWorker& sw, const std::string& url, const std::string& method, const std::string& body,
                        const std::string& header, bool redirectSwitch) {
    // Capturing sw by reference holds because the lookup is used only during the ResourceApi call
    // below.
    auto routerFor = [&sw](const std::string& port) -> std::shared_ptr<ProxyRouter> {
        std::string id = repoPort().get(port);
        SW_INFO("Using Port-Repoid,get port-key:", port, " the repoid-value: ", id);
        // The central link, the proxy and the router can each be null; every such case ends as a
        // null router, which the caller answers with kPanic.
        std::shared_ptr<CentralLink> central = sw.central();
        if (!central) {
            return nullptr;
        }
        // A port without a repository, also an empty one, goes to the default repository instead
        // of failing.
        if (id.empty()) {
            id = central->DefaultRepoId();
            SW_ERROR("The repoid is null, using default repoid: ", id);
        }
        std::shared_ptr<Proxy> proxy = central->RepoProxy(id);
        if (!proxy) {
            return nullptr;
        }
        std::shared_ptr<ProxyRouter> router = proxy->waitRouter();
        if (!router) {
            SW_ERROR("ResourceApi: the proxy of repository", id, "has no server");
        }
        return router;
    };
    return ResourceApi(routerFor, url, method, body, header, redirectSwitch);
}

} // namespace worker
