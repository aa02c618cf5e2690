// The gray-release rules file read for one user and device: which rule wins, the version URLs it
// derives, the prompts' "isForce", the dates of the date rules and the progress texts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/worker/LogCapture.h"
#include "worker/gray/GrayRules.h"
#include "worker/json/JsonDocument.h"

namespace worker {
namespace {

// 2024-05-01T12:00 at UTC+8.
constexpr std::int64_t kNoon = 1714536000;
// A fixed offset keeps the date tests independent of the zone of the machine they run on. kNoon is
// 04:00 UTC, which this zone reads as 12:00.
const LocalTime kZone = LocalTime::FixedOffset(std::chrono::hours(8));
// The path has the shape the version URLs are derived from: an app folder, a folder named app and
// version, then the file.
constexpr const char* kCentralUrl = "http://127.0.0.1:9/app/app-1.0/central.dat";

// The baseline user and device that the rules below are written to match or miss. The caller gets
// its own copy and may change single facts; appId and callPosition keep their defaults.
GrayFacts facts() {
    GrayFacts f;
    f.now = kNoon;
    f.zone = kZone;
    f.userid = "bob";
    f.osType = "Android";
    f.deviceModel = "Pixel 7";
    f.centralUrl = kCentralUrl;
    // Only "worker_uid" has a value; other keys read as empty text.
    f.secure = [](const std::string& key) { return key == "worker_uid" ? std::string("carol") : std::string(); };
    return f;
}

// The gray text is spliced in as raw JSON, so it may be an array or an object. The default's
// bundleSize is the text "77" and is still read as a number, which a rule's own bundleSize does
// not allow. The modal's isForce is false, so a prompt that shows true got it from the evaluation.
std::string rulesWith(const std::string& gray) {
    return R"({"cId":"c1","grayModal":{"GrayRelease":{"isAlert":true,"isForce":false}},"gray":)" + gray +
           R"(,"default":{"versionCode":"1.0","bundleSize":"77"}})";
}

// The group lands inside a JSON string, so a line break is passed as "\\n" in C++ and becomes a
// real one only when the JSON is parsed. The extra text must begin with a comma. The ".v1" after
// the kind does not keep the rule from being treated as a group rule.
std::string groupRule(const std::string& version, const std::string& group, const std::string& extra = "") {
    return R"({"type":"gray/group.v1","version":")" + version + R"(","bundleSize":10,"group":")" + group + "\"" +
           extra + "}";
}

// Times are written without zone or seconds; the zone in the facts decides which instant they
// mean.
std::string dateRule(const std::string& version, const std::string& start, const std::string& end) {
    return R"({"type":"gray/date","version":")" + version + R"(","bundleSize":10,"startTime":")" + start +
           R"(","endTime":")" + end + R"("})";
}

// The phone list is raw JSON, brackets included, and is not quoted here.
std::string deviceRule(const std::string& version, const std::string& type, const std::string& phones) {
    return R"({"type":"gray/device","version":")" + version + R"(","bundleSize":10,"deviceType":")" + type +
           R"(","phoneList":)" + phones + "}";
}

// The defaults let most rows stop after the version. Because now comes before userid, a row that
// changes only the user has to spell out kNoon as well.
struct RuleCase {
    const char* name;
    std::string gray;
    std::string version; // "" for none
    std::int64_t now = kNoon;
    std::string userid = "bob";
};

