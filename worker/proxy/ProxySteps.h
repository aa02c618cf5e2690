// The proxy's own steps around the resource handler: the redirect rules and the mapped device files
// it answers before the repository lookup, and the repository's custom error pages taken in at
// proxy start.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <httplib.h>

#include "worker/base/Bytes.h"
#include "worker/proxy/Proxy.h"
#include "worker/proxy/ResourceHandler.h"

namespace worker {

// The first entry (key → target URL) whose key occurs in the request URL's text answers a 301 to
// its target; a relative target is resolved against the request path. True when it answered.
bool processRedirectHosts(const std::map<std::string, std::string>& redirects, const httplib::Request& req,
                          httplib::Response& res);

// A request whose path, without its leading and trailing "/", is a key of files (hash → device
// file path) is answered with that file. False when no key matches or the file cannot be read.
bool processMappedFiles(const std::map<std::string, std::string>& files, const httplib::Request& req,
                        httplib::Response& res);

// Hands a forwarded request's tracking point to the host's PointData, when one is registered, in
// the order Host, Url, reqBody, respBody, code, reqTime, respTime (a missing key as empty text).
void sendPoint(const PointRecord& point);

// Where the custom error pages of a repository are looked for.
struct ErrorPageSource {
    std::string repoid;
    // "CacheDir" + "repos/" + id; empty when there is no cache folder.
    std::string cacheFolder;
    // The cache name of a resource path; empty when the repository lacks it.
    std::function<std::string(const std::string& path)> cacheName;
    // A file of the application's assets; empty when it cannot be read.
    std::function<Bytes(const std::string& name)> asset;
};

// Replaces the process-wide error pages with the repository's own pages named by rules: each comes
// from the cache folder, else the application's assets, decrypted with the rules' cipher. A page
// that is missing, empty or does not decrypt leaves the page in force.
void loadErrorPages(const ProxyRules& rules, const ErrorPageSource& source);

} // namespace worker
