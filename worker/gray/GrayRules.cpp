/*
 * Reduces a rules document and the facts about one user and device to a plan of version, URLs,
 * size and prompts. evaluateGrayRules copies the prompts first, then walks the rules in order and
 * stops at the first one whose date, group or device test passes. A match with a version goes on
 * through the URL builders; otherwise the default section supplies the size and every prompt is
 * forced. The functions share no mutable state, so the result depends on the arguments alone,
 * including what the facts' secure callback returns. Errors travel in the Result, whose plan may
 * then be half filled.
 */
#include "worker/gray/GrayRules.h"

#include <cctype>
#include <charconv>
#include <ctime>
#include <vector>

#include "worker/base/Format.h"
#include "worker/base/Text.h"
#include "worker/log/Log.h"
#include "worker/repo/RepoNames.h"

namespace worker {
namespace {

// The text of a value as the rules read it: a string's content, any other value as written.
std::string textOf(const JsonValue& value) {
    return value.isString() ? value.getString() : std::string(value.raw());
}

// Where the path of a URL stands in its text: from the first "/" after the authority up to the
// query or fragment. begin == npos when the URL has no path.
struct PathRange {
    size_t begin = std::string::npos;
    size_t end = std::string::npos;
};

PathRange pathRange(const std::string& url) {
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : url.find_first_of("/?#", scheme + 3);
    PathRange range;
    if (start == std::string::npos || url[start] != '/') {
        return range;
    }
    range.begin = start;
    size_t stop = url.find_first_of("?#", start);
    range.end = stop == std::string::npos ? url.size() : stop;
    return range;
}

// Reads at and at + 1 unchecked, so the caller must have tested the length. The casts matter
// because std::isdigit is undefined for negative char values.
bool twoDigits(const std::string& text, size_t at, int& out) {
    if (!std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        return false;
    }
    out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; parseGrayTime tests the month earlier in
// the same condition.
int daysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Both ends count as inside, to the second: an end of "2024-05-01T12:00" still matches at 12:00:00
// but not at 12:00:01. A missing or malformed date is logged and the rule does not match, so the
// walk goes on to the next rule.
bool dateMatches(const JsonDocument& rule, const GrayFacts& facts) {
    Result<std::int64_t> start = parseGrayTime(rule.getString({"startTime"}), facts.zone);
    Result<std::int64_t> end = parseGrayTime(rule.getString({"endTime"}), facts.zone);
    if (!start.ok() || !end.ok()) {
        SW_ERROR("Gray handle date dimension ERRORS: ", start.ok() ? end.err : start.err);
        return false;
    }
    return start.value <= facts.now && facts.now <= end.value;
}

// Whole lines only: a user id matches a line equal to it, never the end of a longer id.
bool groupMatches(const JsonDocument& rule, const GrayFacts& facts) {
    std::string uid = facts.secure ? facts.secure(rule.getString({"groupType"})) : std::string();
    if (uid.empty()) {
        uid = facts.userid;
    }
    // Without this exit an empty id would equal a blank line in the group text and match it.
    if (uid.empty()) {
        return false;
    }
    for (std::string line : splitAt(rule.getString({"group"}), '\n')) {
        // Group texts written on another system end their lines with CR LF.
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (line == uid) {
            return true;
        }
    }
    return false;
}

// Both the system and the model must fit. An empty phone list admits every model; otherwise one
// entry must equal the model as a whole, ignoring case.
bool deviceMatches(const JsonDocument& rule, const GrayFacts& facts) {
    std::string deviceType = lowerAscii(rule.getString({"deviceType"}));
    if (deviceType != "all" && deviceType != lowerAscii(facts.osType)) {
        return false;
    }
    std::vector<JsonValue> phones = rule.find({"phoneList"}).elements();
    if (phones.empty()) {
        return true;
    }
    std::string model = lowerAscii(facts.deviceModel);
    for (const JsonValue& phone : phones) {
        if (lowerAscii(textOf(phone)) == model) {
            return true;
        }
    }
    return false;
}

// Sets "isForce" of every prompt object to rawJson; a text that is no JSON value is written as a
// string, so the prompt stays a valid object.
void setForce(std::map<std::string, std::string>& params, const std::string& rawJson) {
    for (auto& [name, text] : params) {
        JsonDocument prompt = JsonDocument::parse(text);
        if (!prompt.root().isObject()) {
            continue;
        }
        if (!prompt.setRaw({"isForce"}, rawJson)) {
            prompt.setString({"isForce"}, rawJson);
        }
        text = prompt.text();
    }
}

// Accepts an array of rules, an object whose member values are the rules, or a single bare value
// as one rule. A missing "gray" gives an empty list, which leads to the default section.
std::vector<JsonValue> rulesOf(const JsonValue& gray) {
    if (gray.isArray()) {
        return gray.elements();
    }
    std::vector<JsonValue> rules;
    if (gray.isObject()) {
        for (auto& member : gray.members()) {
            rules.push_back(member.second);
        }
    } else if (gray.exists()) {
        rules.push_back(gray);
    }
    return rules;
}

} // namespace

bool grayFlagTrue(const JsonValue& value) {
    switch (value.type()) {
    case JsonType::Boolean:
        return value.getBool();
    case JsonType::Number:
        return value.getNumber() != 0;
    case JsonType::String: {
        std::string text = lowerAscii(value.getString());
        return text == "1" || text == "t" || text == "true";
    }
    default:
        return false;
    }
}

Result<std::int64_t> parseGrayTime(const std::string& text, const LocalTime& zone) {
    Result<std::int64_t> out;
    std::tm tm{};
    int year = 0;
    int month = 0;
    int day = 0;
    // The length is tested first, so the fixed positions read here and by twoDigits lie inside the
    // text.
    bool shaped = text.size() == 16 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':';
    if (shaped) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + 4, year);
        // from_chars would take a leading minus and would stop early at a stray letter. The digit
        // test rejects "-024" and the end test rejects "20x4".
        shaped = ec == std::errc() && end == text.data() + 4 && std::isdigit(static_cast<unsigned char>(text[0]));
    }
    shaped = shaped && twoDigits(text, 5, month) && twoDigits(text, 8, day) && twoDigits(text, 11, tm.tm_hour) &&
             twoDigits(text, 14, tm.tm_min);
    if (!shaped) {
        out.err = Errorf("parsing time %q as \"2006-01-02T15:04\": cannot parse", text);
        return out;
    }
    // Checked here so that an impossible date such as 2023-02-29 is reported instead of reaching
    // the zone conversion.
    if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || tm.tm_hour > 23 || tm.tm_min > 59) {
        out.err = Errorf("parsing time %q: value out of range", text);
        return out;
    }
    // std::tm counts years from 1900 and months from 0, so May 2024 becomes 124 and 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    std::optional<Clock::TimePoint> at = zone.moment(tm);
    if (!at) {
        out.err = Errorf("parsing time %q: no such local time", text);
        return out;
    }
    out.value = std::chrono::duration_cast<std::chrono::seconds>(at->time_since_epoch()).count();
    return out;
}