TEST(GrayRulesTest, TheFirstMatchingOpenRuleChoosesTheVersion) {
    // An absent isEnable leaves a rule open, but an explicit null closes it. A matching rule with
    // an empty version still stops the walk, so the 2.0 rule behind it is not reached. In the "no
    // user id" row the group ends in a line break, and the empty piece after it must not match the
    // empty user. With groupType "worker_uid" the compared id is "carol" from the secure store, so
    // the empty userid does not matter.
    std::vector<RuleCase> cases = {
        {"closed rule skipped",
         "[" + groupRule("1.5", "bob", R"(,"isEnable":false)") + "," + groupRule("2.0", "bob") + "]", "2.0"},
        {"isEnable absent is open", "[" + groupRule("2.0", "bob") + "]", "2.0"},
        {"isEnable TRUE text", "[" + groupRule("2.0", "bob", R"(,"isEnable":"TRUE")") + "]", "2.0"},
        {"isEnable t", "[" + groupRule("2.0", "bob", R"(,"isEnable":"t")") + "]", "2.0"},
        {"isEnable non-zero", "[" + groupRule("2.0", "bob", R"(,"isEnable":2)") + "]", "2.0"},
        {"isEnable zero", "[" + groupRule("2.0", "bob", R"(,"isEnable":0)") + "]", ""},
        {"isEnable null", "[" + groupRule("2.0", "bob", R"(,"isEnable":null)") + "]", ""},
        {"isEnable yes", "[" + groupRule("2.0", "bob", R"(,"isEnable":"yes")") + "]", ""},
        {"first of two wins", "[" + groupRule("2.0", "bob") + "," + groupRule("3.0", "bob") + "]", "2.0"},
        {"rules as an object", R"({"a":)" + groupRule("2.0", "zed") + R"(,"b":)" + groupRule("3.0", "bob") + "}",
         "3.0"},
        {"type without slash skipped",
         R"([{"type":"group","version":"9","bundleSize":1,"group":"bob"},)" + groupRule("2.0", "bob") + "]", "2.0"},
        {"unknown kind never matches", R"([{"type":"gray/moon","version":"9","bundleSize":1}])", ""},
        {"empty version ends the walk", "[" + groupRule("", "bob") + "," + groupRule("2.0", "bob") + "]", ""},
        // Group texts are lists of whole lines.
        {"group line at the end", "[" + groupRule("2.0", "alice\\nbob") + "]", "2.0"},
        {"group lines ending in CR LF", "[" + groupRule("2.0", "bob\\r\\nalice\\r\\n") + "]", "2.0"},
        {"group last line after CR LF", "[" + groupRule("2.0", "alice\\r\\nbob") + "]", "2.0"},
        {"group id inside a longer one", "[" + groupRule("2.0", "alice\\nbob") + "]", "", kNoon, "ob"},
        {"group id as a prefix", "[" + groupRule("2.0", "bobby\\nalice") + "]", "", kNoon, "bob"},
        {"no user id", "[" + groupRule("2.0", "bob\\n") + "]", "", kNoon, ""},
        {"group key of the secure store", "[" + groupRule("2.0", "carol", R"(,"groupType":"worker_uid")") + "]", "2.0",
         kNoon, ""},
        {"device ALL, empty list", "[" + deviceRule("2.0", "ALL", "[]") + "]", "2.0"},
        {"device all, list absent", R"([{"type":"gray/device","version":"2.0","bundleSize":10,"deviceType":"all"}])",
         "2.0"},
        {"device type in another case", "[" + deviceRule("2.0", "android", R"(["pixel 7"])") + "]", "2.0"},
        {"device model not listed", "[" + deviceRule("2.0", "ALL", R"(["Nokia 3310"])") + "]", ""},
        {"device type differs", "[" + deviceRule("2.0", "iOS", "[]") + "]", ""},
        // Date windows include both ends, to the second.
        {"date at the start", "[" + dateRule("2.0", "2024-05-01T12:00", "2024-05-01T13:00") + "]", "2.0"},
        {"date before the start", "[" + dateRule("2.0", "2024-05-01T12:00", "2024-05-01T13:00") + "]", "", kNoon - 1},
        {"date at the end", "[" + dateRule("2.0", "2024-05-01T11:00", "2024-05-01T12:00") + "]", "2.0"},
        {"date after the end", "[" + dateRule("2.0", "2024-05-01T11:00", "2024-05-01T12:00") + "]", "", kNoon + 1},
        {"one-minute window, first second", "[" + dateRule("2.0", "2024-05-01T12:00", "2024-05-01T12:00") + "]", "2.0"},
        {"one-minute window, second second", "[" + dateRule("2.0", "2024-05-01T12:00", "2024-05-01T12:00") + "]", "",
         kNoon + 1},
        {"date with a broken end", "[" + dateRule("2.0", "2024-05-01T11:00", "tomorrow") + "]", ""},
    };
    for (const RuleCase& c : cases) {
        GrayFacts f = facts();
        f.now = c.now;
        f.userid = c.userid;
        Result<GrayPlan> plan = evaluateGrayRules(JsonDocument::parse(rulesWith(c.gray)), f);
        // Finding no match is not an error: closed, unknown and undated rules still give an ok
        // plan, only with an empty version.
        ASSERT_TRUE(plan.ok()) << c.name << ": " << plan.err.Message();
        EXPECT_EQ(plan.value.version, c.version) << c.name;
        // The sizes tell which block was used: 77 comes from the default, 10 from the rule that
        // won.
        if (c.version.empty()) {
            EXPECT_EQ(plan.value.newCentralUrl, "") << c.name;
            EXPECT_EQ(plan.value.bundleSize, 77) << c.name;
            EXPECT_EQ(plan.value.defaultVersion, "1.0") << c.name;
        } else {
            EXPECT_EQ(plan.value.bundleSize, 10) << c.name;
        }
    }
}

