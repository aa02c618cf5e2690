/*
 * Runs one gray-release check and moves the worker to the version the rules choose, or back to the
 * default. grayHandle drives the steps, and each fills members that the next one reads: getRemote
 * sets data, getCentralUrl turns it into prompts, version and URLs, and download stores the files.
 * Prompts leave through the event queue, and the answers come in through offerChoice and
 * takeChoice. After a successful download, the secure values worker_newbundledir and
 * worker_newcentral record the new state beyond this object's life.
 */
#include "worker/gray/Gray.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "worker/base/Codec.h"
#include "worker/base/Format.h"
#include "worker/base/StagedFile.h"
#include "worker/base/Text.h"
#include "worker/central/Central.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/EnvDirs.h"
#include "worker/env/Environ.h"
#include "worker/event/Event.h"
#include "worker/gray/GrayRules.h"
#include "worker/http/Clients.h"
#include "worker/http/Downloads.h"
#include "worker/http/Traffic.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/registry/Registry.h"
#include "worker/repo/RepoNames.h"
#include "worker/retry/Request.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

// The version folder's files are created or truncated with mode 0666.
constexpr unsigned kGrayFileMode = 0666;

std::string registryCentralUrl(ServiceWorker& sw) {
    std::shared_ptr<Registry> registry = sw.registry();
    return registry ? registry->central_url : sw.oem().CentralURL;
}

std::string registryString(ServiceWorker& sw, const std::string& key) {
    std::shared_ptr<Registry> registry = sw.registry();
    return registry ? registry->getString(key) : std::string();
}

std::string centralVersionCode(ServiceWorker& sw) {
    std::shared_ptr<Central> central = std::dynamic_pointer_cast<Central>(sw.central());
    return central ? central->versionCode() : std::string();
}

// The last element of a URL's path, the name its file gets in the version folder.
std::string lastPathElement(const std::string& url) {
    std::string host;
    std::string path;
    splitUrl(url, host, path);
    return path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
}

void countPrefetch(const std::string& url, std::int64_t bytes) {
    std::string host;
    std::string path;
    splitUrl(url, host, path);
    TrafficStatistics::Get().updateDataStatistics(path, host, worker::callPosition::prefetch, {bytes});
}

// The retrying client's settings without an overall time-out: a bundle may take long to arrive.
retry::Client downloadClient() {
    Clients& clients = Clients::Get();
    // This is a copy, so replacing HTTPClient below leaves the shared client as it is, while the
    // worker's transport and cookie jar are reused.
    retry::Client client = clients.netClient;
    auto http = std::make_shared<HttpClient>(std::chrono::milliseconds(0), true);
    http->setTransport(clients.netHttpClient->transport());
    http->setCookieJar(clients.netCookiejar);
    client.HTTPClient = std::move(http);
    return client;
}

// The bundle's total size: its Content-Length when that is a decimal of at most 32 bits, else the
// size the rules file gives.
std::int64_t bundleTotal(const HttpResponse& head, std::int64_t ruleSize) {
    std::string text = head.header("Content-Length");
    std::int32_t length = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The number must use up the whole text and fit 32 bits: "2147483647" is taken, but
    // "2147483648" is out of range and "12 MB" leaves a rest, so both fall back to ruleSize.
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) {
        return length;
    }
    Error err = text.empty() ? Error::New("no Content-Length header")
                             : Errorf("strconv.ParseInt: parsing %q: invalid syntax", text);
    SW_TRACE("Response repo bundle Content-Length: ", ec == std::errc() ? length : 0, " ERROR :", err);
    SW_TRACE("Use grayscale rule repo bundle sizes: ", ruleSize);
    return ruleSize;
}

} // namespace

Gray::Gray(std::weak_ptr<ServiceWorker> sw, std::string userid, std::int64_t callPosition)
    : userid(std::move(userid)), callPosition(callPosition), sw(std::move(sw)) {}

std::shared_ptr<Gray> newGray(ServiceWorker& sw, const std::string& userid, std::int64_t callPosition) {
    // weak_from_this needs sw to be owned by a shared_ptr. The Gray does not keep the worker
    // alive: the steps that need it lock the pointer again and give up once the worker is gone.
    auto gray = std::make_shared<Gray>(sw.weak_from_this(), userid, callPosition);
    gray->gray_url = registryString(sw, "gray_url");
    gray->gray_alg = registryString(sw, "gray_alg");
    gray->gray_key = Base64StdDecodePrefix(registryString(sw, "gray_key"));
    return gray;
}

// Blocks its caller, so it must not run on the thread that has to finish the start-up. A start-up
// first seen as finished on the fourth poll returns after about 8 seconds: three of polling and
// five more.
void checkStartupFinish(ServiceWorker& sw) {
    while (!sw.startupFinished()) {
        SleepFor(std::chrono::seconds(1));
    }
    SleepFor(std::chrono::seconds(5));
    SW_TRACE("Client startup finish,send event to client");
}

