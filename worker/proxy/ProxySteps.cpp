/*
 * Answers requests covered by a redirect entry or a mapped device file, hands tracking points to
 * the host, and swaps the process-wide error pages for a repository's own. The two request steps
 * share a convention: true means the response is filled in and the caller must stop, false means
 * it was left untouched for the next step. A custom error page takes another path: its cache name
 * is looked up, its bytes are read from the cache folder or else the assets and decrypted, and the
 * text goes to setErrorPages.
 */
#include "worker/proxy/ProxySteps.h"

#include <filesystem>
#include <optional>

#include "worker/base/Codec.h"
#include "worker/base/UrlRef.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/FileCipher.h"
#include "worker/log/Log.h"
#include "worker/proxy/ProxyRouter.h"
#include "worker/repo/RepoNames.h"
#include "worker/runtime/Runtime.h"

namespace worker {

namespace {

// A target without scheme and host is made absolute against the request path's folder and
// cleaned, keeping a trailing "/" and its query.
std::string redirectLocation(const std::string& target, const std::string& requestPath) {
    if (target.find("://") != std::string::npos || target.starts_with("//")) {
        return target;
    }
    std::string url = target;
    if (url.empty() || url.front() != '/') {
        std::string base = requestPath.empty() ? "/" : requestPath;
        // The folder is everything up to the last "/": with request path "/a/b.html", target
        // "c.html" becomes "/a/c.html".
        url = base.substr(0, base.rfind('/') + 1) + url;
    }
    // The query is set aside before CleanPath, so that dots and slashes inside it are not treated
    // as path segments.
    std::string query;
    if (auto q = url.find('?'); q != std::string::npos) {
        query = url.substr(q);
        url.erase(q);
    }
    bool trailing = url.ends_with("/");
    url = CleanPath(url);
    if (trailing && !url.ends_with("/")) {
        url += "/";
    }
    return url + query;
}

std::string trimSlashes(std::string path) {
    size_t start = path.find_first_not_of('/');
    // A path made only of slashes has nothing to keep and gives an empty text; "//a/b/" gives
    // "a/b".
    if (start == std::string::npos) {
        return {};
    }
    return path.substr(start, path.find_last_not_of('/') - start + 1);
}

// The bytes of one custom page, decrypted; empty when it is missing or does not decrypt.
std::string customPage(const std::string& path, const ProxyRules& rules, const ErrorPageSource& source,
                       const char* cacheMissFormat) {
    std::string name = source.cacheName ? source.cacheName(CleanPath(path)) : std::string();
    if (name.empty()) {
        return {}; // not a resource of the repository
    }
    // The page's name comes from the index: one that would leave the cache or asset folder is
    // taken as missing.
    std::optional<std::filesystem::path> file =
        source.cacheFolder.empty() ? std::nullopt : SafeJoin(source.cacheFolder, name);
    // The repository id serves as the asset folder here, so it must itself pass as a folder name
    // before anything is joined to it.
    std::optional<std::filesystem::path> asset =
        IsSafeFolderName(source.repoid) ? SafeJoin(source.repoid, name) : std::nullopt;
    if (!file && !asset) {
        SW_ERROR("ErrorPage: refusing page name", name);
        return {};
    }
    Result<Bytes> cached = file ? readWholeFile(*file) : Result<Bytes>{{}, Error::New("no cache folder")};
    Bytes bytes = std::move(cached.value);
    // The assets are asked only when the cached file could not be read; a cached file that reads
    // but is empty ends in no page.
    if (!cached.ok()) {
        if (cacheMissFormat) {
            SW_ERRORF(cacheMissFormat, cached.err);
        }
        bytes = source.asset && asset ? source.asset(asset->string()) : Bytes();
    }
    if (bytes.empty()) {
        return {};
    }
    Result<Bytes> plain = Decrypt(rules.alg, rules.key, bytes);
    return plain.ok() ? ByteToStr(plain.value) : std::string();
}

} // namespace

bool processRedirectHosts(const std::map<std::string, std::string>& redirects, const httplib::Request& req,
                          httplib::Response& res) {
    const std::string url = requestUrl(req);
    // The map is walked in ascending key order, so the smallest matching key wins: with keys "/a"
    // and "/a/b", a URL holding "/a/b" is answered by "/a".
    for (const auto& [key, target] : redirects) {
        if (url.find(key) == std::string::npos) {
            continue;
        }
        std::string location = redirectLocation(target, req.path);
        res.status = 301;
        res.set_header("Location", location);
        if (req.method == "GET") {
            // The location lands inside an HTML attribute, so it is escaped here, while the header
            // above carries it raw.
            res.set_content("<a href=\"" + HtmlEscape(location) + "\">Moved Permanently</a>.\n\n",
                            "text/html; charset=utf-8");
        }
        return true;
    }
    return false;
}

bool processMappedFiles(const std::map<std::string, std::string>& files, const httplib::Request& req,
                        httplib::Response& res) {
    const std::string key = trimSlashes(EscapePath(req.path));
    auto it = files.find(key);
    if (it == files.end()) {
        return false;
    }
    const std::string& file = it->second;
    SW_TRACE("FILEMAP: Mapping " + key + " to " + file);
    // The file is read before the response is touched, so a failed read can still return false and
    // leave the request to the next step.
    Result<Bytes> data = readWholeFile(file);
    if (!data.ok()) {
        SW_ERROR("FILEMAP ERROR: Cannot read file " + file);
        return false;
    }
    res.status = 200;
    res.set_header("Content-Type", mediaType(file));
    res.body.assign(AsText(data.value));
    return true;
}

void sendPoint(const PointRecord& point) {
    // The local shared_ptr keeps the host's object alive until GetPoint has returned.
    std::shared_ptr<PointData> host = Runtime::Get().hosts().pointData;
    if (!host) {
        return;
    }
    auto get = [&](const char* key) {
        auto it = point.find(key);
        return it == point.end() ? std::string() : it->second;
    };
    host->GetPoint(get("Host"), get("Url"), get("reqBody"), get("respBody"), get("code"), get("reqTime"),
                   get("respTime"));
}

void loadErrorPages(const ProxyRules& rules, const ErrorPageSource& source) {
    SW_INFO("ErrorPage Path, web:", rules.webErrPath, " vell:", rules.vellErrPath);
    if (!rules.webErrPath.empty()) {
        // The null format means that a cache miss of this page is not logged, unlike that of the
        // vell page below.
        std::string page = customPage(rules.webErrPath, rules, source, nullptr);
        if (page.empty()) {
            SW_INFO("Can not find file, using default html errorPage");
        } else {
            // setErrorPages skips an empty argument, so each page is replaced without disturbing
            // the other.
            setErrorPages(std::move(page), {});
            SW_INFO("Using customize html errorPage");
        }
    }
    if (!rules.vellErrPath.empty()) {
        std::string page =
            customPage(rules.vellErrPath, rules, source, "Can not find file:%s,using default vell errorPage");
        if (page.empty()) {
            SW_INFO("Can not find file,using default vell errorPage");
        } else {
            setErrorPages({}, std::move(page));
            SW_INFO("Using customize vell errorPage");
        }
    }
}

} // namespace worker
