/*
 * Collects headers, fields and files for an outgoing request and sends them. WriteFormFile parks
 * file data on disk and remembers its path; Send turns fields and files into one multipart body,
 * completes the headers and picks the route by host: the shared host map for remote hosts, or the
 * registered serve function with a repository's proxy for 127.0.0.1. The time-out text and the
 * serve function are process-wide, with a mutex for each, while a Request's own members have no
 * lock, so threads must not use one Request at the same time.
 */
#include "worker/http/Request.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "worker/base/StagedFile.h"
#include "worker/env/EnvDirs.h"
#include "worker/env/Environ.h"
#include "worker/http/Delegation.h"
#include "worker/http/Downloads.h"
#include "worker/http/HostMap.h"
#include "worker/http/Multipart.h"
#include "worker/http/RepoPorts.h"
#include "worker/log/Log.h"
#include "worker/retry/Request.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/CentralLink.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

// Built at first use, as are the three statics below, so setLocalServe and SetTimeout work even
// while other static objects are still being set up.
std::mutex& timeoutMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& timeoutText() {
    static std::string text;
    return text;
}

std::mutex& serveMutex() {
    static std::mutex mutex;
    return mutex;
}

LocalServeFunc& localServe() {
    static LocalServeFunc serve;
    return serve;
}

bool hasHeader(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
    std::string key = canonicalHeaderKey(name);
    for (const auto& h : headers) {
        if (canonicalHeaderKey(h.first) == key) {
            return true;
        }
    }
    return false;
}

void setHeaderIn(std::vector<std::pair<std::string, std::string>>& headers, const std::string& name,
                 const std::string& value) {
    std::string key = canonicalHeaderKey(name);
    // Drops every entry whose canonical name matches, repeats left by AddHeader included, so
    // exactly one value remains, at the end of the list.
    std::erase_if(headers, [&](const auto& h) { return canonicalHeaderKey(h.first) == key; });
    headers.emplace_back(key, value);
}

// The multipart form of the fields and files; files are removed once copied.
std::string multipartBody(const Request& r, std::string& contentType) {
    MultipartForm form;
    for (const auto& [name, values] : r.formParam) {
        for (const std::string& value : values) {
            form.addField(name, value);
        }
    }
    // Counts only the files without a field name, so the field names "", "photo", "" become
    // "file1", "photo", "file2".
    int unnamed = 0;
    for (const formFile& f : r.formFiles) {
        std::string field = f.fieldName;
        if (field.empty()) {
            field = "file" + std::to_string(++unnamed);
        }
        std::ifstream in(f.path, std::ios::binary);
        if (!in) {
            SW_ERROR("Request: cannot open the upload file of field", field);
            continue;
        }
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        form.addFile(field, f.fileName, content);
        std::error_code ec;
        std::filesystem::remove(f.path, ec);
    }
    contentType = form.contentType();
    return form.finish();
}

} // namespace

void setLocalServe(LocalServeFunc serve) {
    std::lock_guard lock(serveMutex());
    localServe() = std::move(serve);
}

std::shared_ptr<Request> NewRequest(const std::shared_ptr<ServiceWorker>& sw, const std::string& url,
                                    const std::string& method) {
    auto r = std::make_shared<Request>();
    // The pointer is weak, so a Request that is kept does not keep the service worker alive;
    // WriteFormFile and Send lock it and handle its absence.
    r->worker = sw;
    r->url = url;
    r->method = method;
    return r;
}

void Request::SetTimeout(const std::string& seconds) {
    std::lock_guard lock(timeoutMutex());
    timeoutText() = seconds;
}

void Request::SetHeader(const std::string& name, const std::string& value) {
    setHeaderIn(header, name, value);
}

void Request::AddHeader(const std::string& name, const std::string& value) {
    header.emplace_back(canonicalHeaderKey(name), value);
}

void Request::WriteField(const std::string& name, const std::string& value) {
    // Names match exactly, and a repeated one joins its first entry: writing a=1, b=2, a=3 sends
    // a=1, a=3, b=2.
    for (auto& [field, values] : formParam) {
        if (field == name) {
            values.push_back(value);
            return;
        }
    }
    formParam.push_back({name, {value}});
}