bool Gray::offerChoice(std::string answer) {
    std::lock_guard lock(choiceMutex_);
    if (chooice_) {
        return false;
    }
    chooice_ = std::move(answer);
    choiceReady_.notify_one();
    return true;
}

std::string Gray::takeChoice() {
    std::unique_lock lock(choiceMutex_);
    choiceReady_.wait(lock, [&] { return chooice_.has_value(); });
    std::string answer = std::move(*chooice_);
    // Moving the text out leaves the optional filled; without the reset the next takeChoice would
    // return at once and offerChoice would refuse further answers.
    chooice_.reset();
    return answer;
}

Error Gray::getRemote() {
    Error last = Error::New("no tries");
    for (std::int64_t i = 0; i < requestCountes; ++i) {
        Result<Bytes> fetched = httpGet(gray_url);
        if (!fetched.ok()) {
            last = fetched.err;
            continue;
        }
        Result<Bytes> plain = Decrypt(gray_alg, gray_key, fetched.value);
        if (!plain.ok()) {
            SW_ERROR("Gray getRemote: Failed to decrypt data:", plain.err);
            last = plain.err;
            continue;
        }
        // Decrypting with a wrong key can yield garbage without an error, so a text cId member
        // serves as the proof that the rules were opened. Only then is data replaced.
        if (JsonDocument::parse(ByteToStr(plain.value)).find({"cId"}).isString()) {
            // httpGet counted the bytes as prefetch traffic of the gray URL already.
            data = std::move(plain.value);
            return {};
        }
        last = Error::New("Failed to load data.Invalid key(cId): no string member \"cId\"");
    }
    return last;
}

Error Gray::getCentralUrl() {
    std::shared_ptr<ServiceWorker> worker = sw.lock();
    if (!worker) {
        return Error::New("the service worker is gone");
    }
    GrayFacts facts;
    // Server time, so that the rules do not depend on the device clock: 1000 on the device and a
    // timediff of 20 give 1020.
    facts.now = Runtime::Get().clock()->UnixSeconds() + worker->timediff();
    facts.secure = [worker](const std::string& key) { return worker->SecureGetString(key); };
    facts.userid = userid;
    facts.osType = worker->EnvGet("OSType");
    facts.deviceModel = worker->EnvGet("DeviceModel");
    facts.centralUrl = registryCentralUrl(*worker);
    facts.appId = JsonDocument::parse(worker->GetCentralString("app_info")).getString({"app_id"});
    facts.callPosition = callPosition;
    Result<GrayPlan> plan = evaluateGrayRules(JsonDocument::parse(ByteToStr(data)), facts);
    if (!plan.ok()) {
        return plan.err;
    }
    // Taken even when no version matches, since backToDefault also needs a prompt from here.
    params = std::move(plan.value.params);
    // An empty version leaves these three members as they were; grayHandle reads an empty
    // new_centralurl as no version for this user.
    if (!plan.value.version.empty()) {
        bundle_version = plan.value.version;
        new_centralurl = plan.value.newCentralUrl;
        bundlerepo_url = plan.value.bundleUrl;
    }
    default_version = plan.value.defaultVersion;
    bundlerepo_size = plan.value.bundleSize;
    return {};
}

Error Gray::sendClient(std::string_view command) {
    auto prompt = params.find(std::string(command));
    if (prompt == params.end()) {
        return Errorf("the gray rules file has no prompt for %s", command);
    }
    SW_TRACEF("Pushing gray event to client Command: %s Param: %s\n", command, prompt->second);
    Event event;
    event.Command = std::string(command);
    // The prompt goes in unquoted and so must be JSON itself: {"a":1} for GrayRelease gives
    // {"GrayRelease":{"a":1}}.
    event.Name = "{" + jsonQuote(command) + ":" + prompt->second + "}";
    QueueEvent(event);
    return {};
}