std::string grayVersionUrl(const std::string& centralUrl, const std::string& ruleAppId, const std::string& docAppId,
                           const std::string& version) {
    PathRange range = pathRange(centralUrl);
    if (range.begin == std::string::npos) {
        return {};
    }
    std::vector<std::string> parts = splitAt(centralUrl.substr(range.begin, range.end - range.begin), '/');
    size_t n = parts.size();
    // The piece before the leading slash counts too, so "/shop/shop-1.0/central.json" gives n = 4,
    // the shortest path accepted. The test also keeps n - 3 from wrapping around.
    if (n <= 3) {
        return {};
    }
    if (!ruleAppId.empty()) {
        parts[n - 3] = ruleAppId;
    }
    // The rule's id changes the folder, while the document's id changes only the prefix of the
    // version folder. With rule id "beta", document id "shop" and version "2.0",
    // "/shop/shop-1.0/central.json" becomes "/beta/shop-2.0/central.json".
    std::string app = parts[n - 3];
    if (!docAppId.empty()) {
        SW_TRACE("app_id:", docAppId);
        app = docAppId;
    }
    parts[n - 2] = app + "-" + version;
    std::string path;
    for (size_t i = 0; i < n; ++i) {
        path += (i == 0 ? "" : "/") + parts[i];
    }
    // Host, query and fragment are carried over unchanged.
    return centralUrl.substr(0, range.begin) + path + centralUrl.substr(range.end);
}

Result<std::string> grayBundleUrl(const std::string& centralUrl) {
    PathRange range = pathRange(centralUrl);
    // Searching backwards from the path's last character keeps a slash in the query from being
    // taken as the start of the file name.
    size_t last = range.begin == std::string::npos ? std::string::npos : centralUrl.rfind('/', range.end - 1);
    size_t at = last == std::string::npos ? std::string::npos : centralUrl.find("central.", last);
    // The search for "central." can run on into the query, so a hit that ends beyond the path is
    // refused. A file name "central.json" becomes "repo_main.json".
    if (at == std::string::npos || at + std::string_view("central.").size() > range.end) {
        return {{}, Errorf("no \"central.\" in the file name of %s to name its bundle", centralUrl)};
    }
    std::string url = centralUrl;
    url.replace(at, std::string_view("central.").size(), "repo_main.");
    return {url, {}};
}