Error Request::WriteFormFile(const std::string& fieldName, const std::string& fileName, const Bytes& data) {
    auto sw = worker.lock();
    std::shared_ptr<Environ> env = sw ? sw->environ() : nullptr;
    if (!env) {
        return Error::New("WriteFormFile: no environment");
    }
    std::string base = env->GetEnv("TmpDir");
    std::string key = "TmpDir";
    if (!IsUsableDir(base)) {
        key = "CacheDir";
    }
    base = WritableEnvDir(*env, key, "keeping upload files");
    if (base.empty()) {
        return Error::New("WriteFormFile: no folder for upload files");
    }
    std::filesystem::path dir = std::filesystem::path(base) / "upload";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Only the last element of the given name is used, so the name cannot leave the folder.
    std::string name = std::filesystem::path(fileName).filename().string();
    // A name ending in a slash, such as "docs/", has an empty last element, and ".." is its own
    // last element; neither names a file.
    if (name.empty() || name == "." || name == "..") {
        Error err = Errorf("WriteFormFile: invalid file name %q", fileName);
        SW_ERROR(err);
        return err;
    }
    std::filesystem::path path = dir / name;
    // The file holds what the host uploads (documents, photos): the app user's alone, and never
    // seen half-written by the send that reads it.
    if (Error written = writeStagedFile(path, AsText(data), 0600)) {
        Error err = Errorf("WriteFormFile: cannot write %s: %v", path.string(), written);
        SW_ERROR(err);
        return err;
    }
    // The form sends the file name as given, while the name on disk is its last element: "a/b.txt"
    // is stored as b.txt and uploaded as "a/b.txt".
    formFiles.push_back({fieldName, fileName, path.string()});
    return {};
}

ApiResponse Request::Send(const Bytes& body) {
    ApiResponse result;
    HttpRequest req;
    req.method = method;
    req.url = url;
    // A form takes precedence: with fields or files present, the body argument is not used.
    if (!formParam.empty() || !formFiles.empty()) {
        std::string contentType;
        req.body = multipartBody(*this, contentType);
        // multipartBody has consumed the files, so their entries go too; a later Send carries the
        // fields again but not these files.
        formFiles.clear();
        // The boundary in this header must be the one in the body, so a Content-Type set earlier
        // by the host is replaced.
        setHeaderIn(header, "Content-Type", contentType);
    } else {
        req.body = ByteToStr(body);
    }
    if (!hasHeader(header, "User-Agent")) {
        header.emplace_back("User-Agent", retry::kDefaultUserAgent);
    }
    {
        std::lock_guard lock(timeoutMutex());
        if (!timeoutText().empty()) {
            setHeaderIn(header, "Norbit-Set-Timeout", timeoutText());
        }
    }
    std::string host;
    std::string path;
    splitUrl(url, host, path);
    if (url.find("://") == std::string::npos || host.empty()) {
        SW_ERROR("Request: cannot send to", url);
        result.body = StrToByte("Norbit:panic error!");
        return result;
    }
    if (host.find("127.0.0.1") == std::string::npos) {
        req.headers = header;
        Result<HttpResponse> answer = hostMap().Do(tlsType, req);
        if (!answer.ok()) {
            SW_ERROR(answer.err);
            return Marshal(std::nullopt, {answer.err.Message()});
        }
        return Marshal(std::move(answer.value));
    }

    // Served in process by the repository's local proxy.
    size_t colon = host.rfind(':');
    std::string port = colon == std::string::npos ? std::string() : host.substr(colon + 1);
    std::string repoId = repoPort().get(port);
    auto sw = worker.lock();
    std::shared_ptr<CentralLink> central = sw ? sw->central() : nullptr;
    if (repoId.empty()) {
        repoId = central ? central->DefaultRepoId() : std::string();
        SW_ERROR("Can not find the repo, using the default: ", repoId);
    }
    std::shared_ptr<Proxy> proxy = central ? central->RepoProxy(repoId) : nullptr;
    LocalServeFunc serve;
    {
        std::lock_guard lock(serveMutex());
        // Copied under the lock and called outside it, so a long request holds up neither other
        // sends nor setLocalServe.
        serve = localServe();
    }
    if (!proxy || !serve) {
        SW_ERROR("Request: no local proxy for repository", repoId);
        result.body = StrToByte("Norbit:panic error!");
        return result;
    }
    // Set just before serving, replacing a value the host may have given, so the handler gets the
    // current local token.
    setHeaderIn(header, "X-AuthToken-Local", Runtime::Get().localTokens()->Current());
    req.headers = header;
    Result<HttpResponse> answer = serve(proxy, req);
    if (!answer.ok()) {
        SW_ERROR("Request: local proxy failed:", answer.err);
        result.body = StrToByte("Norbit:panic error!");
        return result;
    }
    return Marshal(std::move(answer.value));
}

} // namespace worker