// Fetches the central file first and the bundle second, into a folder named after the version.
// worker_newbundledir is set only at the two successful ends, a reusable bundle or a newly
// committed one, so a failed call does not change it.
Error Gray::download(bool progress) {
    std::shared_ptr<ServiceWorker> worker = sw.lock();
    if (!worker) {
        return Error::New("the service worker is gone");
    }
    std::string dataDir = WritableEnvDir(*worker->environ(), "DataDir", "keeping gray-release files");
    if (dataDir.empty()) {
        return Error::New("no data folder for gray-release files");
    }
    fs::path folder = fs::path(dataDir) / "newbundle" / bundle_version;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return Errorf("mkdir %s: %s", folder.string(), ec.message());
    }
    std::optional<fs::path> centralFile = SafeJoin(folder, lastPathElement(new_centralurl));
    std::optional<fs::path> bundleFile = SafeJoin(folder, lastPathElement(bundlerepo_url));
    // Both names come from the URLs, and two equal names would make the bundle replace the central
    // file written before it.
    if (!centralFile || !bundleFile || *centralFile == *bundleFile) {
        return Errorf("the URLs %s and %s do not name two files", new_centralurl, bundlerepo_url);
    }
    retry::Client client = downloadClient();

    Result<retry::Request> central = retry::NewRequest("GET", new_centralurl);
    if (!central.ok()) {
        return central.err;
    }
    Result<HttpResponse> centralAnswer = client.Do(std::move(central.value));
    if (!centralAnswer.ok()) {
        return centralAnswer.err;
    }
    if (centralAnswer.value.status != 200) {
        return Error::New("request central " + centralAnswer.value.statusLine);
    }
    if (Error err = writeStagedFile(*centralFile, centralAnswer.value.body, kGrayFileMode)) {
        return err;
    }
    countPrefetch(new_centralurl, static_cast<std::int64_t>(centralAnswer.value.body.size()));

    // A bundle left by an earlier run is reused when its size equals the one in the rules; 900
    // bytes against 1000 removes it and downloads again. The central file has been fetched anew by
    // this point either way.
    if (fs::exists(*bundleFile, ec)) {
        std::uintmax_t size = fs::file_size(*bundleFile, ec);
        if (!ec && static_cast<std::int64_t>(size) == bundlerepo_size) {
            SW_TRACE("Found bundle cache,cancel download from web service.");
            worker->SecureSetString("worker_newbundledir", folder.string());
            worker->EnvSet("worker_downloadpers", "100");
            return {};
        }
        fs::remove(*bundleFile, ec);
        SW_TRACE("Found bundle cache but mismatch size,restart download from web service.");
    }

    Result<retry::Request> bundle = retry::NewRequest("GET", bundlerepo_url);
    if (!bundle.ok()) {
        return bundle.err;
    }
    StagedFile file(*bundleFile, kGrayFileMode);
    std::int64_t total = 0;
    std::int64_t written = 0;
    Error writeError;
    auto report = [&](bool done) {
        if (progress) {
            worker->EnvSet("worker_downloadpers", grayProgress(written, total, done));
        }
    };
    // Writes the bundle piece by piece as it arrives. The body of another status is let through
    // without touching the file, because it is not the bundle; the status itself is judged after
    // Do.
    bundle.value.http.bodySink = [&](const HttpResponse& head, std::uint64_t offset, std::string_view piece) {
        if (head.status != 200) {
            return true;
        }
        if (offset == 0) {
            // A new answer (the first, or a retry after a broken one) starts the file again.
            total = bundleTotal(head, bundlerepo_size);
            written = 0;
            if ((writeError = file.open())) {
                return false;
            }
        }
        if ((writeError = file.write(piece))) {
            return false;
        }
        written += static_cast<std::int64_t>(piece.size());
        report(false);
        return true;
    };
    Result<HttpResponse> answer = client.Do(std::move(bundle.value));
    // Checked before the answer, so that a disk error is reported as itself and not as what Do
    // made of the stopped body.
    if (writeError) {
        return writeError;
    }
    if (!answer.ok()) {
        // The file is open only if a 200 body had begun; a failure before that leaves the folder
        // and the central file in place.
        if (file.opened()) {
            // The body broke off: nothing of this version is kept.
            file.discard();
            fs::remove_all(folder, ec);
            countPrefetch(bundlerepo_url, written);
        }
        return answer.err;
    }
    if (answer.value.status != 200) {
        return Error::New(answer.value.statusLine);
    }
    // If the sink saw no piece, as with an empty body, neither the total nor the file has been set
    // up yet, and commit needs an open file.
    if (!file.opened()) {
        total = bundleTotal(answer.value, bundlerepo_size);
        if (Error err = file.open()) {
            return err;
        }
    }
    report(true);
    SW_TRACE("new version repo bundle resource download finish.");
    if (Error err = file.commit()) {
        return err;
    }
    worker->SecureSetString("worker_newbundledir", folder.string());
    countPrefetch(bundlerepo_url, written);
    return {};
}