std::string grayProgress(std::int64_t written, std::int64_t total, bool done) {
    if (total <= 0) {
        return done ? "100" : "0";
    }
    // The cast cuts off the fraction: 2 of 3 bytes gives "66", and 999 of 1000 gives "99". With a
    // known total, done plays no part.
    float share = static_cast<float>(written) / static_cast<float>(total) * 100.0f;
    return std::to_string(static_cast<std::int64_t>(share));
}

Result<GrayPlan> evaluateGrayRules(const JsonDocument& rules, const GrayFacts& facts) {
    Result<GrayPlan> out;
    GrayPlan& plan = out.value;
    for (const auto& [name, prompt] : rules.find({"grayModal"}).members()) {
        plan.params[name] = std::string(prompt.raw());
    }
    std::string version;
    JsonDocument chosen;
    bool matched = false;
    for (const JsonValue& value : rulesOf(rules.find({"gray"}))) {
        // A rule may be an object or a string that holds the object as JSON text; textOf brings
        // both to the same text for parsing.
        std::string text = textOf(value);
        if (text.empty()) {
            SW_TRACE("Unpublished grayscale resources,will execute default version.");
            continue;
        }
        JsonDocument rule = JsonDocument::parse(text);
        std::vector<std::string> type = splitAt(rule.getString({"type"}), '/');
        if (type.size() < 2) {
            continue;
        }
        // The kind is the second "/" piece up to its first dot, so "rules/date.json" gives "date".
        // The size test above guards type[1].
        std::string kind = type[1].substr(0, type[1].find('.'));
        JsonValue enable = rule.find({"isEnable"});
        // A rule without "isEnable" counts as enabled; only a value that is present and not true
        // closes it.
        if (enable.exists() && !grayFlagTrue(enable)) {
            SW_TRACEF("The %s grayscale rule has been closed", kind);
            continue;
        }
        if (kind == "date" && dateMatches(rule, facts)) {
            SW_TRACE(facts.callPosition, "The user satisfy date publish rules.");
        } else if (kind == "group" && groupMatches(rule, facts)) {
            SW_TRACE(facts.callPosition, "The user satisfy group publish rules.");
        } else if (kind == "device" && deviceMatches(rule, facts)) {
            SW_TRACE(facts.callPosition, "The user satisfy device publish rules.");
        } else {
            continue;
        }
        version = rule.getString({"version"});
        // Moved out of the loop because appId, bundleSize and isForce are still read from the rule
        // afterwards.
        chosen = std::move(rule);
        matched = true;
        break;
    }
    // A matching rule without a version falls through to the default section; later rules are not
    // tried, as the loop has already ended.
    if (matched && !version.empty()) {
        // The version names the folder its files are written to.
        if (!IsSafeFolderName(version)) {
            out.err = Errorf("the gray version %q cannot name a folder", version);
            return out;
        }
        plan.version = version;
        plan.newCentralUrl = grayVersionUrl(facts.centralUrl, chosen.getString({"appId"}), facts.appId, version);
        // A central URL with too short a path is no error here: both URLs stay empty while version
        // and size are still filled, so callers must test the URL as well as the version.
        if (!plan.newCentralUrl.empty()) {
            Result<std::string> bundle = grayBundleUrl(plan.newCentralUrl);
            if (!bundle.ok()) {
                out.err = bundle.err;
                return out;
            }
            plan.bundleUrl = bundle.value;
        }
        JsonValue size = chosen.find({"bundleSize"});
        if (size.type() != JsonType::Number) {
            out.err = Errorf("Failed to load data.Invalid key(bundleSize): %s",
                             size.exists() ? "not a number" : "no such member");
            return out;
        }
        plan.bundleSize = static_cast<std::int64_t>(size.getNumber());
        // textOf drops the quotes, so "true" as a string and a bare true both end up as the JSON
        // value true. If the text is empty, each prompt keeps the "isForce" it came with.
        std::string force = textOf(chosen.find({"isForce"}));
        if (!force.empty()) {
            setForce(plan.params, force);
        }
        return out;
    }
    plan.defaultVersion = rules.getString({"default", "versionCode"});
    SW_TRACE("Gray default version: ", plan.defaultVersion);
    JsonValue size = rules.find({"default", "bundleSize"});
    if (size.type() == JsonType::Number) {
        plan.bundleSize = static_cast<std::int64_t>(size.getNumber());
    } else if (size.isString()) {
        std::string digits = size.getString();
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole string must be a number: "2048" gives 2048, while "2048kb" or an overflowing
        // value gives 0. Unlike a matching rule, the default section never fails over its size.
        plan.bundleSize = ec == std::errc() && end == digits.data() + digits.size() ? value : 0;
    }
    setForce(plan.params, "true");
    return out;
}

} // namespace worker