TEST(GrayRulesTest, MatchesAndFaultsAreLogged) {
    // Created before the evaluation, so that it catches the lines logged during it.
    zevtest::LogCapture logs;
    GrayFacts f = facts();
    // The call position becomes the leading "1 " of the match line checked below.
    f.callPosition = 1;
    // One rule for each outcome: closed, faulty because its end has month 13, and matching. The
    // last log line shows that the faulty date is reported and the walk goes on to the group rule.
    std::string gray = "[" + groupRule("1.5", "bob", R"(,"isEnable":false)") + "," +
                       dateRule("1.6", "2024-05-01T11:00", "2024-13-01T11:00") + "," + groupRule("2.0", "bob") + "]";
    ASSERT_TRUE(evaluateGrayRules(JsonDocument::parse(rulesWith(gray)), f).ok());
    EXPECT_TRUE(logs.has(LogLevel::Trace, "The group grayscale rule has been closed"));
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "Gray handle date dimension ERRORS: "));
    EXPECT_TRUE(logs.has(LogLevel::Trace, "1 The user satisfy group publish rules."));
}

TEST(GrayRulesTest, ADateRuleReadsTheDeviceZone) {
    // The same window written for UTC+8 and read at UTC: eight hours later.
    GrayFacts f = facts();
    // Start and end are the same minute, so only one exact second matches. Read at UTC, "12:00" is
    // 28800 seconds after kNoon: the rule misses at kNoon and hits at kNoon + 8 * 3600.
    f.zone = LocalTime::FixedOffset(std::chrono::seconds(0));
    std::string rules = rulesWith("[" + dateRule("2.0", "2024-05-01T12:00", "2024-05-01T12:00") + "]");
    EXPECT_EQ(evaluateGrayRules(JsonDocument::parse(rules), f).value.version, "");
    f.now = kNoon + 8 * 3600;
    EXPECT_EQ(evaluateGrayRules(JsonDocument::parse(rules), f).value.version, "2.0");
}

TEST(GrayRulesTest, RuleDatesParseStrictly) {
    EXPECT_EQ(parseGrayTime("2024-05-01T12:00", kZone).value, kNoon);
    // A leap day that exists; the same day in 2023 is among the refused texts below.
    EXPECT_EQ(parseGrayTime("2024-02-29T04:00", LocalTime::FixedOffset(std::chrono::seconds(0))).value, 1709179200);
    // The form is exact: a "T" in the middle, no seconds, two-digit fields. Hour 24, minute 60 and
    // month 00 are out of range, and "+024" has the right width but a sign where a digit belongs.
    for (const char* bad : {"", "2024-05-01 12:00", "2024-05-01T12:00:00", "2024-5-01T12:00", "2024-05-01T24:00",
                            "2024-05-01T12:60", "2023-02-29T12:00", "2024-00-10T12:00", "+024-05-01T12:00"}) {
        EXPECT_FALSE(parseGrayTime(bad, kZone).ok()) << bad;
    }
}

TEST(GrayRulesTest, TheVersionUrlReplacesTheVersionFolder) {
    struct Case {
        std::string url, ruleApp, docApp, want;
    };
    // With neither app given, the name in the URL stays and only the version changes. The
    // document's app renames just the version folder, while the rule's app renames the folder
    // above it too. A query is kept. With fewer than two folders before the file there is nothing
    // to replace, and the result is empty text.
    std::vector<Case> cases = {
        {kCentralUrl, "", "", "http://127.0.0.1:9/app/app-2.0/central.dat"},
        {kCentralUrl, "", "shop", "http://127.0.0.1:9/app/shop-2.0/central.dat"},
        {kCentralUrl, "other", "", "http://127.0.0.1:9/other/other-2.0/central.dat"},
        {"https://h.test/x/app/app-1.0/central.dat?v=1", "", "", "https://h.test/x/app/app-2.0/central.dat?v=1"},
        {"https://h.test/app-1.0/central.dat", "", "", ""},
        {"https://h.test/central.dat", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grayVersionUrl(c.url, c.ruleApp, c.docApp, "2.0"), c.want) << c.url;
    }
}

TEST(GrayRulesTest, TheBundleUrlChangesOnlyTheFileName) {
    EXPECT_EQ(grayBundleUrl("http://127.0.0.1:9/app/app-2.0/central.dat").value,
              "http://127.0.0.1:9/app/app-2.0/repo_main.dat");
    // The host, a folder and the query all contain "central." here, so a plain search and replace
    // would damage the URL. Only the last part of the path may change.
    EXPECT_EQ(grayBundleUrl("https://central.example.test/central.app/central.dat?x=central.1").value,
              "https://central.example.test/central.app/repo_main.dat?x=central.1");
    // Refused are another file name, a path ending in a slash, where "central.x" is a folder, and
    // a name that occurs only in the query.
    for (const char* bad : {"https://central.example.test/app/app-2.0/conf.dat", "https://h.test/central.x/",
                            "https://h.test/a/file?central.dat"}) {
        EXPECT_FALSE(grayBundleUrl(bad).ok()) << bad;
    }
}

