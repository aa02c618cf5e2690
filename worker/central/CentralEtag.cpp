/*
 * Ties the stored ETag of the central document to the exact bytes it came with. A 200 answer
 * leaves its ETag and the SHA-256 of its body in a process-wide map keyed by cache folder, guarded
 * by one mutex. etag.dat gains that ETag only when commitCentralEtag is later called with bytes of
 * the same digest. The stored value then makes the next GET conditional, and a 304 is answered
 * from the cached file.
 */
#include "worker/central/CentralEtag.h"

#include <map>
#include <mutex>

#include "worker/base/Format.h"
#include "worker/base/UrlRef.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/Envelope.h"
#include "worker/http/Downloads.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"

namespace worker {
namespace {

struct PendingEtag {
    std::string etag;
    Bytes digest; // SHA-256 of the body it came with
};

// Must be held for every access to pendingEtags(), since fetches and commits may run on different
// threads.
std::mutex& pendingMutex() {
    static std::mutex mutex;
    return mutex;
}

// Cache folder → the ETag of the last 200 answer not yet stored.
std::map<std::string, PendingEtag>& pendingEtags() {
    static std::map<std::string, PendingEtag> pending;
    return pending;
}

} // namespace

std::string statusLineOf(const HttpResponse& answer) {
    return answer.statusLine.empty() ? std::to_string(answer.status) : answer.statusLine;
}

bool isCentralFileUrl(const std::string& url) {
    std::string path;
    if (!UrlPath(url, path)) {
        return false;
    }
    // "/a/central.dat" gives "central.dat" and matches; "/a/central.dat/" gives an empty last
    // element and does not.
    size_t slash = path.rfind('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)) == kCentralFile;
}

std::string getCentralEtag(const std::string& cacheDir) {
    Result<Bytes> file = readWholeFile(centralMetadataPath(cacheDir, kEtagFile));
    if (!file.ok()) {
        SW_ERROR("GET ETAG:", file.err);
        return {};
    }
    JsonDocument doc = JsonDocument::parse(ByteToStr(file.value));
    if (!doc.valid()) {
        SW_ERROR("GET ETAG:", Errorf("%s: %s", kEtagFile, doc.error()));
        return {};
    }
    return doc.getString({"central"});
}

Result<Bytes> setCentralEtag(const HttpResponse& answer, const std::string& cacheDir, bool isCentralFile) {
    // A 304 carries no body, so the cached copy stands in for it; if that cannot be read, its read
    // error is the result. For any other file a 304 falls through to the error below.
    if (answer.status == 304 && isCentralFile) {
        return readWholeFile(centralMetadataPath(cacheDir, kCentralFile));
    }
    if (answer.status != 200) {
        return {{}, Error::New(statusLineOf(answer))};
    }
    Bytes body = StrToByte(answer.body);
    if (isCentralFile) {
        std::lock_guard lock(pendingMutex());
        // One entry per folder: a newer 200 answer replaces one still waiting.
        pendingEtags()[cacheDir] = PendingEtag{answer.header("ETag"), sha256(answer.body)};
    }
    return {std::move(body), {}};
}

namespace {

// Reads etag.dat as an object; a missing or broken file reads as {}.
JsonDocument readEtags(const std::filesystem::path& file) {
    JsonDocument doc;
    if (Result<Bytes> old = readWholeFile(file); old.ok()) {
        doc = JsonDocument::parse(ByteToStr(old.value));
    }
    // Valid JSON that is not an object, such as "[1]", also restarts from {}, because the callers
    // work on members by key.
    if (!doc.valid() || !doc.root().isObject()) {
        doc = JsonDocument::parse("{}");
    }
    return doc;
}

} // namespace

void forgetCentralEtag(const std::string& cacheDir) {
    std::filesystem::path file = centralMetadataPath(cacheDir, kEtagFile);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return;
    }
    JsonDocument doc = readEtags(file);
    if (doc.remove({"central"})) {
        if (Error err = writeWholeFile(file, StrToByte(doc.text()))) {
            SW_ERROR("SET ETAG:", err);
        }
    }
}

bool commitCentralEtag(const std::string& cacheDir, const Bytes& raw) {
    PendingEtag pending;
    {
        std::lock_guard lock(pendingMutex());
        auto it = pendingEtags().find(cacheDir);
        // On a digest mismatch the entry stays, so a later commit with its own bytes can still
        // succeed.
        if (it == pendingEtags().end() || it->second.digest != sha256(AsText(raw))) {
            return false;
        }
        pending = it->second;
        // Taken out under the lock, so one answer is committed at most once; the file work below
        // runs without the lock.
        pendingEtags().erase(it);
    }
    std::filesystem::path file = centralMetadataPath(cacheDir, kEtagFile);
    // Other members of the file stay as they are; a missing or broken file starts from {}.
    JsonDocument doc = readEtags(file);
    doc.setString({"central"}, pending.etag);
    if (Error err = writeWholeFile(file, StrToByte(doc.text()))) {
        SW_ERROR("SET ETAG:", err);
        return false;
    }
    return true;
}

// The folder is asked for again at each call, so a changed cache folder takes effect without
// reinstalling the step.
void installCentralFetchStep(std::function<std::string()> cacheDir) {
    CentralFetchStep step;
    step.storedEtag = [cacheDir] { return getCentralEtag(cacheDir()); };
    step.answer = [cacheDir](const std::string& url, const HttpResponse& answer) {
        return setCentralEtag(answer, cacheDir(), isCentralFileUrl(url));
    };
    setCentralFetchStep(std::move(step));
}

} // namespace worker
