// The QR code's log action: the log files of the last days packed into one zip archive in the log
// folder and posted as a multipart form to a collection server; the archive is removed afterwards.
#pragma once

#include <chrono>
#include <string>

#include "worker/base/Clock.h"
#include "worker/base/Error.h"
#include "worker/localtime/LocalTime.h"

namespace worker {

// Writes the archive of the ".dat" files of the source folder whose names sort after the cut-off
// name, each deflated under its own name with its time and mode, in name order. Entry failures are
// only logged; an archive that cannot be written is the error. Exported to the host.
Error Zip(const std::string& source, const std::string& archive, const std::string& cutoff);

// The archive's name: the words of the device model run together, "_" and the local time as
// HHMMSS; without a model the local date and time as YYYYMMDDHHMMSS; then ".zip".
std::string logArchiveName(const std::string& deviceModel, Clock::TimePoint now, const LocalTime& zone);

// The cut-off name of n days (the days text as a decimal, 0 when it is none): the local date n × 24
// hours before now as YYYYMMDD, then ".dat".
std::string logCutoffName(const std::string& days, Clock::TimePoint now, const LocalTime& zone);

struct LogUploadOptions {
    std::string deviceModel;
    LocalTime zone;
    // The caller waits for the whole upload; a server that never answers ends it after this long.
    std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

// uploadfile: archives the folder's recent log files and posts them in the form field "uploadfile"
// with a plain client (no worker certificates, cookies, retries or redirects); every failure is
// logged at trace level and the archive never outlives the call.
void uploadfile(const std::string& folder, const std::string& url, const std::string& days,
                const LogUploadOptions& options);

} // namespace worker