TEST(GrayRulesTest, AChosenVersionGivesItsUrlsAndSize) {
    GrayFacts f = facts();
    f.appId = "app";
    Result<GrayPlan> plan = evaluateGrayRules(JsonDocument::parse(rulesWith("[" + groupRule("2.0", "bob") + "]")), f);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan.value.newCentralUrl, "http://127.0.0.1:9/app/app-2.0/central.dat");
    EXPECT_EQ(plan.value.bundleUrl, "http://127.0.0.1:9/app/app-2.0/repo_main.dat");
    // A path too short for a version folder gives no URL, though the rule matched.
    f.centralUrl = "http://127.0.0.1:9/central.dat";
    // The rule still wins and reports its version, so a version alone does not prove that there is
    // something to download.
    plan = evaluateGrayRules(JsonDocument::parse(rulesWith("[" + groupRule("2.0", "bob") + "]")), f);
    EXPECT_EQ(plan.value.version, "2.0");
    EXPECT_EQ(plan.value.newCentralUrl, "");
}

TEST(GrayRulesTest, AMatchingRuleWithBadFieldsFails) {
    // All of these match bob, so their fields do get read. A size given as text or left out is an
    // error. A version must be one plain folder name, because it becomes part of the URL and of
    // the download path; slashes and ".." are refused.
    for (const std::string& rule :
         {std::string(R"({"type":"gray/group","version":"2.0","bundleSize":"10","group":"bob"})"),
          std::string(R"({"type":"gray/group","version":"2.0","group":"bob"})"), groupRule("../../etc", "bob"),
          groupRule("2.0/x", "bob"), groupRule("..", "bob")}) {
        EXPECT_FALSE(evaluateGrayRules(JsonDocument::parse(rulesWith("[" + rule + "]")), facts()).ok()) << rule;
    }
}

TEST(GrayRulesTest, PromptsCarryTheRulesForceFlag) {
    struct Case {
        std::string extra;
        std::string prompt;
    };
    // The text "false" turns into a bare JSON false, while "maybe" keeps its quotes so that the
    // prompt can still be parsed. The first row shows the rule's flag replacing the modal's own
    // false.
    std::vector<Case> cases = {
        {R"(,"isForce":true)", R"({"isAlert":true,"isForce":true})"},
        {R"(,"isForce":"false")", R"({"isAlert":true,"isForce":false})"},
        {"", R"({"isAlert":true,"isForce":false})"},
        // A word that is no JSON value stays a valid prompt.
        {R"(,"isForce":"maybe")", R"({"isAlert":true,"isForce":"maybe"})"},
    };
    for (const Case& c : cases) {
        Result<GrayPlan> plan =
            evaluateGrayRules(JsonDocument::parse(rulesWith("[" + groupRule("2.0", "bob", c.extra) + "]")), facts());
        // Prompts are keyed by their name in "grayModal" and compared as exact text, so key order
        // and spacing count too.
        EXPECT_EQ(plan.value.params["GrayRelease"], c.prompt) << c.extra;
    }
    // Without a chosen version every prompt is forced.
    Result<GrayPlan> plan = evaluateGrayRules(JsonDocument::parse(rulesWith("[]")), facts());
    EXPECT_EQ(plan.value.params["GrayRelease"], R"({"isAlert":true,"isForce":true})");
}

TEST(GrayRulesTest, ProgressNeverDividesByZero) {
    struct Case {
        std::int64_t written, total;
        bool done;
        const char* want;
    };
    // A total of 0 or less means unknown: the answer stays "0" until done turns it into "100".
    // With a known total the percentage is cut, not rounded up: 1 of 3 gives 33.
    for (const Case& c : std::vector<Case>{{0, 0, false, "0"},
                                           {4096, 0, false, "0"},
                                           {4096, 0, true, "100"},
                                           {4096, -1, true, "100"},
                                           {0, 100, false, "0"},
                                           {50, 100, false, "50"},
                                           {1, 3, false, "33"},
                                           {100, 100, true, "100"}}) {
        EXPECT_EQ(grayProgress(c.written, c.total, c.done), c.want) << c.written << "/" << c.total;
    }
}

} // namespace
} // namespace worker
