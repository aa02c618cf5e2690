// The debug actions of a scanned QR code (HandleQRCode of a stage context): open a stage that
// allows it, switch to another central configuration and restart, or upload the recent log files.
//
// A stage opens only when its parameters carry "x-qrcode-launch" = "yes". The central switch and
// the log upload change what the app runs or send its logs away, so a code carries them only in
// a debug build or when its "__key" verifies under the QR verification key, the registry's
// "qr_verify_key" (standard Base64; empty by default, which refuses them); see QrPayload.h for
// what the key signs. Logs are uploaded only to https URLs.
#pragma once

#include <chrono>

#include "worker/localtime/LocalTime.h"
#include "worker/sw/WorkerParts.h"

namespace worker {

struct QrOptions {
    // Also lets logs go over plain http to a loopback address (test servers).
    bool allowLoopbackHttp = false;
    // The zone of the archive's name and the days' cut-off.
    LocalTime zone;
    std::chrono::milliseconds uploadTimeout{std::chrono::seconds(120)};
};

// True when an action was started.
bool HandleQRCode(ServiceWorker& sw, const std::string& text, const QrOptions& options = {});

// Fills parts.handleQRCode.
void addQrParts(WorkerParts& parts, QrOptions options = {});

} // namespace worker
