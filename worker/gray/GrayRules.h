// The gray-release rules file read for one user and device: the prompts of its "grayModal", the
// first rule that matches (by date window, user group or device) with the version it rolls out and
// the URLs of that version's central file and bundle, or else the file's "default" section.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "worker/base/Error.h"
#include "worker/json/JsonDocument.h"
#include "worker/localtime/LocalTime.h"

namespace worker {

// What the rules are matched against.
struct GrayFacts {
    // The device's Unix seconds plus the worker's timediff (server time).
    std::int64_t now = 0;
    // The zone the rules' dates are written in: the device's.
    LocalTime zone;
    // A value of the secure store by key: a group rule names the key that holds the user's id.
    std::function<std::string(const std::string& key)> secure;
    // The user id of the check, used when the group rule's key holds none.
    std::string userid;
    // Environment "OSType" and "DeviceModel".
    std::string osType;
    std::string deviceModel;
    // The registry's central URL, and "app_id" of the held central document's "app_info".
    std::string centralUrl;
    std::string appId;
    // Where the check was started (0 at start-up, 1 from a context); written into the match logs.
    std::int64_t callPosition = 0;
};

// The outcome of one evaluation.
struct GrayPlan {
    // Event name → prompt object as JSON text, "isForce" already set.
    std::map<std::string, std::string> params;
    // The chosen version; empty when no rule chose one.
    std::string version;
    // The chosen version's central file and bundle; empty when no rule chose one, or when the
    // central URL's path is too short to hold an application and a version folder.
    std::string newCentralUrl;
    std::string bundleUrl;
    // Bytes of the chosen version's bundle, or of the default bundle.
    std::int64_t bundleSize = 0;
    // "versionCode" of the default section (logged only).
    std::string defaultVersion;
};

// Evaluates the decrypted rules file. Fails when a matching rule's "bundleSize" is not a number,
// its version cannot name a folder, or no bundle URL can be derived from the new central URL.
Result<GrayPlan> evaluateGrayRules(const JsonDocument& rules, const GrayFacts& facts);

// The rules' flag test: true, a non-zero number, and the texts "1", "t" and "true" in any case.
bool grayFlagTrue(const JsonValue& value);

// A rule date "2024-05-01T12:00" (local date and time in zone) as Unix seconds.
Result<std::int64_t> parseGrayTime(const std::string& text, const LocalTime& zone);

// The central URL of a version: in the path's last three segments (application folder, version
// folder, file) the application folder becomes ruleAppId when given, and the version folder the
// application (docAppId when given, else that folder) + "-" + version. Empty for a path of three
// segments or fewer.
std::string grayVersionUrl(const std::string& centralUrl, const std::string& ruleAppId, const std::string& docAppId,
                           const std::string& version);

// The main repository's bundle beside a central file: the first "central." of the URL's last path
// segment becomes "repo_main.". Only that segment is looked at, so a host or folder named
// "central." is never rewritten; a last segment without it is an error.
Result<std::string> grayBundleUrl(const std::string& centralUrl);

// The download progress text: the integer part of written ÷ total × 100 in single precision; with
// an unknown total (0 or less) "0" while the body arrives and "100" once it is done.
std::string grayProgress(std::int64_t written, std::int64_t total, bool done);

} // namespace worker
