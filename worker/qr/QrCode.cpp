/*
 * Runs the action a scanned code asks for. HandleQRCode() tries the payload readers in a fixed
 * order, stage, central switch, log upload, and the first that accepts the text decides: a refusal
 * after that ends the call instead of moving on to the next action. A stage is gated by its own
 * resolved parameters, the other two by authorised(), and an upload by uploadAllowed() as well.
 * addQrParts() binds the options and installs the handler in the worker's parts.
 */
#include "worker/qr/QrCode.h"

#include <filesystem>
#include <system_error>

#include "worker/base/Codec.h"
#include "worker/base/UrlRef.h"
#include "worker/crypto/BuildInfo.h"
#include "worker/env/EnvDirs.h"
#include "worker/env/Environ.h"
#include "worker/http/Downloads.h"
#include "worker/log/Log.h"
#include "worker/qr/LogUpload.h"
#include "worker/qr/QrPayload.h"
#include "worker/registry/Registry.h"
#include "worker/runtime/Runtime.h"
#include "worker/stage/StageRecord.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

// Whether the payload may run a central switch or a log upload; a refusal is logged.
bool authorised(ServiceWorker& sw, const std::string& text, const char* action) {
    // A debug build skips the key altogether. Otherwise each gap refuses: no registry, no key, a
    // key that does not decode or decodes to nothing, a payload that does not verify.
    if (isDebugBuild()) {
        return true;
    }
    std::shared_ptr<Registry> registry = sw.registry();
    std::string keyText = registry ? registry->getString("qr_verify_key") : std::string();
    if (keyText.empty()) {
        SW_ERROR(std::string("QRCODE: ") + action + " refused: no QR verification key is configured");
        return false;
    }
    Result<Bytes> key = Base64StdDecode(keyText);
    if (!key.ok() || key.value.empty()) {
        SW_ERROR(std::string("QRCODE: ") + action + " refused: the QR verification key is not standard Base64");
        return false;
    }
    Result<QrPayload> payload = parseQrPayload(text);
    if (!payload.ok() || !qrKeyValid(payload.value, key.value)) {
        SW_ERROR(std::string("QRCODE: ") + action + " refused: the code's __key does not verify");
        return false;
    }
    return true;
}

bool isLoopbackHost(const std::string& host) {
    std::string name = host;
    // The port and brackets go first: "[::1]:8080" gives "::1" and "localhost:8080" gives
    // "localhost".
    if (!name.empty() && name.front() == '[') {
        name = name.substr(1, name.find(']') == std::string::npos ? std::string::npos : name.find(']') - 1);
    } else if (size_t colon = name.rfind(':'); colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    return name == "localhost" || name == "::1" || name.rfind("127.", 0) == 0;
}

// Logs leave the device only encrypted in transit.
bool uploadAllowed(const std::string& url, const QrOptions& options) {
    std::string host;
    std::string path;
    splitUrl(url, host, path);
    if (url.rfind("https://", 0) == 0 && !host.empty()) {
        return true;
    }
    return options.allowLoopbackHttp && url.rfind("http://", 0) == 0 && isLoopbackHost(host);
}

void switchToCentral(ServiceWorker& sw, const std::string& url) {
    // The old cache is emptied before the switch. Errors land in ec and are ignored, so a folder
    // that cannot be cleared does not stop the switch; without a writable folder the step is
    // skipped.
    if (std::string cache = WritableEnvDir(*sw.environ(), "CacheDir", "the QR code's central switch"); !cache.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(cache, ec);
        std::filesystem::create_directories(cache, ec);
        std::filesystem::permissions(cache, std::filesystem::perms::all, ec);
    }
    sw.EnvSet("__IgnoreBundle", "yes");
    sw.SecureSetString("__RebuildCache", "yes");
    std::string path;
    // The resolved address is only traced: when UrlPath() fails, the log line is lost but not the
    // switch.
    if (UrlPath(url, path)) {
        SW_TRACE("QRCODE: CENT Log server URL: " + ResolveReference(url, "/logSubmit"));
    }
    // The switch is a pluggable part and may be absent; the restart follows either way, and
    // HandleQRCode() still returns true.
    if (auto switchCentral = Runtime::Get().parts().switchCentral) {
        switchCentral(sw, url);
    } else {
        SW_ERROR("QRCODE: CENT switching the central configuration is not available; restarting on the current one");
    }
    sw.RestartApp();
}

} // namespace

bool HandleQRCode(ServiceWorker& sw, const std::string& text, const QrOptions& options) {
    Result<std::string> stage = getStageByQRCode(text);
    if (stage.ok()) {
        const std::string& id = stage.value;
        // Declared outside the block so that the result outlives resolveOnly, which has to end
        // before LaunchStage() below is called.
        Result<Event> resolved;
        {
            // Only a look-up: the permission check must not start auth stages.
            StageResolveOnly resolveOnly;
            resolved = sw.resolveStage(id);
        }
        auto allowed = resolved.value.params.find("x-qrcode-launch");
        if (!resolved.ok() || allowed == resolved.value.params.end() || allowed->second != "yes") {
            SW_TRACE("QRCODE: Launching stage " + id + " by QR Code is NOT allowed");
            return false;
        }
        SW_TRACE("QRCODE: Invoking stage " + id);
        sw.LaunchStage(id);
        return true;
    }
    SW_TRACE("QRCODE: STG " + stage.err.Message());

    Result<std::string> central = getCentralByQRCode(text);
    if (central.ok()) {
        // The whole text is passed again because the signature covers the query, not just the URL
        // read out of it.
        if (!authorised(sw, text, "CENT central switch")) {
            return false;
        }
        switchToCentral(sw, central.value);
        return true;
    }
    SW_TRACE("QRCODE: CENT " + central.err.Message());

    Result<QrLogAction> logs = getSentUrlByQRCode(text);
    if (!logs.ok()) {
        SW_TRACE("QRCODE: LOG " + logs.err.Message());
        return false;
    }
    if (!authorised(sw, text, "LOG log upload")) {
        return false;
    }
    if (!uploadAllowed(logs.value.url, options)) {
        SW_ERROR("QRCODE: LOG log upload refused: logs go only to https URLs, not to " + logs.value.url);
        return false;
    }
    std::string dataDir = sw.EnvGet("DataDir");
    // "logs" is appended below without a separator, which is why this default ends in a slash and
    // why DataDir has to end in one too.
    if (dataDir.empty()) {
        dataDir = "./";
    }
    LogUploadOptions upload;
    upload.deviceModel = sw.EnvGet("DeviceModel");
    upload.zone = options.zone;
    upload.timeout = options.uploadTimeout;
    // Blocks until the upload has ended and returns nothing, so the true below means started, not
    // delivered.
    uploadfile(dataDir + "logs", logs.value.url, logs.value.days, upload);
    return true;
}

void addQrParts(WorkerParts& parts, QrOptions options) {
    // The options are captured by value, since the handler outlives this call.
    parts.handleQRCode = [options](ServiceWorker& sw, const std::string& text) {
        return HandleQRCode(sw, text, options);
    };
}

} // namespace worker