void Gray::grayHandle() {
    std::shared_ptr<ServiceWorker> worker = sw.lock();
    if (!worker) {
        return;
    }
    worker->grayHandleStatus().store(1);
    // Sets the status back to 0 on every return below. The shared_ptr is declared earlier and so
    // destroyed later, which keeps this reference valid in the destructor.
    struct Done {
        ServiceWorker& worker;
        ~Done() { worker.grayHandleStatus().store(0); }
    } done{*worker};

    if (Error err = getRemote()) {
        SW_ERROR("Cannot request specified URL:", gray_url, " ERROR:", err);
        return;
    }
    if (Error err = getCentralUrl()) {
        SW_ERROR("Handle gray file fail, ERROR:", err);
        return;
    }
    std::string stored = worker->SecureGetString("worker_newcentral");
    if (!new_centralurl.empty()) {
        SW_TRACE("Found central url from gray, URL:", new_centralurl);
        std::string code = centralVersionCode(*worker);
        if (!code.empty()) {
            // With code "12" the text looked for is "-12"; a new URL that holds it is taken as the
            // version already in use, and the run ends before any prompt.
            std::string v = "-" + code;
            SW_TRACE("Found central url from gray, versionCodeStr:", v);
            if (new_centralurl.find(v) != std::string::npos) {
                SW_TRACE("Gray and Secure central url same,stop processing.");
                return;
            }
        }
        if (new_centralurl == stored) {
            SW_TRACE("Gray and Secure central url same,stop processing.");
            return;
        }
    } else {
        // No rule chose a version and no switch is on record, so there is nothing to undo. A
        // completed return to the default stores the registry's URL instead, and later runs then
        // stop at the comparison below.
        if (stored.empty()) {
            SW_TRACE("Do not satisfy all grayscale publish rules,return execute default version.");
            return;
        }
        std::string registryUrl = registryCentralUrl(*worker);
        if (stored == registryUrl) {
            SW_TRACE("The current version is already the default,return execute default version.");
            return;
        }
        SW_TRACE("From gray go back to the default version,continue processing");
        Result<std::string> bundle = grayBundleUrl(registryUrl);
        if (!bundle.ok()) {
            SW_ERROR("Handle gray file fail, ERROR:", bundle.err);
            return;
        }
        // Set only once the bundle URL is known. They make the default an ordinary download
        // target, and the name "default" selects the branch without a question.
        new_centralurl = registryUrl;
        bundlerepo_url = bundle.value;
        bundle_version = "default";
    }
    if (bundle_version != "default") {
        chosenVersion(*worker);
    } else {
        backToDefault(*worker);
    }
}

// Uses up one answer per round; one other than "yes", in upper or lower case, ends the run.
// worker_downloadpers is "0" before each try and "-1" after a failed one.
void Gray::chosenVersion(ServiceWorker& worker) {
    checkStartupFinish(worker);
    // Without a prompt no answer could be expected, and takeChoice would wait without end.
    if (Error err = sendClient(command::GrayRelease)) {
        SW_ERROR("Send event to client: ", err);
        return;
    }
    for (;;) {
        if (!equalsIgnoreCase(takeChoice(), "yes")) {
            SW_TRACE("User disagree update app,stop processing.");
            return;
        }
        SW_TRACE("User agree update app,ready to download resources.");
        worker.EnvSet("worker_downloadpers", "0");
        SW_TRACEF("Srart download %s version resource...\n", bundle_version);
        if (Error err = download(true)) {
            SW_ERROR("Cannot request specified URL:", bundlerepo_url, " ERROR:", err);
            worker.EnvSet("worker_downloadpers", "-1");
            if (Error sent = sendClient(command::GrayDownloadError)) {
                SW_ERROR("Send event to client: ", sent);
                return;
            }
            // The user's answer to the error prompt decides whether to try again.
            continue;
        }
        SW_TRACEF("The %s version resource was successfully downloaded.\n", bundle_version);
        // Stored after download has recorded the folder, so the new URL takes effect only with its
        // files in place. A finish prompt that cannot be sent is just logged and does not undo the
        // switch.
        worker.SecureSetString("worker_newcentral", new_centralurl);
        if (Error sent = sendClient(command::GrayDownloadFinish)) {
            SW_ERROR("Send event to client:", sent);
        }
        return;
    }
}

// Asks no question, and downloads before it waits for the start-up, which only the finish prompt
// and the stored URL have to follow.
void Gray::backToDefault(ServiceWorker& worker) {
    SW_TRACE("Srart download default version resource...");
    if (Error err = download(false)) {
        SW_TRACE("Cannot request specified URL:", bundlerepo_url, " ERROR:", err);
        SW_TRACE("Using the client preset assets resources");
        worker.SecureSetString("__RebuildCache", "yes");
        // Drops the gray version although nothing was downloaded; the next run finds the value
        // empty and stops early unless a rule chooses a version.
        worker.SecureSetString("worker_newcentral", "");
        return;
    }
    SW_TRACE("The default version resource was successfully downloaded.");
    checkStartupFinish(worker);
    worker.SecureSetString("worker_newcentral", new_centralurl);
    if (Error sent = sendClient(command::GrayDownloadFinish)) {
        SW_ERROR("Send event to client:", sent);
    }
}

} // namespace worker
