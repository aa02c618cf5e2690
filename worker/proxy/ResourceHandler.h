// The catch-all resource route of a repository's local proxy: checks the local token, answers from
// the repository's cache folder, its asset folder or its server, keeps the cache current, decrypts
// stored resources and inserts the page script into HTML pages. Failures get the error pages.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/http/HttpClient.h"
#include "worker/proxy/Proxy.h"
#include "worker/repo/resourceDesMap.h"

namespace worker {

// What the handler reads of its repository; the repository record provides it.
class ResourceRepo {
public:
    virtual ~ResourceRepo() = default;
    // Cache name (remote off) or remote name of a resource path; empty when the repository lacks it.
    virtual std::string cacheName(const std::string& path, bool remote) = 0;
    // The descriptor {Hash, Size, Crc} of a resource path; nothing for a path without one.
    virtual std::optional<resourceDes> descriptor(const std::string& path) = 0;
    // Where the application-asset lookup finds a name of the application's assets.
    virtual std::string assetPath(const std::string& name) = 0;
    virtual bool preview() = 0;
    // Whether the path is on the change list, and its removal once its new copy is written.
    virtual bool changed(const std::string& path) = 0;
    virtual void clearChanged(const std::string& path) = 0;
};

// The values a request is served with, taken fresh for every request.
struct ResourceSettings {
    std::string repoid;
    std::string targetUrl;
    ProxyRules rules;
    // "CacheDir" + "repos/" + id; empty: nothing is cached and the asset folder is not consulted.
    std::string cacheFolder;
    std::string bundleDir;
    bool portService = false;
    std::string sessionToken;
    std::vector<std::string> trustedHosts;
    std::vector<std::string> allowedHosts;
};

// The tracking-point record of a forwarded request: "Host", "Url", "reqBody", "respBody", "code",
// "reqTime", "respTime"; a key never set reads as empty text.
using PointRecord = std::map<std::string, std::string>;

// The steps between the favicon rule and the repository lookup, in this order. Each returns true
// when it has answered the request; an unset step answers nothing.
struct ResourceSteps {
    // Redirect rules of the central configuration.
    std::function<bool(httplib::Request&, httplib::Response&)> redirects;
    // Requests under a mapped-host prefix, forwarded to their server; fills the tracking point.
    std::function<bool(httplib::Request&, httplib::Response&, PointRecord&)> mappedHosts;
    // Device files mapped to a URL by the stage context.
    std::function<bool(httplib::Request&, httplib::Response&)> mappedFiles;
    // Hands a forwarded request's tracking point to the host's PointData, when one is registered.
    std::function<void(const PointRecord&)> point;
};

class ResourceHandler {
public:
    using Fetch = std::function<Result<HttpResponse>(const HttpRequest&)>;
    using SettingsFunc = std::function<ResourceSettings()>;
    // Null while the repository is not (or no longer) configured.
    using RepoFunc = std::function<std::shared_ptr<ResourceRepo>()>;

    ResourceHandler(SettingsFunc settings, RepoFunc repo, Fetch fetch, ResourceSteps steps = {});

    void operator()(httplib::Request& req, httplib::Response& res) const;

private:
    SettingsFunc settings_;
    RepoFunc repo_;
    Fetch fetch_;
    ResourceSteps steps_;
};

// The page script API in front of the first "<script" (or before every "</body>") of an HTML page.
Bytes injection(const std::string& path, const Bytes& content, bool portService);
// The media type of a path's extension; empty for an unknown one.
std::string mediaType(const std::string& path);
// The media type of a body by the standard content-sniffing rules, for answers written without one.
std::string sniffContentType(const std::string& body);
// Gives an answer without "Content-Type" the type sniffed from its body, as HTTP servers do.
void sniffMissingContentType(httplib::Response& res);
// 0 blocked, 1 trusted (may carry the session token), 2 allowed; decided on the parsed URL.
int isHostAllowed(const std::string& url, const std::vector<std::string>& trusted,
                  const std::vector<std::string>& allowed);
// Whether a path passes an include list (empty: all) and no exclude rule (RE2, unanchored).
bool ruleAllows(const std::string& path, const std::vector<std::string>& includes,
                const std::vector<std::string>& excludes, const char* kind);

// "Name: value" lines of a dump, the values of the masked header names hidden.
std::string dumpHeaders(const std::vector<std::pair<std::string, std::string>>& headers,
                        std::initializer_list<const char*> masked);
// "ERRORS: " + local date and time (2024-03-05 09:07:31) + " " + message.
std::string handleError(const std::string& message);
// The error page for the stage type ("vell" in it: the page-engine page, else the web page typed
// by path's extension, status 404), its first "errorMessage" filled with the error text.
void ErrorPage(httplib::Response& res, const std::string& path, const std::string& stage, const std::string& error);

// The process-wide error pages (replaced by a repository's custom pages at proxy start).
std::string errorHtmlPage();
std::string errorVellPage();
// An empty text leaves that page as it is.
void setErrorPages(std::string html, std::string vell);
// The built-in pages again (tests).
void resetErrorPagesForTest();

} // namespace worker
